#include "desktop-app/books/books_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/bounded_read.h"
#include "base/log_rate.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/books/books_view.h"
#include "desktop-app/testing/served_vault_test_support.h"
#include "desktop-app/testing/books_fixture.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/opener_on_path.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/test_app.h"
#include "desktop-app/sessions/voice_model.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;
using fakes::BooksVault;

std::string books_text(const json::Value* v) {
  return v && v->is_string() ? std::string(v->as_string().view()) : "<none>";
}

// The lines of the application log under `tag`, tags dropped.
std::string books_log(std::string_view tag) {
  auto read = base::read_bounded(app_log_path(), base::FileKind::note);
  const std::string text = read ? *read : std::string();
  std::string out;
  const std::string mark = "[" + std::string(tag);
  for (std::string_view line : decisions::split_lines(text)) {
    const std::size_t at = line.find(mark);
    const std::size_t end = at == std::string_view::npos ? at : line.find("] ", at);
    if (end != std::string_view::npos) out += std::string(line.substr(end + 2)) + "\n";
  }
  return out;
}

// A daemon that answers every POST of the letter's routes with the reply a
// test sets, and keeps each request as "route body".
class LetterRoutes {
 public:
  LetterRoutes() : daemon_(router()) { daemon_.serve_open_vault(); }
  void answer(std::string route, std::string reply) {
    std::lock_guard lock(lock_);
    replies_[std::move(route)] = std::move(reply);
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(lock_);
    return calls_;
  }

 private:
  http::Router router() {
    http::Router r;
    for (std::string route : {"/period-close/run/status", "/period-close/run/correspondence", "/dreamer/trigger",
                              "/period-close/favour-ask", "/period-close/material/status"}) {
      EXPECT_TRUE(r.add(http::Method::post, route,
                        {[this, route](http::Request& q) {
                           std::lock_guard lock(lock_);
                           calls_.push_back(route + " " + q.body);
                           auto found = replies_.find(route);
                           return http::Reply::json(found == replies_.end() ? R"({"ok":true})" : found->second);
                         },
                         http::BodyUse::json}));
    }
    return r;
  }
  std::mutex lock_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> calls_;
  fakes::FakeDaemon daemon_;
};

class BooksCommands : public BooksVault, protected TestApp<> {
 protected:
  std::pair<bool, std::string> call(std::string name, std::string json) {
    return call_command(dispatcher_, std::move(name), std::move(json));
  }
  json::Value value(std::string name, std::string json) {
    auto [ok, text] = call(std::move(name), std::move(json));
    EXPECT_TRUE(ok) << text;
    auto parsed = json::parse(text);
    return parsed ? std::move(*parsed) : json::Value();
  }
  Dispatcher dispatcher_{app};
};

TEST_F(BooksCommands, TheLetterCommandAnswersTheWholeScreen) {
  march();
  // The log tells a line again only when it differs from the last one under
  // its key, for the whole process: another test's letter may have told this
  // one already, into its own vault's log.
  (void)base::should_log_again("attachments", "");
  const json::Value letter = value("letter", R"({"books":"acme","period":"2025-03"})");
  EXPECT_EQ(letter.as_object().size(), 40u);
  EXPECT_EQ(books_text(letter.find("stage")), "ready_to_send");
  EXPECT_EQ(letter.find("rows")->as_array().size(), 4u);
  EXPECT_TRUE(letter.find("rows")->as_array()[1].find("amount")->is_null());
  EXPECT_EQ(books_text(letter.find("send")->find("whereabouts")->find("kind")), "not_sent");
  EXPECT_NE(books_log("attachments").find("1 staged, resolved: t1=receipt_path"), std::string::npos);
}

TEST_F(BooksCommands, TheLedgerShowsItsLinesAndWhatGoesToTheAccountant) {
  march();
  item("acme", "2025-03",
       "line_key: r1\nkind: receipt\nsort_order: 5\nstatus: matched\nreceipt_path: receipts/spotify-2025-03.PDF\n");
  item("acme", "2025-03",
       "line_key: t3\nkind: transaction\nsort_order: 6\ndate: 2024-12-30\nlabel: Rent\namount: 1234.5\nstatus: "
       "matched\nsource: OP statement\n");
  item("acme", "2025-03",
       "line_key: d1\nkind: deliverable\nsort_order: 7\nlabel: Bank statement\nstatus: ' ask '\ndetail: ' op.pdf '\n");
  fakes::write_books_file(root() / "Notes/receipts/spotify-2025-03.PDF", "%PDF");
  const json::Value ledger =
      value("ledger_rows", R"({"books":"acme","period":"2025-03","groupSep":",","decimalSep":"."})");
  const auto& rows = ledger.find("rows")->as_array();
  ASSERT_EQ(rows.size(), 3u);  // t1, t2, t3: the receipt is t1's own document
  EXPECT_EQ(books_text(rows[0].find("date")), "03-03");
  EXPECT_EQ(books_text(rows[0].find("amount")), "9.99");
  EXPECT_EQ(books_text(rows[0].find("state")), "found");
  EXPECT_EQ(books_text(rows[0].find("state_text")), "invoice");
  EXPECT_EQ(books_text(rows[0].find("origin")), "your mail");
  EXPECT_EQ(books_text(rows[0].find("doc_path")),
            fs::canonical(root() / "Notes/receipts/spotify-2025-03.PDF").string());
  EXPECT_EQ(books_text(rows[1].find("state_text")), "working on it");
  EXPECT_TRUE(rows[1].find("doc_path")->is_null());
  EXPECT_EQ(books_text(rows[2].find("date")), "2024-12-30");
  EXPECT_EQ(books_text(rows[2].find("vendor")), "Rent");
  EXPECT_EQ(books_text(rows[2].find("amount")), "+1,234.50");
  EXPECT_EQ(books_text(rows[2].find("state_text")), "still looking");
  const json::Value* rec = ledger.find("reconciliation");
  EXPECT_EQ(books_text(rec->find("lines_label")), "lines so far");
  EXPECT_EQ(books_text(rec->find("total")), "1,224.51");
  EXPECT_EQ(rec->find("accounted")->as_u64(), 1u);
  const json::Value* going = ledger.find("what_is_going");
  EXPECT_EQ(books_text(going->find("title")), "What your bookkeeper is getting");
  ASSERT_EQ(going->find("rows")->as_array().size(), 1u);
  EXPECT_EQ(books_text(going->find("rows")->as_array()[0].find("state")), "needs you");
  EXPECT_EQ(books_text(going->find("rows")->as_array()[0].find("files")), "op.pdf");
  // In the person's language: the sources, the tallies and what is going.
  fakes::write_books_file(root() / ".tallyfern/config.json", R"({"locale":"de"})");
  const json::Value german =
      value("ledger_rows", R"({"books":"acme","period":"2025-03","groupSep":".","decimalSep":","})");
  EXPECT_EQ(books_text(german.find("rows")->as_array()[0].find("origin")), "deine E-Mails");
  EXPECT_EQ(books_text(german.find("reconciliation")->find("lines_label")), "Zeilen bisher");
  EXPECT_EQ(books_text(german.find("what_is_going")->find("title")), "Das bekommt: bookkeeper");
  EXPECT_EQ(books_text(german.find("what_is_going")->find("rows")->as_array()[0].find("state")), "braucht dich");
  fs::remove(root() / ".tallyfern/config.json");

  run("acme", "2025-03", "SENT");
  EXPECT_TRUE(value("ledger_rows", R"({"books":"acme","period":"2025-03","groupSep":",","decimalSep":"."})")
                  .find("reconciliation")
                  ->is_null());
  const json::Value empty =
      value("ledger_rows", R"({"books":"acme","period":"2025-05","groupSep":",","decimalSep":"."})");
  EXPECT_TRUE(empty.find("empty")->as_bool());
  EXPECT_TRUE(empty.find("reconciliation")->is_null());
}

TEST_F(BooksCommands, TheMaterialReviewCountsThePersonsVerdicts) {
  march();
  item("acme", "2025-03",
       "line_key: c2\nkind: receipt\nsort_order: 8\nstatus: candidate\ndate: 2025-03-09\nsource: ' the shop '\n");
  json::Value review = value("material_review", R"({"books":"acme","period":"2025-03","decided":{}})");
  EXPECT_EQ(books_text(review.find("headline")), "2 photos look like receipts \u2014 which of them are business?");
  EXPECT_EQ(books_text(review.find("progress_line")), "2 to go");
  EXPECT_TRUE(review.find("summary_line")->is_null());
  const auto& tiles = review.find("tiles")->as_array();
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(books_text(tiles[0].find("line_key")), "c1");  // no date sorts first
  EXPECT_EQ(books_text(tiles[0].find("origin")), "your photos");
  EXPECT_EQ(books_text(tiles[1].find("origin")), "the shop");
  EXPECT_TRUE(tiles[1].find("agents_own_words")->as_bool());
  EXPECT_EQ(review.find("excluded")->as_array().size(), 1u);

  // A decided line that is no longer a candidate stays a tile; "maybe" decides nothing.
  review = value("material_review",
                 R"({"books":"acme","period":"2025-03","decided":{"c1":"included","c2":"maybe","x1":"excluded"}})");
  EXPECT_EQ(books_text(review.find("progress_line")), "2 decided \u00b7 1 to go");
  EXPECT_EQ(review.find("tiles")->as_array().size(), 3u);
  review =
      value("material_review",
            R"({"books":"acme","period":"2025-03","decided":{"c1":"included","c2":" included ","x1":"excluded"}})");
  EXPECT_EQ(books_text(review.find("summary_line")), "All 3 decided. 2 included, 1 dropped.");
  EXPECT_FALSE(call("material_review", R"({"books":"acme","period":"2025-03","decided":{"c1":1}})").first);
  EXPECT_EQ(
      call("set_material_verdict", R"({"books":"acme","period":"2025-03","lineKey":"c1","status":"Excluded"})").second,
      "not a verdict: Excluded");
}

// Before the person chooses a language, the screen speaks the system's, as
// the page does (the page is told it by the same LC_ALL/LANG); a choice wins.
TEST_F(BooksCommands, BeforeALanguageIsChosenThePeriodSpeaksTheSystemsLanguage) {
  march();
  run("acme", "2026-12", "running");
  const auto label = [&] {
    return books_text(value("stepper", R"({"books":"acme","period":"2026-12"})").find("label"));
  };
  const auto title = [&] {
    return books_text(value("period_rail", R"({"books":"acme","period":"2026-12"})").find("title"));
  };
  qm::testing::ScopedEnv env;
  env.unset("LC_MESSAGES");
  struct Cases {
    const char* lc_all;
    const char* lang;
    const char* label;
  } const cases[] = {
      {"", "fi_FI.UTF-8", "joulukuu 2026"},
      {"he_IL.UTF-8", "fi_FI.UTF-8", "\u05d3\u05e6\u05de\u05d1\u05e8 2026"},  // LC_ALL comes first
      {"", "C.UTF-8", "December 2026"},
      {"", "", "December 2026"},
  };
  for (const Cases& c : cases) {
    env.set("LC_ALL", c.lc_all);
    env.set("LANG", c.lang);
    remember_system_language();
    EXPECT_EQ(label(), c.label) << c.lc_all << " " << c.lang;
  }
  env.set("LANG", "fi_FI.UTF-8");
  remember_system_language();
  EXPECT_NE(title().find("joulukuu 2026"), std::string::npos) << title();
  fakes::write_books_file(root() / ".tallyfern/config.json", R"({"locale":"de"})");
  EXPECT_EQ(label(), "Dezember 2026");
  const auto label_for_page = [&](std::string_view page) {
    const std::string args = R"({"books":"acme","period":"2026-12","locale":")" + std::string(page) + "\"}";
    return books_text(value("stepper", args).find("label"));
  };
  EXPECT_EQ(label_for_page("ru"), "Dezember 2026");  // the person's choice beats the page's language
  fs::remove(root() / ".tallyfern/config.json");
  // With no choice, the page's language beats the system's.
  env.set("LANG", "C.UTF-8");
  remember_system_language();
  EXPECT_EQ(label_for_page("ru"), "декабрь 2026 г.");
  EXPECT_EQ(label_for_page(""), "December 2026");
  // What the program remembers goes back to nothing, as for every other test.
  env.unset("LC_ALL");
  env.unset("LANG");
  remember_system_language();
  EXPECT_EQ(system_language(), std::nullopt);
}

TEST_F(BooksCommands, TheRailTheArrowsAndTheSwitcher) {
  march();
  run("acme", "2024", "done");
  run("acme", "2025-02", "done");
  run("acme", "2026-01", "running");
  json::Value rail = value("period_rail", R"({"books":"acme","period":"2025-03"})");
  EXPECT_TRUE(rail.find("shows_rail")->as_bool());
  EXPECT_EQ(books_text(rail.find("title")), "March 2025, so far");
  // t1 mail, t2 and c1 still sought (no source); x1 left out.
  EXPECT_EQ(json::to_text(*rail.find("tallies")),
            R"([{"count":1,"label":"Found in your mail"},{"count":2,"label":"Still looking for"}])");
  EXPECT_EQ(books_text(rail.find("every_line")->find("line")),
            "3 transactions, each with what backs it and where that came from.");

  json::Value arrows = value("stepper", R"({"books":"acme","period":"2025-03"})");
  EXPECT_EQ(books_text(arrows.find("back")), "2025-02");
  EXPECT_EQ(books_text(arrows.find("forward")), "2026-01");
  EXPECT_EQ(arrows.find("known_count")->as_u64(), 4u);
  arrows = value("stepper", R"({"books":"acme","period":"2025"})");
  EXPECT_EQ(books_text(arrows.find("back")), "2024");
  EXPECT_TRUE(arrows.find("forward")->is_null());
  EXPECT_TRUE(value("stepper", R"({"books":"acme","period":"  "})").find("back")->is_null());

  // One books file: no dots, the daemon is not asked.
  json::Value scopes = value("books_scopes", R"({"current":"nope"})");
  EXPECT_EQ(books_text(scopes.find("selected")), "acme");
  EXPECT_EQ(books_text(scopes.find("active_name")), "Acme Trading Company of the North");
  EXPECT_TRUE(scopes.find("scopes")->as_array()[0].find("dot")->is_null());
  // A second set; with no daemon to ask, the other running set needs the person.
  fakes::write_books_file(root() / "Notes/bookkeeping/books/beta.md", "name: Beta\n");
  run("beta", "2025-03", "running");
  scopes = value("books_scopes", R"({"current":"acme","period":"2025-03"})");
  const auto& list = scopes.find("scopes")->as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(books_text(list[0].find("slug")), "acme");
  EXPECT_TRUE(list[0].find("dot")->is_null());
  EXPECT_EQ(books_text(list[1].find("dot")), "needs_you");
  EXPECT_EQ(scopes.find("runs_seen")->as_u64(), 2u);
}

TEST_F(BooksCommands, TheRunsStatusLineWithoutTheDaemon) {
  march();
  json::Value live = value("run_liveness", R"({"books":"acme","period":"2025-03"})");
  EXPECT_FALSE(live.find("sessions_known")->as_bool());
  EXPECT_TRUE(live.find("working")->as_bool());
  EXPECT_EQ(books_text(live.find("line")), "Reading mail");
  EXPECT_EQ(shortened_liveness_line(std::string(200, 'a')), std::string(96, 'a') + "\u2026");
  EXPECT_EQ(shortened_liveness_line(std::string(90, 'a') + " bbbbbbbbbb"), std::string(90, 'a') + "\u2026");
  EXPECT_EQ(shortened_liveness_line("short"), "short");
}

TEST_F(BooksCommands, DocumentsOpenOnlyFromInsideTheVault) {
  march();
  const fs::path folder = period("acme", "2025-03");
  const fs::path notes = root() / "Notes";
  fakes::write_books_file(notes / "receipts/Invoice.PDF", "%PDF");
  fakes::write_books_file(folder / "plan.exe", "MZ");
  const fs::path home = root().parent_path();
  struct Case {
    std::optional<std::string> receipt;
    std::optional<fs::path> found;
  } cases[] = {
      {"receipts/Invoice.PDF", notes / "receipts/Invoice.PDF"},
      {"Downloads/spotify-2025-03.pdf", folder / "attachments-to-send/spotify-2025-03.pdf"},
      {(folder / "attachments-to-send/spotify-2025-03.pdf").string(),
       folder / "attachments-to-send/spotify-2025-03.pdf"},
      {"~/Vault/Notes/receipts/Invoice.PDF", home.string() + "/Vault/Notes/receipts/Invoice.PDF"},
      {".pdf", std::nullopt},
      {"invoice.", std::nullopt},
      {"invoice", std::nullopt},
      {"plan.exe", std::nullopt},
      {"receipts", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_ledger_document(c.receipt, root(), notes, folder, home), c.found) << c.receipt.value_or("-");

  // A line whose receipt lies outside the vault is never opened.
  fakes::write_books_file(home / "secret.pdf", "%PDF");
  item("acme", "2025-03", "line_key: out\nkind: receipt\nreceipt_path: " + (home / "secret.pdf").string() + "\n");
  item("acme", "2025-03", "line_key: up\nkind: receipt\nreceipt_path: ../../../../../secret.pdf\n");
  fs::create_symlink(home / "secret.pdf", notes / "receipts/link.pdf");
  item("acme", "2025-03", "line_key: link\nkind: receipt\nreceipt_path: receipts/link.pdf\n");
  fs::create_directories(home / "elsewhere");
  fs::create_directories(period("acme", "2025-04"));
  fs::create_directory_symlink(home / "elsewhere", period("acme", "2025-04") / "attachments-to-send");
  EXPECT_EQ(call("letter_reveal_files", R"({"books":"acme","period":"2025-04"})").second,
            "there is no folder of files for this period yet");
  for (std::string key : {"out", "up", "link"})
    EXPECT_EQ(call("open_document", R"({"books":"acme","period":"2025-03","key":")" + key + R"("})").second,
              "that document is not where the ledger says it is");
  EXPECT_EQ(call("open_document", R"({"books":"acme","period":"2025-03","key":"k-12"})").second,
            "no line k-12 in 2025-03");
  EXPECT_EQ(call("letter_reveal_files", R"({"books":"acme","period":"2025-04"})").second,
            "there is no folder of files for this period yet");
  EXPECT_EQ(call("letter_reveal_files", R"({"books":"..","period":"2025-03"})").second,
            "there is no folder of files for this period yet");
}

TEST_F(BooksCommands, SteeringWritesWhatWasSaidMovesTheRunAndStartsARound) {
  march();
  EXPECT_EQ(call("steer_period", R"({"books":"acme","period":"2025-03","text":"   "})").second,
            "nothing to send \u2014 `period_steer::can_send` refused this draft");
  EXPECT_EQ(call("steer_period", R"({"books":"acme","period":"2025-03","text":"x"})").second, "no daemon port file");
  LetterRoutes daemon;
  const json::Value moved =
      value("steer_period", R"({"books":"acme","period":"2025-03","text":"  \u00e9\u00e8\u00ea  "})");
  EXPECT_TRUE(moved.find("status_moved")->as_bool());
  EXPECT_EQ(
      daemon.calls(),
      (std::vector<std::string>{
          R"(/period-close/run/correspondence {"books":"acme","kind":"You said","period":"2025-03","text":"éèê"})",
          R"(/dreamer/trigger {"books":"acme","cadence":"period-close","note":"éèê","period":"2025-03"})",
          R"(/period-close/run/status {"activity":"Working on your request","books":"acme","period":"2025-03","status":"running"})"}));
  EXPECT_NE(books_log("steer").find("sent 3 chars for books=acme period=2025-03 (status moved: true)"),
            std::string::npos);
  EXPECT_GT(last_steer_at(app.tables), 0);
  for (std::string status : {"Filed", "review"})
    EXPECT_FALSE(value("steer_period", R"({"books":"acme","period":"2025-03","text":"x","status":")" + status + R"("})")
                     .find("status_moved")
                     ->as_bool());
  // A round the daemon refuses is the steer's failure, the refusal whole for
  // the page to word; the words stay in the letters and the run is not moved.
  const std::string refusal =
      R"({"error":"Not started: answer the card first.","ok":false,"refused":"consent-pending"})";
  daemon.answer("/dreamer/trigger", refusal);
  const std::size_t before = daemon.calls().size();
  const std::string told = books_log("steer");
  EXPECT_EQ(call("steer_period", R"({"books":"acme","period":"2025-03","text":"and coffee?"})").second, refusal);
  EXPECT_EQ(call("letter_send_for_me", R"({"books":"acme","period":"2025-03"})").second, refusal);
  const std::vector<std::string> calls = daemon.calls();
  ASSERT_EQ(calls.size(), before + 4);
  EXPECT_TRUE(calls[before].starts_with("/period-close/run/correspondence ")) << calls[before];
  EXPECT_TRUE(calls[before + 1].starts_with("/dreamer/trigger ")) << calls[before + 1];
  EXPECT_EQ(books_log("steer"), told);
  daemon.answer("/dreamer/trigger", R"({"ok":false,"error":"no such period"})");
  EXPECT_EQ(call("steer_period", R"({"books":"acme","period":"2025-03","text":"x"})").second, "no such period");
  // The daemon's own refusal of a favour ask is the reply, not an error.
  daemon.answer("/period-close/favour-ask", R"({"ok":false,"error":"too soon"})");
  EXPECT_EQ(call("favour_try", R"({"period":"2025-03"})").second, R"({"error":"too soon","ok":false})");
  EXPECT_EQ(daemon.calls().back(), R"(/period-close/favour-ask {"force":true,"period":"2025-03"})");
}

TEST_F(BooksCommands, TheLettersButtonsTellTheDaemon) {
  march();
  LetterRoutes daemon;
  EXPECT_EQ(call("letter_send_for_me", R"({"books":"acme","period":"2025-03"})").second, "null");
  EXPECT_EQ(daemon.calls().size(), 2u);
  EXPECT_NE(daemon.calls()[1].find(std::string(R"("note":")") + std::string(kSendForMeRequest)), std::string::npos);
  call("letter_ask_if_arrived", R"({"books":"acme","period":"2025-03"})");
  EXPECT_NE(daemon.calls().back().find(
                "Ask Rudi Vizu \u00b7 Vizu & Co whether March arrived: a short separate email asking just that. Stop "
                "before sending."),
            std::string::npos);
  daemon.answer("/period-close/run/status", "not json");
  EXPECT_EQ(call("letter_mark_sent", R"({"books":"acme","period":"2025-03"})").second, "could not mark it sent");
  daemon.answer("/period-close/run/status", R"({"ok":false,"error":"no run"})");
  EXPECT_EQ(call("letter_mark_filed", R"({"books":"acme","period":"2025-03","activity":"a"})").second, "no run");
  daemon.answer("/period-close/run/status", R"({"ok":true})");
  daemon.answer("/period-close/favour-ask", "\"" + std::string(300, 'f') + "\"");
  EXPECT_EQ(call("letter_mark_filed", R"({"books":"acme","period":"2025-03","activity":"a"})").second, "null");
  EXPECT_NE(books_log("letter").find("filed: books=acme period=2025-03; favour ask: \"" + std::string(119, 'f') + "\n"),
            std::string::npos);
}

TEST_F(BooksCommands, AGoAheadPostsOnceAndOnlyForAWaitingStep) {
  march();
  fakes::write_books_file(period("acme", "2025-03") / "delivery.md",
                          "## Upload \u00b7 the portal \u00b7 ready\n\n## Book \u00b7 Ledgerly \u00b7 doing\n");
  LetterRoutes daemon;
  const std::string ahead = R"({"books":"acme","period":"2025-03","request":"Go ahead: Upload \u00b7 the portal"})";
  EXPECT_EQ(call("letter_go_ahead", ahead).second, "null");
  EXPECT_EQ(daemon.calls().size(), 2u);
  // The daemon writes the request into the log; a second press finds it there.
  fakes::write_books_file(period("acme", "2025-03") / "accountant-correspondence.md",
                          "## You said \u00b7 2025-04-02T10:00:00Z\n\nGo ahead: Upload \u00b7 the portal\n");
  EXPECT_EQ(call("letter_go_ahead", ahead).second, "That step is no longer waiting for your OK.");
  EXPECT_EQ(call("letter_go_ahead", R"({"books":"acme","period":"2025-03","request":"Go ahead: Book \u00b7 Ledgerly"})")
                .second,
            "That step is no longer waiting for your OK.");
  EXPECT_EQ(daemon.calls().size(), 2u);
}

TEST_F(BooksCommands, TheDocumentAndTheLetterGoToTheOpenerAsOneArgumentEach) {
  march();
  fakes::OpenerOnPath opener;
  fakes::write_books_file(root() / "Notes/receipts/spotify-2025-03.PDF", "%PDF");
  const std::string doc = fs::canonical(root() / "Notes/receipts/spotify-2025-03.PDF").string();
  EXPECT_EQ(call("open_document", R"({"books":"acme","period":"2025-03","key":"t1"})").second, "\"" + doc + "\"");
  EXPECT_EQ(call("letter_open_in_mail", R"({"books":"acme","period":"2025-03"})").second, "null");
  // The openers run on their own, so they may write their lines in either order.
  std::vector<std::string> lines;
  std::istringstream opened(opener.opened(2));
  for (std::string line; std::getline(opened, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       doc,
                       "mailto:rudi@vizu.example?subject=March%20books&body=Dear%20Rudi%2C%0A%0AHere%20are%20the%20"
                       "March%20books%2C%20all%20but%20one%20receipt."}));
  EXPECT_EQ(call("letter_reveal_files", R"({"books":"acme","period":"2025-03"})").second, "null");
  EXPECT_TRUE(
      opener.opened(3).ends_with(fs::canonical(period("acme", "2025-03") / "attachments-to-send").string() + "\n"))
      << opener.opened(3);
}

// The books' reply bytes over their branches, against the captured corpus.
// The letter screen is read at a fixed moment, as its next period and its
// after-sending lines depend on the day.
TEST_F(BooksCommands, RepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  auto letter = [&](std::string call, std::string_view books, std::string_view period) {
    corpus.add(call, fakes::as_json(books_view_at(root(), books, period, fakes::kApril3)));
  };
  auto command = [&](std::string name, std::string json) { corpus.add_answer(name + " " + json, call(name, json)); };
  const std::string ledger = R"({"books":"acme","period":"2025-03","groupSep":",","decimalSep":"."})";
  const std::string march_books = R"({"books":"acme","period":"2025-03"})";

  letter("letter, no index", "acme", "2025-03");
  fs::create_directories(registry_index_path(root()));  // a folder where the file belongs
  letter("letter, an index it cannot open", "acme", "2025-03");
  fs::remove(registry_index_path(root()));
  command("books_scopes", R"({"current":"nope"})");
  march();
  letter("letter, ready to send", "acme", "2025-03");
  letter("letter, a new set", "fresh", "2025-04");
  command("ledger_rows", ledger);
  command("ledger_rows", R"({"books":"acme","period":"2025-05","groupSep":",","decimalSep":"."})");
  command("material_review", R"({"books":"acme","period":"2025-03","decided":{}})");
  command("material_review", R"({"books":"acme","period":"2025-03","decided":{"c1":"included"}})");
  command("material_review", R"({"books":"acme","period":"2025-05","decided":{}})");
  command("material_review", R"({"books":"acme","period":"2025-03","decided":{"c1":1}})");
  command("period_rail", march_books);
  command("period_rail", R"({"books":"acme","period":"2025-05"})");
  command("stepper", march_books);
  command("stepper", R"({"books":"acme","period":"  "})");
  command("run_liveness", march_books);
  command("books_scopes", R"({"current":"nope"})");

  item(
      "acme", "2025-03",
      "line_key: t3\nkind: transaction\nsort_order: 6\ndate: 2024-12-30\nlabel: Rent\namount: 1234.5\nstatus: matched\n"
      "source: OP statement\n");
  item("acme", "2025-03",
       "line_key: d1\nkind: deliverable\nsort_order: 7\nlabel: Bank statement\nstatus: ' ask '\ndetail: ' op.pdf '\n");
  item("acme", "2025-03", "line_key: d2\nkind: deliverable\nsort_order: 8\nvendor: OP\nstatus: matched\n");
  fakes::write_books_file(root() / "Notes/receipts/spotify-2025-03.PDF", "%PDF");
  command("ledger_rows", ledger);
  fakes::write_books_file(root() / ".tallyfern/config.json", R"({"locale":"de"})");
  command("ledger_rows", R"({"books":"acme","period":"2025-03","groupSep":".","decimalSep":","})");
  fs::remove(root() / ".tallyfern/config.json");

  run("acme", "2024", "done");
  run("acme", "2025-02", "done");
  run("acme", "2026-01", "running");
  command("stepper", march_books);
  command("stepper", R"({"books":"acme","period":"2025"})");
  fakes::write_books_file(root() / "Notes/bookkeeping/books/beta.md", "name: Beta\n");
  run("beta", "2025-03", "running");
  command("books_scopes", R"({"current":"acme","period":"2025-03"})");

  run("acme", "2025-03", "sent");
  fakes::write_books_file(
      period("acme", "2025-03") / "accountant-correspondence.md",
      "# Accountant correspondence\n## Sent to accountant \u00b7 2025-04-02T10:00:00Z\n\n> Marked as sent.\n");
  letter("letter, sent", "acme", "2025-03");
  command("ledger_rows", ledger);
  command("period_rail", march_books);
  command("run_liveness", march_books);
  run("acme", "2025-03", "done");
  letter("letter, filed", "acme", "2025-03");

  corpus.replace(registry_index_path(root()).string(), "<index>");
  corpus.replace(fs::canonical(root()).string(), "<vault>");
  corpus.replace(root().string(), "<vault>");
  corpus.expect_captured("books");
}

TEST(BooksMail, TheMailLinkAddressesTheBracketsAndEncodesTheRest) {
  EXPECT_EQ(letter_mailto("Rudi Vizu <rudi@vizu.example>", "March books \u00e9", ""),
            "mailto:rudi@vizu.example?subject=March%20books%20%C3%A9");
  EXPECT_EQ(letter_mailto(" rudi@vizu.example ", "S", "Hi,\n\nsee~"),
            "mailto:rudi@vizu.example?subject=S&body=Hi%2C%0A%0Asee~");
  EXPECT_EQ(letter_mailto("", "S", "  "), "mailto:?subject=S");
}

TEST(BooksVoiceModel, RemovingTheModelSaysWhatHappened) {
  qm::testing::TempDir dir;
  EXPECT_EQ(voice_model_remove_in(std::nullopt), "Could not find where the model is kept.");
  EXPECT_EQ(voice_model_remove_in(dir.path()), "There was nothing to remove.");
  fakes::write_books_file(dir.path() / "Corvel Works/models/ggml.bin", std::string(1500, 'x'));
  fakes::write_books_file(dir.path() / "Quillmoor/models/old.bin", std::string(500, 'x'));
  EXPECT_EQ(folder_size_bytes(dir.path() / "Corvel Works"), 1500u);
  EXPECT_EQ(voice_model_remove_in(dir.path()),
            "Removed 0.0 GB. The next time you hold the mic it will download again.");
  EXPECT_FALSE(fs::exists(dir.path() / "Corvel Works/models"));
  EXPECT_FALSE(fs::exists(dir.path() / "Quillmoor/models"));
  EXPECT_TRUE(fs::exists(dir.path() / "Corvel Works"));
}

// The real daemon's period-close routes over the same vault: marking the
// letter sent, received and filed changes the log and, once the index has
// read the run again, the screen's stage.
class LetterOnTheDaemon : public ServedVault, public fakes::PeriodCloseNotes {
 protected:
  LetterOnTheDaemon() : PeriodCloseNotes(vault_) {}
  BooksView screen() {
    reindex(period("acme", "2025-03") / "run.md");
    return books_view_at(vault_, "acme", "2025-03", fakes::kApril3);
  }
  std::string thread() {
    auto text = base::read_bounded(period("acme", "2025-03") / "accountant-correspondence.md", base::FileKind::note);
    return text ? *text : std::string();
  }
};

TEST_F(LetterOnTheDaemon, SentReceivedAndFiledReachTheLogAndTheStage) {
  march();
  ASSERT_TRUE(letter_mark_sent("acme", "2025-03"));
  BooksView view = screen();
  EXPECT_EQ(view.stage, LetterStage::sent);
  EXPECT_NE(thread().find("## Sent to accountant \u00b7 "), std::string::npos) << thread();
  ASSERT_TRUE(view.after);
  EXPECT_EQ(view.after->lead,
            "March's done. Everything has a document behind it except 1 "
            "transaction \u2014 flagged as missing rather than guessed at.");

  ASSERT_TRUE(letter_mark_received("acme", "2025-03"));
  EXPECT_NE(thread().find("## Received by accountant \u00b7 "), std::string::npos) << thread();
  EXPECT_NE(thread().find("> Marked as received in the app."), std::string::npos);
  view = screen();
  ASSERT_TRUE(view.after);
  ASSERT_EQ(view.after->thread.size(), 2u);
  EXPECT_EQ(view.after->thread[1].attribution, "you pasted their reply in");

  ASSERT_TRUE(letter_mark_filed("acme", "2025-03", "Books closed \u2014 bookkeeper satisfied"));
  view = screen();
  EXPECT_EQ(view.stage, LetterStage::filed);
  EXPECT_EQ(view.activity, "Books closed \u2014 bookkeeper satisfied");
  ASSERT_TRUE(view.after);
  EXPECT_FALSE(view.after->finished);

  // A verdict on found material lands on its line.
  ASSERT_TRUE(set_material_verdict("acme", "2025-03", "c1", " excluded "));
}

}  // namespace
}  // namespace qm::desktop
