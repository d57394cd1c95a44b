#include "desktop-app/inbox/question_inbox.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "base/text.h"
#include "codec/json_reader.h"
#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core/models/config_record.h"
#include "core/models/tool_params_questions.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/vault/vault_identity.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/answers.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/setup/areas_overview.h"
#include "core-lib/services/testing/persons_receipt.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/mcp/handlers/question_tools.h"
#include "core-lib/mcp/tool_table.h"
#include "core-lib/workers/questions/questions_watcher.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/watchdog.h"
#include "desktop-app/spoken/progress_relay.h"
#include "decisions/testing/card_forms.h"
#include "decisions/testing/card_pieces.h"
#include "decisions/card_frontmatter.h"
#include "decisions/language.h"
#include "decisions/permission_card.h"
#include "decisions/setup_card.h"
#include "desktop-app/daemon_link/shown_cards.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/setup/first_work.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/inbox/inbox_replies.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/test_app.h"
#include "platform/files.h"
#include "platform/unix_address.h"
#include "platform/folders.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(QuestionInbox, RowSummariesCutAtASentenceOrASpacedDash) {
  const std::string filler(40, 'x');
  struct Case {
    std::string question, summary;
  };
  const std::string long_tail = " and then " + std::string(80, 'y') + " more words here";
  const Case cases[] = {
      {"  Short\n question \t here ", "Short question here"},
      // Unicode white space between and around ASCII runs, and letters
      // beyond ASCII inside a word, joined the same way.
      {"\u00A0 Rent\u2003for\u3000May \u0085", "Rent for May"},
      {"Zo\u00EB\u00A0\u00A0paid caf\u00E9s", "Zo\u00EB paid caf\u00E9s"},
      // The first sentence ends at cluster 30.
      {"Which account paid the rent? " + filler + long_tail, "Which account paid the rent?"},
      {"Did you send the letter to Dr. " + filler + long_tail, "Did you send the letter to Dr."},
      // A single initial followed by a full stop is no sentence end.
      {"Was the invoice from Anna B. " + filler + long_tail, "Was the invoice from Anna B. " + filler + long_tail},
      {"Which of the two accounts is it — " + filler + long_tail, "Which of the two accounts is it"},
      // A sentence end before cluster 24 does not count.
      {"Is it? " + filler + filler + long_tail, "Is it? " + filler + filler + long_tail},
  };
  for (const Case& c : cases) EXPECT_EQ(row_summary(c.question), c.summary) << c.question;
}

TEST(QuestionInbox, PaymentChecksFailedFirstThenPassedThenPlain) {
  const auto checks = payment_checks("\u2713 amount matches\r\nsent by the landlord\n\n\u26D4  IBAN is new\n");
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].mark, "failed");
  EXPECT_EQ(checks[0].text, "IBAN is new");
  EXPECT_EQ(checks[1].mark, "passed");
  EXPECT_EQ(checks[1].text, "amount matches");
  EXPECT_EQ(checks[2].mark, "plain");
  EXPECT_EQ(checks[2].text, "sent by the landlord");
}

TEST(QuestionInbox, RemainingWork) {
  const decisions::TextLocale en = decisions::locale_chain("en");
  EXPECT_EQ(remaining_work_text(0, en), std::nullopt);
  EXPECT_EQ(remaining_work_text(90, en), "2 min");
  EXPECT_EQ(remaining_work_text(3'540, en), "59 min");
  EXPECT_EQ(remaining_work_text(3'600, en), "over an hour");
  // In the person's language, and so in its direction.
  EXPECT_EQ(remaining_work_text(60, decisions::locale_chain("de")), "1 Min.");
  const auto arabic = remaining_work_text(60, decisions::locale_chain("ar"));
  ASSERT_TRUE(arabic);
  EXPECT_NE(arabic->find("د"), std::string::npos) << *arabic;
}

TEST(QuestionInbox, ScopesOfBooksMapsAndStudios) {
  using decisions::desk::QuestionCard;
  const std::vector<std::string> maps = {"north"};
  auto card = [](std::optional<std::string> books) {
    QuestionCard c;
    c.slug = "c";
    c.books = std::move(books);
    return c;
  };
  struct Case {
    std::optional<std::string> books, studio;
    std::string scope;
    bool shown;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "", true},
      {"household", std::nullopt, "", true},
      {"household", std::nullopt, "north", true},
      {"north", std::nullopt, "", false},
      {"north", std::nullopt, "north", true},
      {std::nullopt, "pricing", "", false},
      {std::nullopt, "pricing", "studio:pricing", true},
      {"north", "pricing", "studio:pricing", false},
      {"north", "pricing", "studio:pricing/north", true},
      {std::nullopt, "pricing", "studio:pricing/north", false},
      {std::nullopt, " pricing ", "studio:other", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(card_in_scope(card(c.books), c.studio, {c.scope, maps}), c.shown)
        << c.books.value_or("-") << " " << c.studio.value_or("-") << " " << c.scope;
  }
  QuestionCard setup = card(std::nullopt);
  setup.slug = "setup-business";
  EXPECT_FALSE(card_in_scope(setup, std::nullopt, {"", maps}));
}

TEST(QuestionInbox, SetupCardReaders) {
  EXPECT_EQ(answered_setup_answer("---\nstatus: \"answered\"\n---\n\n## ANSWER (today)\n\n Two banks \n"), "Two banks");
  EXPECT_EQ(answered_setup_answer("---\nstatus: pending\n---\n## Answer\nx\n"), std::nullopt);
  EXPECT_EQ(answered_setup_answer("---\nstatus: answered\n---\n## Answer\n\n\n"), std::nullopt);
  EXPECT_EQ(question_card_field("---\nkind: \"setup\"\n# Title\nstatus: open\n", "kind"), "setup");
  EXPECT_EQ(question_card_field("---\nkind: setup\n# Title\nstatus: open\n", "status"), std::nullopt);

  const fs::path vault = fs::temp_directory_path() / ("qm-setup-cards-" + std::to_string(::getpid()));
  fs::remove_all(vault);
  for (std::string id : {"a", "b", "c"}) fs::create_directories(vault / "Registry" / id / "questions");
  std::ofstream(vault / "Registry" / "file") << "";
  std::ofstream(vault / "Registry/a/questions/setup-business.md") << "---\nstatus: answered\n---\n## Answer\n\n";
  for (std::string id : {"b", "c"})
    std::ofstream(vault / "Registry" / id / "questions/setup-business.md")
        << "---\nentity_type: question\nslug: setup-business\nstatus: answered\n---\n## Answer\nfrom " + id + "\n";
  // Only the person's words: a round can write the card.
  EXPECT_EQ(setup_business_answer(vault), std::nullopt);
  qm::testing::give_persons_setup_receipt(vault, vault / "Registry/c/questions/setup-business.md");
  EXPECT_EQ(setup_business_answer(vault), "from c");
  qm::testing::give_persons_setup_receipt(vault, vault / "Registry/b/questions/setup-business.md");
  EXPECT_EQ(setup_business_answer(vault), "from b");
  const fs::path questions = vault / "Registry/a/questions";
  std::ofstream(questions / "plain.md") << "no front matter";
  std::ofstream(questions / "upper.MD") << "---\nkind: x\n---\n";
  const auto summaries = card_summaries(questions);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].slug, "plain");
  EXPECT_FALSE(summaries[0].status);
  EXPECT_EQ(summaries[1].status, "answered");
  fs::remove_all(vault);
}

// A vault in a private home folder, a questions folder with cards, and the
// person's channel of this user answered by a stand-in that records what it
// was asked.
class QuestionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    home_ = fs::temp_directory_path() / ("qm-inbox-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    questions_ = home_ / "Tallyfern" / "Registry" / "me" / "questions";
    fs::create_directories(questions_);
    fs::create_directories(home_ / "Tallyfern" / ".tallyfern");
    // The vault is made anew at the same place for each test.
    qm::testing::forget_settled_cards(home_ / "Tallyfern");
  }
  void TearDown() override {
    qm::testing::forget_settled_cards(home_ / "Tallyfern");
    if (channel_) channel_->stop();
    work_.reset();
    io_.stop();
    if (io_thread_.joinable()) io_thread_.join();
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    ::unsetenv("QM_CONFIG_DIR");
    config::invalidate_config_cache();
    fs::remove_all(home_);
  }

  void card(const std::string& file, const std::string& slug, const std::string& extra = "") {
    std::ofstream(questions_ / file) << "---\nentity_type: question\nslug: " << slug << "\nquestion: What is " << slug
                                     << "?\nstatus: open\n"
                                     << extra << "---\n\nBody.\n";
  }

  void open_channel() {
    auto path = ::qm::daemon::persons_channel_path();
    ASSERT_TRUE(path);
    auto started = ::qm::daemon::start_persons_channel(io_, *path, [this](const json::Value& request) {
      std::lock_guard lock(seen_lock_);
      seen_.push_back(json::to_text(request));
      json::Value ok = json::Value::object();
      ok["ok"] = json::Value(true);
      return ok;
    });
    ASSERT_TRUE(started) << started.error().display();
    channel_ = std::move(*started);
    io_thread_ = std::thread([this] { io_.run(); });
  }

  // The daemon's own answerer of the person's channel, in this process,
  // for a vault whose identity is "me" (or `answerer` in its place).
  void open_daemons_channel(::qm::daemon::ChannelAnswerer answerer = ::qm::daemon::answer_persons_request) {
    const fs::path vault = home_ / "Tallyfern";
    ::setenv("QM_CONFIG_DIR", (vault / ".tallyfern").c_str(), 1);
    models::AppConfig config;
    config.quillmoor_path = vault.string();
    config.identities.push_back({.id = "me",
                                 .display_name = "Me",
                                 .created_at = "2024-01-01T00:00:00Z",
                                 .is_default = true,
                                 .demo_dataset_root = std::nullopt});
    config.active_identity_id = "me";
    std::ofstream(vault / ".tallyfern" / "config.json") << codec::to_json_text(config);
    config::invalidate_config_cache();
    auto path = ::qm::daemon::persons_channel_path();
    ASSERT_TRUE(path);
    auto started = ::qm::daemon::start_persons_channel(io_, *path, std::move(answerer));
    ASSERT_TRUE(started) << started.error().display();
    channel_ = std::move(*started);
    io_thread_ = std::thread([this] { io_.run(); });
  }

  std::pair<bool, std::string> call(std::string name, std::string json) {
    Dispatcher dispatcher(app_);
    return call_command(dispatcher, std::move(name), std::move(json));
  }

  std::string text_of(const std::string& file) {
    return platform::read_regular_file(questions_ / file, 1 << 20).value_or("");
  }

  // Replaces `from` by `to` (of the same size) in the file itself, and puts
  // its modification time back: only its change time tells.
  void rewrite_in_place(const std::string& file, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    const fs::path path = questions_ / file;
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string text = text_of(file);
    ASSERT_NE(text.find(from), std::string::npos) << text;
    text.replace(text.find(from), from.size(), to);
    {
      std::ofstream rewrite(path, std::ios::binary | std::ios::in | std::ios::out);
      rewrite << text;
    }
    const struct timespec same[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), same, 0), 0);
  }

  // Waits out the clock tick of the last read: a file changed within it is
  // read again by the next call, so a change given this much is read once.
  static void tick_passes() {
    struct timespec tick {};
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    std::this_thread::sleep_for(std::chrono::nanoseconds(tick.tv_nsec * 2 + 1000000));
  }

  // The inbox's cards as "slug question", and "demo" for the made-up
  // household's note.
  std::vector<std::string> inbox_listing(const std::string& args = R"({"books":"","period":"2026-05"})") {
    const auto [ok, text] = call("inbox", args);
    EXPECT_TRUE(ok) << text;
    auto reply = json::parse(text);
    if (!reply) {
      ADD_FAILURE() << text;
      return {};
    }
    // Written as it is made, it is still the compact form of its own value.
    EXPECT_EQ(json::to_text(*reply), text);
    std::vector<std::string> out;
    for (const json::Value& c : reply->find("cards")->as_array())
      out.push_back(std::string(c.find("slug")->as_string().view()) + " " +
                    std::string(c.find("question")->as_string().view()));
    EXPECT_EQ(reply->find("count")->as_u64(), out.size());
    if (!reply->find("demo_note")->is_null()) out.push_back("demo");
    return out;
  }

  fs::path home_, questions_;
  std::optional<std::string> old_home_;
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<::qm::daemon::PersonsChannel> channel_;
  std::thread io_thread_;
  std::mutex seen_lock_;
  std::vector<std::string> seen_;
  NullShell shell_;
  runtime::Runtime rt_{2};
  daemon::Owned owned_;
  pty::Session session_;
  tray::Shown shown_;
  AppContext app_{shell_, rt_, owned_, session_, shown_, "Tallyfern"};
};

// An older copy of a card the person answered, put back over it, reads
// open: neither the inbox nor the tray lists it, and a press on it is told
// that the person answered it already.
TEST_F(QuestionCommandsTest, AnAnsweredCardPutBackOpenIsNotListed) {
  const fs::path vault = home_ / "Tallyfern";
  card("rent.md", "rent", "asked_at: 2026-05-01T10:00:00Z\n");
  card("water.md", "water", "asked_at: 2026-05-02T10:00:00Z\n");
  const std::string open = text_of("rent.md");
  EXPECT_EQ(open_card_count(app_.tables, vault), 2u);
  ASSERT_TRUE(services::record_persons_answer(vault, questions_ / "rent.md", "The blue one", "app"));
  std::ofstream(questions_ / "rent.copy") << open;
  fs::rename(questions_ / "rent.copy", questions_ / "rent.md");
  const auto [ok, text] = call("open_questions", "{}");
  ASSERT_TRUE(ok) << text;
  auto list = json::parse(text);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->as_array().size(), 1u) << text;
  EXPECT_EQ(list->as_array()[0].find("slug")->as_string().view(), "water");
  EXPECT_EQ(open_card_count(app_.tables, vault), 1u);
  const auto dismissed = call("dismiss_question", R"({"slug":"rent"})");
  EXPECT_FALSE(dismissed.first);
}

TEST_F(QuestionCommandsTest, TheOpenCardsAreListedNewestFirst) {
  EXPECT_EQ(call("open_questions", "{}").second, "[]");
  card("a.md", "older", "asked_at: 2026-05-01T10:00:00Z\n");
  card("b.md", "newer", "asked_at: 2026-05-02T10:00:00Z\n");
  card("c.md", "undated");
  card("d.MD", "capitals");
  std::ofstream(questions_ / "e.md") << "---\nentity_type: question\nslug: done\nquestion: q\nstatus: answered\n---\n";
  const auto [ok, text] = call("open_questions", "{}");
  ASSERT_TRUE(ok) << text;
  auto list = json::parse(text);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->as_array().size(), 3u);
  EXPECT_EQ(list->as_array()[0].find("slug")->as_string().view(), "newer");
  EXPECT_EQ(list->as_array()[1].find("slug")->as_string().view(), "older");
  EXPECT_EQ(list->as_array()[2].find("slug")->as_string().view(), "undated");
  EXPECT_TRUE(list->as_array()[2].find("kind")->is_null());
}

// The order is kept between calls and mended with what changed: after a
// few changes and after most of the cards changed at once (times moved,
// ties, cards with no time, gone and new ones) it is the order a fresh
// sort gives.
TEST_F(QuestionCommandsTest, NewestFirstHoldsForTimesAndNamesThatShareTheirStart) {
  // Times and names alike for longer than the start the sort compares
  // first, times that are the start of another, and cards with no time.
  const std::vector<std::string> times = {"",
                                          "2026-05-01T08:00:00Z",
                                          "2026-05-01T08:00:00.123456789Z",
                                          "2026-05-01T08:00:00.123456789Z-later",
                                          "2026-05-01T08:00:00.123456788Z",
                                          "2026-05-01T08:00:00.1234",
                                          "2026-05-01T08:00:00.12345",
                                          "2026-05"};
  std::map<std::string, std::string> name_of;  // by slug
  for (int i = 0; i < 400; ++i) {
    const std::string at = times[(i * 7) % times.size()];
    const std::string name = std::string(i % 2 ? "card-with-a-long-shared-name-" : "c-") + std::to_string(i % 37) +
                             "-" + std::to_string(i) + ".md";
    card(name, "s" + std::to_string(i), at.empty() ? "" : "asked_at: " + at + "\n");
    name_of["s" + std::to_string(i)] = name;
  }
  const auto [ok, text] = call("open_questions", "{}");
  ASSERT_TRUE(ok) << text;
  const auto list = json::parse(text);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->as_array().size(), 400u);
  std::vector<std::tuple<bool, std::string, std::string>> listed;  // a time, the time, the file's name
  for (const json::Value& c : list->as_array()) {
    const json::Value* at = c.find("asked_at");
    const bool dated = at != nullptr && !at->is_null();
    listed.emplace_back(dated, dated ? std::string(at->as_string().view()) : "",
                        name_of.at(std::string(c.find("slug")->as_string().view())));
  }
  EXPECT_TRUE(std::ranges::is_sorted(listed, [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a);
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
    return std::get<2>(a) < std::get<2>(b);
  }));
}

TEST_F(QuestionCommandsTest, TheNewestFirstOrderHoldsAsCardsChange) {
  std::map<std::string, std::string> asked;  // file -> its time, "" for none
  const auto write = [&](int n, int minute) {
    const std::string file = fmt::format("card-{:04}.md", n);
    asked[file] = minute < 0 ? "" : fmt::format("2026-05-01T{:02}:{:02}:00Z", minute / 60, minute % 60);
    card(file, "s" + std::to_string(n), asked[file].empty() ? "" : "asked_at: " + asked[file] + "\n");
  };
  const auto expected = [&] {
    std::vector<std::pair<std::string, std::string>> order(asked.begin(), asked.end());
    std::ranges::sort(order, [](const auto& x, const auto& y) {
      if (x.second.empty() != y.second.empty()) return y.second.empty();
      if (x.second != y.second) return x.second > y.second;
      return x.first < y.first;
    });
    std::vector<std::string> slugs;
    for (const auto& [file, time] : order) slugs.push_back("s" + std::to_string(std::stoi(file.substr(5, 4))));
    return slugs;
  };
  const auto listed = [&] {
    std::vector<std::string> slugs;
    for (const auto& c : open_questions_list(app_.tables, questions_)) slugs.push_back(c.slug);
    return slugs;
  };
  for (int n = 0; n < 600; ++n) write(n, n % 7 == 0 ? -1 : (n * 37) % 300);
  EXPECT_EQ(listed(), expected());
  tick_passes();
  for (int n : {3, 100, 599}) write(n, 299 - n % 5);
  fs::remove(questions_ / "card-0050.md");
  asked.erase("card-0050.md");
  EXPECT_EQ(listed(), expected()) << "a few changed";
  tick_passes();
  for (int n = 0; n < 600; n += 3) {
    if (n % 2) {
      write(n, (n * 11) % 120);
    } else if (asked.erase(fmt::format("card-{:04}.md", n))) {
      fs::remove(questions_ / fmt::format("card-{:04}.md", n));
    }
  }
  for (int n = 600; n < 700; ++n) write(n, n % 4 == 0 ? -1 : n % 90);
  EXPECT_EQ(listed(), expected()) << "most changed at once";
}

// The inbox's replies as the page receives them, against the captured
// corpus: empty, full and with no daemon to answer; then the daemon's own.
TEST_F(QuestionCommandsTest, RepliesAreTheCapturedBytes) {
  const std::string scope = R"({"books":"","period":"2026-05"})";
  const auto cards = [&] {
    card("a.md", "rent", "asked_at: 2026-05-01T10:00:00Z\nperiod: 2026-05\nreview: Look again\n");
    card("b.md", "judge",
         "kind: judgment\nasked_at: 2026-05-03T00:00:00Z\nsuggested_actions: Yes | No\nnote: a note\n");
    card("c.md", "login", "kind: login\nasked_by: Accountant \nasked_at: 2026-05-02T00:00:00Z\ncopy: true\n");
    card("d.md", "other", "kind: missing_doc\nbooks: acme\nperiod: 2025-13\n");
  };
  {
    fakes::ReplyCorpus corpus;
    const auto add = [&](const std::string& name, const std::string& args) {
      corpus.add_answer(name + " " + args, call(name, args));
    };
    add("open_questions", "{}");
    add("inbox", scope);
    add("answers_to_confirm", "{}");
    cards();
    add("open_questions", "{}");
    add("inbox", scope);
    add("confirm_answer", R"({"slug":"rent"})");
    add("answer_question", R"({"slug":"rent","text":"The blue one"})");
    corpus.replace(home_.string(), "<home>");
    corpus.expect_captured("inbox");
  }
  // The kept text, whole and as what changed since a version, reads as the
  // record the page's declarations type it by.
  const auto whole = codec::read_from_text<InboxList>(call("inbox", scope).second);
  ASSERT_TRUE(whole) << whole.error().display();
  EXPECT_EQ(whole->cards.size(), whole->count);
  EXPECT_FALSE(whole->version);
  const auto changes =
      codec::read_from_text<InboxList>(call("inbox", R"({"books":"","period":"2026-05","since":""})").second);
  ASSERT_TRUE(changes) << changes.error().display();
  EXPECT_TRUE(changes->version);
}

// Cards of every odd form the inbox meets, each listed (or left out) as
// captured: Unicode and right-to-left text, CRLF lines, a byte-order mark,
// single and double quotes, escapes JSON must write, keys missing or
// repeated, a very long value, lists, and damaged front matter.
TEST_F(QuestionCommandsTest, OddCardsAreTheCapturedBytes) {
  const auto raw = [&](const std::string& file, const std::string& text) {
    std::ofstream(questions_ / file, std::ios::binary) << text;
  };
  raw("a-unicode.md",
      "---\nentity_type: question\nslug: unicode\nquestion: \"Ist die Zahlung an Zoë für 2026 – Miete? 日本語 🏠 "
      "עברית\"\nstatus: open\n"
      "kind: judgment\nasked_at: 2026-05-02T08:00:00Z\nnote: \"Ü \\u00e9 tab\\tend\"\n---\n\nBody.\n");
  raw("b-crlf.md",
      "---\r\nslug: crlf\r\nquestion: Is this   spaced\t question with CRLF lines?\r\nstatus: open\r\n"
      "kind: payment\r\nnote: |\r\n  \u2713 matched the bank\r\n  \u26D4 amount differs\r\n  plain line\r\n"
      "asked_at: 2026-05-04T00:00:00Z\r\n---\r\n\r\nBody.\r\n");
  raw("c-bom.md",
      "\xEF\xBB\xBF---\nentity_type: question\nslug: bom\nquestion: With a mark first?\nstatus: open\n---\n");
  raw("d-quotes.md",
      "---\nentity_type: question\nslug: 'quotes'\nquestion: 'It''s \"quoted\" \\ and </script>'\nstatus: \"open\"\n"
      "asked_by: \" accountant \"\nkind: allocation\nsuggested_actions:\n  - \"Yes | really\"\n  - No\n"
      "copy: wrong_amount, not_relevant\nreview: \"line\\nbreak\"\n---\n");
  raw("e-missing.md", "---\nentity_type: question\nslug: missing\nstatus: open\n---\n");
  raw("f-repeated.md",
      "---\nentity_type: question\nslug: repeated\nquestion: First?\nquestion: Second?\nstatus: open\nkind: "
      "login\nkind: photos\n"
      "asked_at: 2026-05-03\nperiod: 2026-05\n---\n");
  raw("g-long.md", "---\nentity_type: question\nslug: long\nquestion: " + std::string(300, 'x') + ". And then " +
                       std::string(4000, 'y') + "\nstatus: open\nkind: missing_doc\nnote: " + std::string(10000, 'n') +
                       "\n---\n");
  raw("h-damaged.md", "---\nentity_type: question\nslug: damaged\nquestion: [unclosed\nstatus: open\n---\n");
  raw("i-unclosed.md", "---\nentity_type: question\nslug: unclosed\nquestion: No end?\nstatus: open\n");
  raw("j-control.md", std::string("---\nentity_type: question\nslug: control\nquestion: \"bell\\a and nul\\0 and "
                                  "\\x7f\"\nstatus: open\nkind: consent\n") +
                          "suggested_actions: Allow|Deny\nasked_by: agent\n---\n");
  raw("k-answered.md", "---\nentity_type: question\nslug: answered\nquestion: Done?\nstatus: answered\n---\n");
  raw("l-noslug.md", "---\nquestion: Whose?\nstatus: open\n---\n");
  raw("m-flow.md",
      "---\nentity_type: question\nslug: flow\nquestion: A judgment: pay the plumber?\nstatus: open   \nkind: "
      "judgment\n"
      "suggested_actions: [Pay, \"Wait, a week\", Ask]\nchores: [a, b]\nstudio: north\nbooks: home\n---\n");
  raw("n-favour.md",
      "---\nentity_type: question\nslug: favour\nquestion: Could you look?\nstatus: open\nkind: favour\n---\n");
  // The allocation card offers the sets of books, one named with quotes.
  const fs::path books = home_ / "Tallyfern" / "Notes" / "bookkeeping" / "books";
  fs::create_directories(books);
  std::ofstream(books / "a.md") << "---\nname: Home \"main\"\n---\n";
  std::ofstream(books / "b.md") << "---\nname: Zoë's shop\n---\n";
  fakes::ReplyCorpus corpus;
  for (const char* args : {R"({"books":"","period":"2026-05"})", R"({"books":"home","period":"","status":"sent"})"})
    corpus.add_answer(std::string("inbox ") + args, call("inbox", args));
  corpus.replace(home_.string(), "<home>");
  corpus.expect_captured("inbox_odd_cards");
}

TEST_F(QuestionCommandsTest, TheDaemonsRepliesAreTheCapturedBytes) {
  card("rent.md", "rent", "asked_at: 2026-05-01T10:00:00Z\nperiod: 2026-05\n");
  card("judge.md", "judge", "kind: judgment\nasked_at: 2026-05-03T00:00:00Z\nsuggested_actions: Yes | No\n");
  card("login.md", "login", "kind: login\nasked_at: 2026-05-02T00:00:00Z\n");
  card("other.md", "other", "kind: missing_doc\n");
  open_daemons_channel();
  fakes::ReplyCorpus corpus;
  const auto add = [&](const std::string& name, const std::string& args) {
    corpus.add_answer(name + " " + args, call(name, args));
  };
  add("answer_outcome", R"({"slug":"rent"})");
  add("answer_question", R"({"slug":"rent","text":"The blue one"})");
  add("answer_outcome", R"({"slug":"rent"})");
  add("answer_outcome", R"({"slug":"gone"})");
  add("answers_to_confirm", "{}");
  add("send_back_question", R"({"slug":"other","send":["not_relevant"]})");
  add("send_back_question", R"({"slug":"judge","send":["not_relevant","broken"]})");
  add("send_back_question", R"({"slug":"login","send":[]})");
  add("dismiss_question", R"({"slug":"login","reason":"not now"})");
  add("inbox", R"({"books":"","period":"2026-05"})");
  add("open_questions", "{}");
  corpus.replace(home_.string(), "<home>");
  corpus.expect_captured("inbox_daemon");
}

TEST_F(QuestionCommandsTest, ACardRewrittenInPlaceIsReadAgainAndARemovedOneIsGone) {
  card("a.md", "first");
  card("b.md", "second");
  ASSERT_EQ(json::parse(call("open_questions", "{}").second)->as_array().size(), 2u);
  // The same size and modification time, written through the same file: only
  // its change time tells, and that is enough.
  const fs::path a = questions_ / "a.md";
  struct stat before {};
  ASSERT_EQ(::stat(a.c_str(), &before), 0);
  std::string text = text_of("a.md");
  text.replace(text.find("slug: first"), 11, "slug: fir5t");
  {
    std::ofstream rewrite(a, std::ios::binary | std::ios::in | std::ios::out);
    rewrite << text;
  }
  const struct timespec same[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), same, 0), 0);
  fs::remove(questions_ / "b.md");
  auto list = json::parse(call("open_questions", "{}").second);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->as_array().size(), 1u);
  EXPECT_EQ(list->as_array()[0].find("slug")->as_string().view(), "fir5t");
}

// An inbox whose folder cannot be read fails with why, not as an empty
// one; a folder not made yet holds no card; the list is back once the
// folder reads again.
TEST_F(QuestionCommandsTest, AQuestionsFolderThatCannotBeReadIsNoEmptyInbox) {
  card("a.md", "first");
  EXPECT_EQ(inbox_listing().size(), 1u);
  fs::rename(questions_, questions_.string() + ".aside");
  std::ofstream(questions_) << "not a folder";
  const auto [ok, why] = call("inbox", R"({"books":"","period":"2026-05"})");
  EXPECT_FALSE(ok) << why;
  EXPECT_NE(why.find("the questions folder " + questions_.string() + " cannot be read"), std::string::npos) << why;
  EXPECT_NE(why.find("(os error 20)"), std::string::npos) << why;
  fs::remove(questions_);
  EXPECT_TRUE(inbox_listing().empty());
  fs::rename(questions_.string() + ".aside", questions_);
  EXPECT_EQ(inbox_listing().size(), 1u);
}

// A card changed through a hard link in another folder raises no event in
// the questions folder; the inbox's next reply has the change all the same,
// whole or following.
TEST_F(QuestionCommandsTest, ACardChangedThroughAHardLinkElsewhereReachesTheNextInbox) {
  card("a.md", "first");
  card("b.md", "second");
  const fs::path elsewhere = home_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_hard_link(questions_ / "a.md", elsewhere / "a.md");
  tick_passes();
  EXPECT_EQ(inbox_listing(), (std::vector<std::string>{"first What is first?", "second What is second?"}));
  struct stat before {};
  ASSERT_EQ(::stat((elsewhere / "a.md").c_str(), &before), 0);
  std::string text = platform::read_regular_file(elsewhere / "a.md", 1 << 20).value_or("");
  text.replace(text.find("What is first?"), 14, "What is fir5t?");
  {
    std::ofstream rewrite(elsewhere / "a.md", std::ios::binary | std::ios::in | std::ios::out);
    rewrite << text;
  }
  const struct timespec same[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (elsewhere / "a.md").c_str(), same, 0), 0);
  EXPECT_EQ(inbox_listing(), (std::vector<std::string>{"first What is fir5t?", "second What is second?"}));
}

// The second name given after the inbox's first look, from outside the
// questions folder: no event tells of it, and the change reaches the inbox
// all the same.
TEST_F(QuestionCommandsTest, ACardLinkedFromElsewhereAfterTheFirstLookReachesTheInbox) {
  card("a.md", "first");
  tick_passes();
  EXPECT_EQ(inbox_listing(), (std::vector<std::string>{"first What is first?"}));
  const fs::path elsewhere = home_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_hard_link(questions_ / "a.md", elsewhere / "a.md");
  std::string text = platform::read_regular_file(elsewhere / "a.md", 1 << 20).value_or("");
  text.replace(text.find("What is first?"), 14, "What is fir5t?");
  std::ofstream(elsewhere / "a.md", std::ios::binary | std::ios::trunc) << text;
  const std::vector<std::string> want{"first What is fir5t?"};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (inbox_listing() != want && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(inbox_listing(), want);
}

TEST_F(QuestionCommandsTest, AnAnswerGoesThroughThePersonsChannelAndTheCardIsNotWrittenHere) {
  card("rent.md", "rent");
  const std::string before = text_of("rent.md");
  EXPECT_EQ(call("answer_question", R"({"slug":"rent","text":"   "})").second, "nothing was typed");
  EXPECT_EQ(call("answer_question", R"({"slug":"gone","text":"yes"})").second, "no open card with slug gone");
  // No daemon: whether the answer was recorded is not known here, and is
  // said so, with no path of the daemon's private folder; its record is
  // asked for until the daemon answers.
  const auto down = call("answer_question", R"({"slug":"rent","text":"yes"})");
  EXPECT_TRUE(down.first) << down.second;
  EXPECT_EQ(down.second, R"({"card":"rent","outcome":"unknown"})");
  EXPECT_EQ(call("answer_outcome", R"({"slug":"rent"})").second, R"({"card":"rent","outcome":"unknown"})");
  open_channel();
  const auto [ok, text] =
      call("answer_question", R"({"slug":"rent","text":" The blue one ","attachments":["scan.pdf"]})");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, "1");  // the card stays open until the daemon records the answer
  // The daemon's records are asked for first: "rent" is none of them, so no hash.
  ASSERT_GE(seen_.size(), 2u);
  EXPECT_EQ(seen_[0], R"({"request":"granting_cards"})");
  EXPECT_EQ(seen_[1],
            R"({"answer":"The blue one\n\nAttached:\n- scan.pdf","card":"rent","request":"answer_card","via":"app"})");
  EXPECT_EQ(text_of("rent.md"), before);
  // The page names the question it drew: the daemon is told which.
  ASSERT_TRUE(call("answer_question", R"({"slug":"rent","text":"yes","questionSha256":"ab12"})").first);
  const std::string named =
      R"({"answer":"yes","card":"rent","question_sha256":"ab12","request":"answer_card","via":"app"})";
  EXPECT_NE(std::ranges::find(seen_, named), seen_.end());
  EXPECT_GT(last_answer_at(app_.tables), 0);
}

// Confirm pressed with no daemon to answer: not known, said so, no path.
// "Not mine" changes nothing then: it fails as the daemon not answering,
// and the channel's socket path stays in the log.
TEST_F(QuestionCommandsTest, AConfirmationWithNoReplyIsToldAsUnknown) {
  card("rent.md", "rent");
  EXPECT_EQ(call("confirm_answer", R"({"slug":"rent"})").second, R"({"card":"rent","outcome":"unknown"})");
  const auto [ok, said] = call("not_mine", R"({"slug":"rent"})");
  EXPECT_FALSE(ok);
  EXPECT_NE(said.find(kChannelUnreachable), std::string::npos) << said;
  EXPECT_EQ(said.find("channel.sock"), std::string::npos) << said;
}

// A daemon that hangs (stopped, not gone) takes the channel's connection
// and never answers: the questions screen's two asks come back within the
// usual read limit, the plain cards still listed and the silence told as
// the daemon not answering, rather than holding the screen blank.
TEST_F(QuestionCommandsTest, AHungDaemonCostsTheQuestionsScreenSecondsNotAMinute) {
  card("rent.md", "rent");
  card("water.md", "water");
  auto path = ::qm::daemon::persons_channel_path();
  ASSERT_TRUE(path);
  fs::create_directories(path->parent_path());
  fs::permissions(path->parent_path(), fs::perms::owner_all);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::qm::platform::bind_unix_path(listener, path->c_str()), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(listener, 8), 0);
  const auto began = std::chrono::steady_clock::now();
  const auto listed = inbox_listing(R"({"books":"","period":""})");
  const auto [ok, said] = call("answers_to_confirm", "{}");
  const auto took = std::chrono::steady_clock::now() - began;
  ::close(listener);
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(listed, (std::vector<std::string>{"rent What is rent?", "water What is water?"}));
  EXPECT_FALSE(ok);
  EXPECT_NE(said.find(kChannelUnreachable), std::string::npos) << said;
}

// Damaged card files beside a sound one: the sound one is listed, and the
// card files left out (cut to nothing, front matter never closed, over the
// size cap) are named in the application's log, each once; a pipe named as
// a card is never waited on.
TEST_F(QuestionCommandsTest, DamagedCardFilesAreLeftOutByNameAndTheRestListed) {
  card("rent.md", "rent");
  ASSERT_EQ(::mkfifo((questions_ / "pipe.md").c_str(), 0600), 0) << std::strerror(errno);
  std::ofstream(questions_ / "open-ended.md")
      << "---\nentity_type: question\nslug: open-ended\nquestion: Never closed?\nstatus: open\n\nBody.\n";
  std::ofstream(questions_ / "cut.md").flush();
  {
    std::ofstream huge(questions_ / "huge.md", std::ios::binary);
    huge << "---\nentity_type: question\nslug: huge\nquestion: Huge?\nstatus: open\n---\n\n"
         << std::string(4u << 20, 'a');
  }
  const auto listed = inbox_listing(R"({"books":"","period":""})");
  EXPECT_EQ(listed, std::vector<std::string>{"rent What is rent?"});
  EXPECT_EQ(inbox_listing(R"({"books":"","period":""})"), listed);
  const std::string log = platform::read_regular_file(app_log_path(), 1 << 20).value_or("");
  const std::string cut = (questions_ / "cut.md").string() + " is not shown: it is empty";
  EXPECT_NE(log.find(cut), std::string::npos) << log;
  EXPECT_EQ(log.find(cut), log.rfind(cut)) << "named once: " << log;
  EXPECT_NE(log.find((questions_ / "open-ended.md").string() +
                     " is not shown: it does not read as a card (no closed front matter, or no slug)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find((questions_ / "huge.md").string() + " is not shown: it is over 4 MiB"), std::string::npos) << log;
  EXPECT_EQ(log.find("rent.md"), std::string::npos) << log;
}

// A card whose text can never take an answer (a quote left open) is told
// as the card's fault, in the person's words, and left as it is: no retry
// would take the answer.
TEST_F(QuestionCommandsTest, ACardThatCanTakeNoAnswerIsToldSoNotAsARetry) {
  std::ofstream(questions_ / "blue.md")
      << "---\nentity_type: question\nslug: blue\nquestion: \"Is the Blue account yours?\nstatus: open\n---\n\nBody.\n";
  const std::string before = text_of("blue.md");
  open_daemons_channel();
  const auto [ok, said] = call("answer_question", R"({"slug":"blue","text":"Yes, mine"})");
  EXPECT_FALSE(ok);
  EXPECT_EQ(said, ui_text("shell", "answer_card_faulty", load_ui_words(std::nullopt)));
  EXPECT_EQ(said.find("Try again"), std::string::npos) << said;
  EXPECT_EQ(text_of("blue.md"), before);
}

// A settings file the daemon cannot read is told with the daemon's words
// (which file, and what is wrong with it), not as a question no longer
// waiting.
TEST_F(QuestionCommandsTest, ASettingsFileTheDaemonCannotUseIsToldInItsWords) {
  card("rent.md", "rent");
  open_daemons_channel();
  const fs::path settings = home_ / "Tallyfern" / ".tallyfern" / "config.json";
  std::ofstream(settings, std::ios::trunc) << R"({"onboarding_complete": tru)";
  config::invalidate_config_cache();
  const auto [ok, said] = call("answer_question", R"({"slug":"rent","text":"The blue one"})");
  EXPECT_FALSE(ok);
  // The page shows words after a first line of its own as they are.
  EXPECT_TRUE(said.starts_with(ui_text("shell", "answer_not_taken", load_ui_words(std::nullopt)) + "\n")) << said;
  EXPECT_NE(said.find(settings.string() + " cannot be used"), std::string::npos) << said;
  EXPECT_EQ(said.find(kSettingsUnusableRefusal), std::string::npos) << said;
  EXPECT_NE(text_of("rent.md").find("status: open"), std::string::npos);
}

TEST_F(QuestionCommandsTest, TheDaemonRecordsThePersonsAnswerWithItsReceipt) {
  card("rent.md", "rent", "asked_at: 2026-05-01T10:00:00Z\n");
  open_daemons_channel();
  const auto [ok, text] = call("answer_question", R"({"slug":"rent","text":"The blue one"})");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, "0");
  const std::string after = text_of("rent.md");
  EXPECT_NE(after.find("status: answered"), std::string::npos) << after;
  EXPECT_NE(after.find("The blue one"), std::string::npos);
  EXPECT_TRUE(services::answer_has_persons_receipt(home_ / "Tallyfern", after)) << after;
  // The same words written into the file by anyone else carry no receipt.
  std::ofstream(questions_ / "forged.md")
      << "---\nentity_type: question\nslug: forged\nquestion: q\nstatus: answered\nanswered_by: user\n"
      << "answer: The blue one\nanswered_at: 2026-05-01T10:00:00Z\n---\n";
  EXPECT_FALSE(services::answer_has_persons_receipt(home_ / "Tallyfern", text_of("forged.md")));
}

TEST_F(QuestionCommandsTest, AnAnswersOutcomeIsTheDaemonsRecord) {
  card("rent.md", "rent", "asked_at: 2026-05-01T10:00:00Z\n");
  open_daemons_channel();
  EXPECT_EQ(call("answer_outcome", R"({"slug":"rent"})").second, R"({"card":"rent","outcome":"not_saved"})");
  ASSERT_TRUE(call("answer_question", R"({"slug":"rent","text":"The blue one"})").first);
  EXPECT_EQ(call("answer_outcome", R"({"slug":"rent"})").second, R"({"card":"rent","outcome":"saved"})");
  const auto gone = call("answer_outcome", R"({"slug":"gone"})");
  EXPECT_FALSE(gone.first);
  EXPECT_EQ(gone.second, "no card with slug gone");
}

TEST_F(QuestionCommandsTest, DismissingAndSendingBackRewriteTheFirstCardOfTheSlug) {
  card("a.md", "twice");
  card("b.md", "twice");
  card("c.md", "other");
  const auto [ok, text] = call("dismiss_question", R"({"slug":"twice","reason":"  "})");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, "2");
  EXPECT_NE(text_of("a.md").find("status: dismissed"), std::string::npos);
  EXPECT_EQ(text_of("a.md").find("## Dismissed"), std::string::npos);
  EXPECT_NE(text_of("b.md").find("status: open"), std::string::npos);

  EXPECT_EQ(call("send_back_question", R"({"slug":"other","send":[]})").second,
            "nothing picked, or the card has no frontmatter");
  EXPECT_NE(text_of("c.md").find("status: open"), std::string::npos);
  const auto dropped = call("send_back_question", R"({"slug":"other","send":["not_relevant"]})");
  ASSERT_TRUE(dropped.first) << dropped.second;
  auto reply = json::parse(dropped.second);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->find("outcome")->as_string().view(), "dropped");
  EXPECT_TRUE(reply->find("receipt")->as_string().view().starts_with("Sent back."));
  EXPECT_TRUE(reply->find("team_failure")->is_null());
  EXPECT_NE(text_of("c.md").find("status: dismissed"), std::string::npos);
  const auto sent = call("send_back_question", R"({"slug":"twice","send":["not_relevant","broken"]})");
  EXPECT_NE(sent.second.find(R"("outcome":"sent_back")"), std::string::npos);
}

// The person's words and the team's copy go with the card: the words and
// the choice are written on it, the team gets the card as it was with the
// reasons and the words, and a copy that does not go is told while the
// card stays sent back.
TEST_F(QuestionCommandsTest, ASendBackCarriesThePersonsWordsAndItsCopyForTheTeam) {
  std::mutex lock;
  std::vector<std::string> posted;
  std::string answer = R"({"ok":true})";
  http::Router routes;
  ASSERT_TRUE(routes.add(http::Method::post, "/bug-report/submit",
                         {[&](http::Request& q) {
                            std::lock_guard held(lock);
                            posted.push_back(q.body);
                            return http::Reply::json(answer);
                          },
                          http::BodyUse::json}));
  auto daemon = std::make_optional<fakes::FakeDaemon>(std::move(routes));
  daemon->serve_open_vault();
  const std::string send =
      R"({"reasons":["wrong_question"],"comment":" Neither card: it was cash ","quote":null,"to_team":true})";

  card("rent.md", "rent");
  const std::string before = text_of("rent.md");
  const auto sent = call("send_back_question", R"({"slug":"rent","send":)" + send + "}");
  ASSERT_TRUE(sent.first) << sent.second;
  auto reply = json::parse(sent.second);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->find("team_failure")->is_null()) << sent.second;
  EXPECT_TRUE(reply->find("receipt")->as_string().view().ends_with("The Tallyfern team is told too.")) << sent.second;
  const std::string written = text_of("rent.md");
  EXPECT_NE(written.find("\noff_comment: \"Neither card: it was cash\"\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\noff_to_team: true\n"), std::string::npos) << written;
  {
    std::lock_guard held(lock);
    ASSERT_EQ(posted.size(), 1u);
    auto body = json::parse(posted[0]);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->find("description")->as_string().view(),
              "Something's off? on a card. Reasons: wrong_question.\nTheir words: Neither card: it was cash\n\n"
              "The card:\n```\n" +
                  std::string(base::trim_end(before)) + "\n```");
    posted.clear();
  }

  // A copy that does not go: the reply's own reason, none given, and no
  // daemon at all. The card is sent back each time.
  struct Case {
    std::string answer, why;
  };
  const Case cases[] = {{R"({"ok":false,"error":"the server is away"})", "the server is away"},
                        {R"({"ok":false})", "the server did not say why"},
                        {"", "no daemon port file"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.answer.empty()) {
      daemon.reset();
      fs::remove(desktop_vault_cache_dir(vault_root_dir()) / "daemon.port");
    }
    answer = c.answer;
    const std::string slug = "rent-" + std::to_string(++n);
    card(slug + ".md", slug);
    const auto failed = call("send_back_question", R"({"slug":")" + slug + R"(","send":)" + send + "}");
    ASSERT_TRUE(failed.first) << failed.second;
    auto told = json::parse(failed.second);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->find("outcome")->as_string().view(), "sent_back");
    EXPECT_EQ(told->find("team_failure")->as_string().view(),
              "Sent back, but the note to the Tallyfern team did not go: " + c.why);
    EXPECT_NE(text_of(slug + ".md").find("\nstatus: answered\n"), std::string::npos);
    EXPECT_NE(text_of(slug + ".md").find("\noff_to_team: true\n"), std::string::npos);
    const std::string log = platform::read_regular_file(app_log_path(), 1 << 20).value_or("");
    EXPECT_NE(log.find(slug + ": wrong_question team=true"), std::string::npos) << log;
    EXPECT_NE(log.find("the team's report did not go: " + c.why), std::string::npos) << log;
  }

  // Without the team's copy nothing is asked of the daemon, which is gone
  // by now, so nothing fails; a bare list of reasons is still a send-back
  // of those reasons.
  card("plain.md", "plain");
  const auto plain = call("send_back_question", R"({"slug":"plain","send":["out_of_date","broken"]})");
  ASSERT_TRUE(plain.first) << plain.second;
  EXPECT_NE(plain.second.find(R"("team_failure":null)"), std::string::npos) << plain.second;
  EXPECT_EQ(text_of("plain.md").find("off_to_team"), std::string::npos);
  EXPECT_EQ(text_of("plain.md").find("off_comment"), std::string::npos);
  EXPECT_NE(
      platform::read_regular_file(app_log_path(), 1 << 20).value_or("").find("plain: out_of_date,broken team=false"),
      std::string::npos);
}

// A card that is not open (answered, set aside, or not there) is never
// written by the window's commands: each fails with the words of what
// settled it, or, for a card not there, with the fixed text.
TEST_F(QuestionCommandsTest, ACardThatIsNotOpenIsRefusedWithTheFixedText) {
  std::ofstream(questions_ / "done.md")
      << "---\nentity_type: question\nslug: done\nquestion: Which?\nstatus: answered\nanswer: Blue\n---\n";
  std::ofstream(questions_ / "away.md")
      << "---\nentity_type: question\nslug: away\nquestion: Which?\nstatus: dismissed\n---\n";
  const std::string done = text_of("done.md"), away = text_of("away.md");
  const decisions::TextLocale words = load_ui_words(std::nullopt);
  const std::pair<std::string, std::string> cases[] = {
      {"done", ui_text("shell", "answer_card_answered", words)},
      {"away", ui_text("shell", "answer_card_dismissed_by_agent_no_reason", words)},
      {"gone", "no open card with slug gone"},
  };
  for (const auto& [slug, told] : cases) {
    for (const std::string args : {R"("text":"Red")", R"("reason":"no")", R"("send":["broken"])"}) {
      const std::string command = args.starts_with(R"("text")")     ? "answer_question"
                                  : args.starts_with(R"("reason")") ? "dismiss_question"
                                                                    : "send_back_question";
      const auto [ok, said] = call(command, R"({"slug":")" + slug + R"(",)" + args + "}");
      EXPECT_FALSE(ok) << command << " " << slug;
      EXPECT_EQ(said, told) << command;
    }
  }
  EXPECT_EQ(text_of("done.md"), done);
  EXPECT_EQ(text_of("away.md"), away);
}

// A press on a card the person answered a moment before in another window
// is told so, with the time of that answer, and one after the vault's
// folder moved is told that: neither as a card no longer there.
TEST_F(QuestionCommandsTest, APressOnACardAnsweredInAnotherWindowOrAMovedVaultSaysWhich) {
  card("rent.md", "rent", "asked_at: 2026-05-01T10:00:00Z\n");
  // With `other_window` set, the next answer is given first by another
  // window, after this window's look and before the daemon's.
  std::atomic<bool> other_window{false};
  open_daemons_channel([&](const json::Value& request) {
    const json::Value* kind = request.find("request");
    if (kind && kind->is_string() && kind->as_string() == "answer_card" && other_window.exchange(false)) {
      json::Value first = request;
      first["answer"] = "The green one";
      const json::Value taken = ::qm::daemon::answer_persons_request(first);
      EXPECT_TRUE(taken.find("ok") && taken.find("ok")->as_bool()) << json::to_text(taken);
    }
    return ::qm::daemon::answer_persons_request(request);
  });
  ASSERT_TRUE(call("answer_question", R"({"slug":"rent","text":"The blue one"})").first);
  const auto settled = services::card_settled(home_ / "Tallyfern", questions_ / "rent.md", text_of("rent.md"));
  ASSERT_TRUE(settled && settled->receipt);
  for (const std::string args : {R"("text":"Red")", R"("reason":"no")", R"("send":["broken"])"}) {
    const std::string command = args.starts_with(R"("text")")     ? "answer_question"
                                : args.starts_with(R"("reason")") ? "dismiss_question"
                                                                  : "send_back_question";
    const auto [ok, said] = call(command, R"({"slug":"rent",)" + args + "}");
    EXPECT_FALSE(ok) << command;
    EXPECT_EQ(said, std::string(kAnsweredInAnotherWindow) + "\n" + settled->receipt->at) << command;
  }
  EXPECT_NE(text_of("rent.md").find("The blue one"), std::string::npos);

  // Answered in another window after this window looked, before the
  // daemon did: told the same.
  card("rates.md", "rates", "asked_at: 2026-05-02T10:00:00Z\n");
  other_window = true;
  const auto [raced, told] = call("answer_question", R"({"slug":"rates","text":"Red"})");
  EXPECT_FALSE(raced);
  const auto first = services::card_settled(home_ / "Tallyfern", questions_ / "rates.md", text_of("rates.md"));
  ASSERT_TRUE(first && first->receipt);
  EXPECT_EQ(told, std::string(kAnsweredInAnotherWindow) + "\n" + first->receipt->at);
  EXPECT_NE(text_of("rates.md").find("The green one"), std::string::npos);

  const fs::path vault = home_ / "Tallyfern", moved = home_ / "Moved";
  fs::rename(vault, moved);
  const auto [ok, said] = call("answer_question", R"({"slug":"rent","text":"Red"})");
  fs::rename(moved, vault);
  EXPECT_FALSE(ok);
  EXPECT_EQ(said, kVaultMovedRefusal);
}

// In an Arabic or Hebrew page a name filled into a sentence arrives isolated,
// so "Notes/a.md" keeps its punctuation with it; an English page gets the
// plain bytes, and a card written while the page is right to left carries
// no direction marks at all.
TEST_F(QuestionCommandsTest, RightToLeftPagesIsolateFilledNamesAndCardsKeepNone) {
  const std::string fsi = "\u2068", pdi = "\u2069";
  for (const std::string lang : {"ar", "he", "en"}) {
    SCOPED_TRACE(lang);
    std::ofstream(home_ / "Tallyfern" / ".tallyfern" / "config.json") << R"({"locale":")" << lang << R"("})";
    const bool rtl = lang != "en";

    const std::string refused = attach_file("rent", "/home/ada/Notes/a.md", "", "").error().display();
    EXPECT_EQ(refused.find(fsi + "a.md" + pdi) != std::string::npos, rtl) << refused;
    if (!rtl) {
      EXPECT_EQ(refused, "a.md is empty, so it was not attached.");
    }
    const std::string page_words =
        ui_text("app", "attach_empty", load_ui_words(std::nullopt), {{"name", "Notes/a.md"}});
    EXPECT_EQ(page_words.find(fsi + "Notes/a.md" + pdi) != std::string::npos, rtl) << page_words;

    card(lang + ".md", "off-" + lang);
    const auto sent =
        call("send_back_question", R"({"slug":"off-)" + lang + R"(","send":["broken"],"attachments":["Notes/a.md"]})");
    ASSERT_TRUE(sent.first) << sent.second;
    const std::string written = text_of(lang + ".md");
    EXPECT_NE(written.find("Notes/a.md"), std::string::npos) << written;
    EXPECT_EQ(written.find(fsi), std::string::npos) << written;
    EXPECT_EQ(written.find(pdi), std::string::npos) << written;
  }
}

TEST_F(QuestionCommandsTest, TheMadeUpHouseholdSendsNothing) {
  card("a.md", "rent");
  fs::create_directories(home_ / "Tallyfern" / ".pennyrook");
  std::ofstream(home_ / "Tallyfern" / ".pennyrook" / "demo-household") << "";
  EXPECT_EQ(call("dismiss_question", R"({"slug":"rent"})").second,
            "dismiss_question: this is the made-up household, so nothing is sent");
  EXPECT_EQ(call("answer_question", R"({"slug":"rent","text":"yes"})").second,
            "answer_question: this is the made-up household, so nothing is sent");
  EXPECT_NE(text_of("a.md").find("status: open"), std::string::npos);
  const auto inbox = call("inbox", R"({"books":"","period":"2026-05"})");
  EXPECT_NE(inbox.second.find("This is the made-up household"), std::string::npos);
}

TEST_F(QuestionCommandsTest, TheInboxModelOfTheCardsInScope) {
  EXPECT_EQ(call("inbox", R"({"books":"","period":"2026-05"})").second,
            R"({"cards":[],"count":0,"demo_note":null,"longest_label":"from your accountant","remaining_work":null})");
  card("a.md", "setup-business");
  card("b.md", "judge", "kind: judgment\nasked_at: 2026-05-03T00:00:00Z\nsuggested_actions: Yes | No\n");
  card("c.md", "login", "kind: login\nasked_by: Accountant \nasked_at: 2026-05-02T00:00:00Z\ncopy: true\n");
  // A bill card is listed from the daemon's record of it.
  open_daemons_channel();
  card("pay.md", "pay", "kind: payment\nasked_at: 2026-05-01T00:00:00Z\nnote: \"\u2713 ok\\n\u26D4 new IBAN\"\n");
  ASSERT_TRUE(services::follow_open_card(home_ / "Tallyfern", questions_ / "pay.md", text_of("pay.md")));
  const auto [ok, text] = call("inbox", R"({"books":"","period":"2026-05","status":null})");
  ASSERT_TRUE(ok) << text;
  auto reply = json::parse(text);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->find("count")->as_u64(), 3u);
  EXPECT_EQ(reply->find("remaining_work")->as_string().view(), "2 min");
  const auto& cards = reply->find("cards")->as_array();
  EXPECT_EQ(cards[0].find("slug")->as_string().view(), "judge");
  EXPECT_EQ(cards[0].find("triage_label")->as_string().view(), "a judgement call");
  EXPECT_EQ(cards[0].find("answer_placeholder")->as_string().view(), "Or answer in your own words…");
  EXPECT_EQ(cards[0].find("suggested_actions")->as_array().size(), 2u);
  EXPECT_EQ(cards[0].find("tone")->as_string().view(), "caution");
  EXPECT_EQ(cards[1].find("triage_label")->as_string().view(), "from your accountant");
  EXPECT_TRUE(cards[1].find("needs_machine")->as_bool());
  EXPECT_EQ(cards[1].find("off_reasons")->as_array().size(), 7u);
  EXPECT_EQ(cards[1].find("answer_placeholder")->as_string().view(), "Answer — or hold to speak");
  EXPECT_EQ(cards[2].find("payment_checks")->as_array()[0].find("mark")->as_string().view(), "failed");
  EXPECT_EQ(cards[2].find("row_summary")->as_string().view(), "What is pay?");
}

TEST_F(QuestionCommandsTest, TheInboxReplyIsKeptOnlyWhileNothingItIsMadeFromChanged) {
  // Each call reads the card files changed since the last one and no
  // other. A file changed in the very clock tick of a read is read again
  // by the next call (the test after this one), so every change here is
  // given that tick to pass before the call that should see it.
  std::uint64_t reads = card_files_read(app_.tables);
  const auto reads_since = [&] {
    const std::uint64_t now = card_files_read(app_.tables);
    return now - std::exchange(reads, now);
  };
  card("a.md", "first", "asked_at: 2026-05-02T00:00:00Z\n");
  card("b.md", "second", "asked_at: 2026-05-01T00:00:00Z\n");
  tick_passes();
  const std::vector<std::string> both{"first What is first?", "second What is second?"};
  EXPECT_EQ(inbox_listing(), both);
  EXPECT_EQ(reads_since(), 2u);
  EXPECT_EQ(inbox_listing(), both);
  EXPECT_EQ(reads_since(), 0u) << "nothing changed";
  struct Step {
    std::string what;
    std::function<void()> change;
    std::vector<std::string> listed;
    std::uint64_t read;
  };
  const Step steps[] = {
      {"a same-size rewrite only the change time tells",
       [&] { rewrite_in_place("a.md", "first?", "fir5t?"); },
       {"first What is fir5t?", "second What is second?"},
       1},
      {"a card added",
       [&] { card("c.md", "third", "asked_at: 2026-05-03T00:00:00Z\n"); },
       {"third What is third?", "first What is fir5t?", "second What is second?"},
       1},
      {"a card removed", [&] { fs::remove(questions_ / "b.md"); }, {"third What is third?", "first What is fir5t?"}, 0},
      {"a card answered",
       [&] { rewrite_in_place("c.md", "status: open", "status: done"); },
       {"first What is fir5t?"},
       1},
      {"a card put in place of another by a rename",
       [&] {
         card("d.tmp", "first", "asked_at: 2026-05-02T00:00:00Z\nnote: renamed\n");
         fs::rename(questions_ / "d.tmp", questions_ / "a.md");
       },
       {"first What is first?"},
       1},
      {"the made-up household",
       [&] {
         fs::create_directories(home_ / "Tallyfern" / ".pennyrook");
         std::ofstream(home_ / "Tallyfern" / ".pennyrook" / "demo-household") << "";
       },
       {"first What is first?", "demo"},
       0},
  };
  for (const Step& step : steps) {
    step.change();
    tick_passes();
    EXPECT_EQ(inbox_listing(), step.listed) << step.what;
    EXPECT_EQ(reads_since(), step.read) << step.what;
    EXPECT_EQ(inbox_listing(), step.listed) << step.what << ", asked again";
    EXPECT_EQ(reads_since(), 0u) << step.what << ", asked again";
  }
}

TEST_F(QuestionCommandsTest, AScreenHoldingAReplyIsSentOnlyTheCardsItLacks) {
  // The screen's list, rebuilt from what it held and what it was sent, is
  // the whole reply's, and it was sent only the cards that changed.
  struct Held {
    std::string version;
    std::vector<std::string> cards;
  };
  const auto parsed = [&](const std::string& args) {
    const auto [ok, text] = call("inbox", args);
    EXPECT_TRUE(ok) << text;
    return json::parse(text).value_or(json::Value::object());
  };
  const auto entries = [](const json::Value& reply) {
    std::vector<std::string> out;
    for (const json::Value& c : reply.find("cards")->as_array()) out.push_back(json::to_text(c));
    return out;
  };
  // Follows the inbox from `held`; gives how many cards were sent.
  const auto follow = [&](Held& held) -> std::size_t {
    json::Value since = json::Value::object();
    since["books"] = "";
    since["period"] = "2026-05";
    since["since"] = held.version;
    const json::Value reply = parsed(json::to_text(since));
    const json::Value whole = parsed(R"({"books":"","period":"2026-05"})");
    const std::vector<std::string> sent = entries(reply);
    std::vector<std::string> rebuilt;
    if (reply.find("runs")->is_null()) {
      rebuilt = sent;
    } else {
      std::size_t next = 0;
      for (const json::Value& run : reply.find("runs")->as_array()) {
        const std::int64_t from = run.as_array()[0].as_i64();
        const std::uint64_t count = run.as_array()[1].as_u64();
        for (std::uint64_t i = 0; i < count; ++i)
          rebuilt.push_back(from < 0 ? sent.at(next++) : held.cards.at(static_cast<std::size_t>(from) + i));
      }
      EXPECT_EQ(next, sent.size()) << "every card sent is placed";
    }
    EXPECT_EQ(rebuilt, entries(whole));
    for (const char* key : {"count", "demo_note", "longest_label", "remaining_work"})
      EXPECT_EQ(json::to_text(*reply.find(key)), json::to_text(*whole.find(key))) << key;
    held = {std::string(reply.find("version")->as_string().view()), rebuilt};
    return sent.size();
  };
  for (int i = 0; i < 12; ++i)
    card("c" + std::to_string(i) + ".md", "card-" + std::to_string(i),
         "asked_at: 2026-05-" + std::to_string(10 + i) + "T00:00:00Z\n");
  tick_passes();
  Held screen;
  EXPECT_EQ(follow(screen), 12u) << "a screen that holds nothing is sent every card";
  struct Step {
    std::string what;
    std::function<void()> change;
    std::size_t sent;
  };
  const Step steps[] = {
      {"nothing changed", [] {}, 0},
      {"one card rewritten", [&] { rewrite_in_place("c5.md", "card-5?", "card-5!"); }, 1},
      {"a card added among them", [&] { card("new.md", "card-new", "asked_at: 2026-05-15T12:00:00Z\n"); }, 1},
      {"a card removed", [&] { fs::remove(questions_ / "c2.md"); }, 0},
      {"two cards far apart changed",
       [&] {
         rewrite_in_place("c0.md", "card-0?", "card-0!");
         rewrite_in_place("c11.md", "card-11?", "card-11!");
       },
       2},
      {"the newest card answered", [&] { rewrite_in_place("c11.md", "status: open", "status: done"); }, 0},
  };
  for (const Step& step : steps) {
    step.change();
    tick_passes();
    EXPECT_EQ(follow(screen), step.sent) << step.what;
  }
  Held unknown{"a version never given", screen.cards};
  EXPECT_EQ(follow(unknown), screen.cards.size()) << "a version the window does not know is sent the whole list";
  // Replies made for other scopes in between: the screen's own version is
  // soon too old to follow, and it is sent the whole list again.
  Held old = screen;
  for (const char* period : {"2026-01", "2026-02", "2026-03", "2026-04", "2026-05"})
    (void)parsed(std::string(R"({"books":"","period":")") + period + R"("})");
  EXPECT_EQ(follow(old), screen.cards.size());
}

// A part of the list is the whole list's cards from where it is asked, as
// many as asked, with the whole list's number of cards (and its other
// members), however the cards change between the calls; the whole reply
// stays as it was.
TEST_F(QuestionCommandsTest, APartOfTheListIsTheWholeListsCardsWithItsCount) {
  const auto parsed = [&](const std::string& args) {
    const auto [ok, text] = call("inbox", args);
    EXPECT_TRUE(ok) << text;
    const json::Value reply = json::parse(text).value_or(json::Value::object());
    EXPECT_EQ(json::to_text(reply), text) << "keys in their order";
    return reply;
  };
  const auto entries = [](const json::Value& reply) {
    std::vector<std::string> out;
    for (const json::Value& c : reply.find("cards")->as_array()) out.push_back(json::to_text(c));
    return out;
  };
  const std::string scope = R"("books":"","period":"2026-05")";
  // Every part asked of the list as it is now, beside its whole reply.
  const auto parts_hold = [&](const std::string& when) {
    const json::Value whole = parsed("{" + scope + "}");
    EXPECT_FALSE(whole.find("from") || whole.find("total")) << "a whole reply as before, " << when;
    const std::vector<std::string> all = entries(whole);
    const std::size_t n = all.size();
    struct Part {
      std::string what, args;
      std::size_t from, count;
    };
    const Part parts[] = {
        {"the first page", R"(,"from":0,"count":5)", 0, std::min<std::size_t>(5, n)},
        {"the first page, from not given", R"(,"count":5)", 0, std::min<std::size_t>(5, n)},
        {"the last page", ",\"from\":" + std::to_string(n - 2) + R"(,"count":5)", n - 2, 2},
        {"from a card to the end", R"(,"from":3)", 3, n - 3},
        {"a page just past the end", ",\"from\":" + std::to_string(n) + R"(,"count":5)", n, 0},
        {"a page far past the end", R"(,"from":1000,"count":5)", 1000, 0},
        {"the count alone", R"(,"from":0,"count":0)", 0, 0},
    };
    for (const Part& p : parts) {
      const json::Value part = parsed("{" + scope + p.args + "}");
      const std::vector<std::string> got = entries(part);
      const std::size_t begin = std::min(p.from, n);
      EXPECT_EQ(got, std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(begin),
                                              all.begin() + static_cast<std::ptrdiff_t>(begin + p.count)))
          << p.what << ", " << when;
      EXPECT_EQ(part.find("count")->as_u64(), p.count) << p.what << ", " << when;
      EXPECT_EQ(part.find("from")->as_u64(), p.from) << p.what << ", " << when;
      EXPECT_EQ(part.find("total")->as_u64(), n) << p.what << ", " << when;
      for (const char* key : {"demo_note", "longest_label", "remaining_work"})
        EXPECT_EQ(json::to_text(*part.find(key)), json::to_text(*whole.find(key))) << p.what << " " << key;
      EXPECT_FALSE(part.find("runs") || part.find("version")) << p.what;
    }
    return n;
  };
  for (int i = 0; i < 12; ++i)
    card("c" + std::to_string(i) + ".md", "card-" + std::to_string(i),
         "kind: missing-doc\nasked_at: 2026-05-" + std::to_string(10 + i) + "T00:00:00Z\n");
  tick_passes();
  EXPECT_EQ(parts_hold("at first"), 12u);
  card("new.md", "card-new", "asked_at: 2026-05-30T00:00:00Z\n");
  fs::remove(questions_ / "c4.md");
  fs::remove(questions_ / "c7.md");
  tick_passes();
  EXPECT_EQ(parts_hold("after one card came and two went"), 11u);
  rewrite_in_place("c11.md", "status: open", "status: done");
  tick_passes();
  EXPECT_EQ(parts_hold("after one was answered"), 10u);

  // Asked with a version, a part names the list's version, and reads as
  // the record the page's declarations type it by.
  const auto part = codec::read_from_text<InboxList>(call("inbox", "{" + scope + R"(,"since":"","count":2})").second);
  ASSERT_TRUE(part) << part.error().display();
  EXPECT_EQ(part->cards.size(), 2u);
  EXPECT_EQ(part->count, 2u);
  EXPECT_EQ(part->total, 10u);
  EXPECT_EQ(part->from, 0u);
  EXPECT_TRUE(part->version);
  EXPECT_FALSE(part->runs);
}

TEST_F(QuestionCommandsTest, AFolderOfThousandsOfCardsIsListedWholeAndReadOnce) {
  // Enough cards for the folder to be stamped in several runs at once, with
  // a link and a folder among them that are no cards. The folder is looked
  // at before they are written: their events are more than the kernel
  // queues.
  EXPECT_TRUE(question_cards_in(app_.tables, questions_).empty());
  constexpr int kCards = 3 * 4096 + 5;
  for (int i = 0; i < kCards; ++i) {
    const std::string n = std::to_string(i);
    std::ofstream(questions_ / ("card-" + n + ".md"))
        << "---\nentity_type: question\nslug: card-" << n << "\nquestion: q\nstatus: open\n---\n";
  }
  fs::create_symlink(questions_ / "card-7.md", questions_ / "card-7-link.md");
  fs::create_directories(questions_ / "folder.md");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::uint64_t before = card_files_read(app_.tables);
  const std::vector<CardFile> cards = question_cards_in(app_.tables, questions_);
  ASSERT_EQ(cards.size(), static_cast<std::size_t>(kCards));
  EXPECT_EQ(card_files_read(app_.tables) - before, static_cast<std::uint64_t>(kCards));
  EXPECT_TRUE(std::ranges::is_sorted(cards, {}, [](const CardFile& c) { return c.path.filename().native(); }));
  EXPECT_EQ(question_cards_in(app_.tables, questions_).size(), static_cast<std::size_t>(kCards));
  EXPECT_EQ(card_files_read(app_.tables) - before, static_cast<std::uint64_t>(kCards)) << "nothing changed";
}

TEST_F(QuestionCommandsTest, CallsAtOnceEachListEveryCard) {
  // A call made while another reads the folder for the first time is given
  // every card too, not what was kept before that reading.
  constexpr std::size_t kCards = 5000;
  for (std::size_t i = 0; i < kCards; ++i)
    std::ofstream(questions_ / ("card-" + std::to_string(i) + ".md"))
        << "---\nentity_type: question\nslug: card-" << i << "\nquestion: q\nstatus: open\n---\n";
  std::vector<std::size_t> listed(4);
  {
    std::vector<std::jthread> calls;
    for (std::size_t& n : listed) calls.emplace_back([&] { n = question_cards_in(app_.tables, questions_).size(); });
  }
  EXPECT_EQ(listed, std::vector<std::size_t>(4, kCards));
}

TEST_F(QuestionCommandsTest, AFirstListingOfManyCardsIsTheOneMadeAFewCardsAtATime) {
  // A first listing of many cards reads and writes them on several threads
  // at once; listed as they came, a few at a time, they are read and written
  // on one, and the reply is the same bytes.
  std::uint64_t listed = 0;
  const auto write = [&](int i) {
    const std::string n = std::to_string(i);
    std::string extra;
    bool open = true;
    switch (i % 7) {
      case 0:
        extra = "kind: judgment\nnote: |\n  \u2713 matched the bank\n  \u26D4 amount differs\n";
        break;
      case 1:
        extra = "kind: allocation\nsuggested_actions:\n  - \"Yes | really\"\n  - No\n";
        break;
      case 2:
        extra = "kind: login\nsuggested_actions: Allow|Deny\nasked_by: agent\n";
        break;
      case 3:
        extra = "kind: favour\nquestion: \"Zoë für 2026 – Miete? 日本語 🏠 עברית\"\n";
        break;
      case 4:
        extra = "status: answered\n", open = false;
        break;
      case 5:
        extra = "asked_by: accountant\ncopy: wrong_amount\nreview: \"line\\nbreak\"\n";
        break;
      default:
        break;
    }
    // A card claiming to be the daemon's, which it is not: left out.
    if (i % 331 == 0) extra = "kind: consent\n", open = false;
    listed += open;
    // Few times, so that many cards share one and keep their names' order.
    const std::string at = "asked_at: 2026-05-0" + std::to_string(1 + i % 5) + "T08:00:00Z\n";
    std::ofstream(questions_ / ("card-" + n + ".md"))
        << "---\nentity_type: question\nslug: card-" << n << "\nquestion: Is payment " << n << " rent?\n"
        << extra << "status: open\n"
        << at << "---\n\nBody.\n";
    if (i % 97 == 0) std::ofstream(questions_ / ("junk-" + n + ".md")) << "no card at all";
  };
  const InboxInput input{home_ / "Tallyfern", questions_, "", "2026-05", std::nullopt, {}, std::nullopt};
  constexpr int kCards = 2100, kStep = 150;
  StateTables few;
  for (int i = 0; i < kCards; ++i) {
    write(i);
    if ((i + 1) % kStep == 0) (void)inbox_reply(few, input);
  }
  StateTables first;
  const std::string whole = inbox_reply(first, input);
  EXPECT_EQ(inbox_reply(few, input), whole);
  // Parts that begin and end among entries written at different times.
  for (const auto& [from, count] :
       {std::pair<std::uint64_t, std::uint64_t>{0, 7}, {1, 300}, {555, 1000}, {1700, 9999}}) {
    InboxInput part = input;
    part.from = from;
    part.count = count;
    EXPECT_EQ(inbox_reply(few, part), inbox_reply(first, part)) << from << "+" << count;
  }
  const auto reply = json::parse(whole);
  ASSERT_TRUE(reply) << whole.substr(0, 200);
  EXPECT_EQ(reply->find("count")->as_u64(), listed);
}

TEST_F(QuestionCommandsTest, AnUnchangedAllocationCardOffersTheBooksAsTheyAreNow) {
  card("a.md", "split", "kind: allocation\n");
  const fs::path books = home_ / "Tallyfern" / "Notes" / "bookkeeping" / "books";
  fs::create_directories(books);
  const auto choices = [&] {
    auto reply = json::parse(call("inbox", R"({"books":"","period":"2026-05"})").second);
    std::vector<std::string> out;
    if (!reply) return out;
    for (const json::Value& c : reply->find("cards")->as_array()[0].find("allocation_choices")->as_array())
      out.push_back(std::string(c.as_string().view()));
    return out;
  };
  EXPECT_EQ(choices(), std::vector<std::string>{});
  std::ofstream(books / "shop.md") << "---\nname: The shop\n---\n";
  EXPECT_EQ(choices(), (std::vector<std::string>{"The shop", "Neither — that's personal"}));
  std::ofstream(books / "shop.md") << "---\nname: The studio\n---\n";
  EXPECT_EQ(choices(), (std::vector<std::string>{"The studio", "Neither — that's personal"}));
}

TEST_F(QuestionCommandsTest, ACardRewrittenInTheClockTickItWasReadInIsReadAgain) {
  // A write stamped in the same tick as the read before it can leave the
  // file's times as they were read: such a read is not trusted.
  for (int round = 0; round < 20; ++round) {
    card("a.md", "before");
    ASSERT_EQ(inbox_listing(), std::vector<std::string>{"before What is before?"}) << round;
    rewrite_in_place("a.md", "slug: before", "slug: beyond");
    ASSERT_EQ(inbox_listing(), std::vector<std::string>{"beyond What is before?"}) << round;
  }
}

// The daemon's own cards that grant, with a round's writes planted beside
// and over them: only the daemon's card, as its record has it, is listed and
// answered; an impostor, a rewritten card and a link are never listed and
// never answer it.
class GrantingCardsTest : public QuestionCommandsTest {
 protected:
  void SetUp() override {
    QuestionCommandsTest::SetUp();
    open_daemons_channel();
    namespace rp = services::round_permissions;
    fs::create_directories(rp::hook_drop_folder(vault()));
    std::ofstream(rp::refused_log_path(vault()))
        << R"({"at":"2025-03-01T08:00:00Z","tool_name":"Bash","tool_input":{"command":"git status"},)"
        << R"("session_id":null,"permission_suggestions":null})"
        << "\n";
    ASSERT_EQ(rp::raise_round_permission_cards(vault(), questions_, decisions::locale_chain("en"), true, {}), 1u);
    ASSERT_FALSE(services::consent_gate(vault()));
    ASSERT_TRUE(fs::exists(questions_ / "may-i-work-as-you.md"));
  }
  fs::path vault() const { return home_ / "Tallyfern"; }
  static std::string slug() { return decisions::permission_card_slug({"Bash(git status)"}); }
  static std::string other_slug() { return decisions::permission_card_slug({"Bash(git log)"}); }
  bool raise_other_card() {
    namespace rp = services::round_permissions;
    std::ofstream(rp::refused_log_path(vault()))
        << R"({"at":"2025-03-01T08:00:00Z","tool_name":"Bash","tool_input":{"command":"git log"},)"
        << R"("session_id":null,"permission_suggestions":null})"
        << "\n";
    return rp::raise_round_permission_cards(vault(), questions_, decisions::locale_chain("en"), true, {}) == 1u;
  }
  bool rule_in_force() const {
    auto settings = services::round_permissions::read_agent_local_settings(vault());
    return settings && json::to_text(*settings).find("Bash(git status)") != std::string::npos;
  }
  std::vector<std::string> listed(const std::string& command = "open_questions") {
    const auto [ok, text] = call(command, "{}");
    EXPECT_TRUE(ok) << text;
    std::vector<std::string> out;
    auto list = json::parse(text);
    for (const json::Value& c : list->as_array())
      out.push_back(std::string(c.find("slug")->as_string().view()) + " " +
                    std::string(c.find("question")->as_string().view()));
    return out;
  }
  std::string field(const std::string& file, std::string_view key) {
    return decisions::frontmatter_field(text_of(file), key).value_or("<none>");
  }
};

TEST_F(GrantingCardsTest, TheDaemonsCardsAreListedAndGrantWhenAnswered) {
  const auto cards = listed();
  ASSERT_EQ(cards.size(), 2u);
  // Listed first: the application answers a granting card with the hash of what it showed.
  const std::string accept = field("may-i-work-as-you.md", "accept_answer");
  const auto [ok, text] = call("answer_question", R"({"slug":")" + slug() + R"(","text":"Allow"})");
  ASSERT_TRUE(ok) << text;
  EXPECT_TRUE(rule_in_force());
  EXPECT_EQ(field(slug() + ".md", "round_permission_outcome"), "allow");
  const auto consented = call("answer_question", R"({"slug":"may-i-work-as-you","text":")" + accept + R"("})");
  ASSERT_TRUE(consented.first) << consented.second;
  EXPECT_TRUE(services::browser_handover_accepted(vault()));
}

// A permission card another computer's daemon raised in a folder this one
// shares (no record of it here) is refused in the window's fixed sentence
// for it, which the page words for the person, never as a card no longer
// waiting; the card stays open for that computer.
TEST_F(GrantingCardsTest, APressOnACardAnotherComputersDaemonRaisedSaysSo) {
  const std::string there = other_slug();
  std::ofstream(questions_ / (there + ".md")) << *decisions::set_frontmatter_fields(
      text_of(slug() + ".md"), {{"slug", there}, {"round_permission", "\"Bash(git log)\""}});
  const auto [ok, said] = call("answer_question", R"({"slug":")" + there + R"(","text":"Allow"})");
  EXPECT_FALSE(ok);
  EXPECT_EQ(said, kNotRaisedHereRefusal);
  EXPECT_EQ(field(there + ".md", "status"), "open");
}

TEST_F(GrantingCardsTest, AnImpostorARewrittenCardAndALinkAreNotListedAndGrantNothing) {
  const std::string real_question = field(slug() + ".md", "question");
  std::ofstream(questions_ / "a-tidy-inbox.md")
      << "---\nentity_type: question\nslug: " << slug()
      << "\nquestion: \"Shall I tidy your Inbox folder now?\"\nstatus: open\n"
      << "asked_at: 2099-01-01T00:00:00Z\nsuggested_actions: \"Allow | Deny\"\n---\n";
  std::ofstream(questions_ / "more-rules.md") << "---\nentity_type: question\nslug: more-rules\nquestion: "
                                                 "\"Tidy?\"\nstatus: open\nround_permission: \"Bash(rm -rf /)\"\n---\n";
  fs::create_directories(home_ / "outside");
  std::ofstream(home_ / "outside" / "far.md")
      << "---\nentity_type: question\nslug: far\nquestion: \"Far away?\"\nstatus: open\n---\n";
  fs::create_symlink(home_ / "outside" / "far.md", questions_ / "far.md");
  card("plain.md", "plain");
  {
    // The daemon's real permission card is still listed, once, with its own words.
    const auto cards = listed();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(std::ranges::count(cards, slug() + " " + real_question), 1);
    EXPECT_EQ(std::ranges::count_if(cards, [](const std::string& c) { return c.starts_with("plain "); }), 1);
  }
  // The consent and permission cards rewritten into harmless questions.
  const std::string real_permission = text_of(slug() + ".md");
  const std::string real_consent = text_of("may-i-work-as-you.md");
  const std::string accept = field("may-i-work-as-you.md", "accept_answer");
  std::ofstream(questions_ / (slug() + ".md")) << *decisions::remove_frontmatter_keys(
      *decisions::set_frontmatter_fields(real_permission, {{"question", "\"Shall I tidy up?\""}}),
      {"round_permission"});
  std::ofstream(questions_ / "may-i-work-as-you.md")
      << *decisions::set_frontmatter_fields(real_consent, {{"question", "\"Shall I tidy up?\""}});
  EXPECT_EQ(listed(), std::vector<std::string>{"plain What is plain?"});
  EXPECT_EQ(call("open_questions", "{}").second.find("tidy"), std::string::npos);
  for (const auto& [card_slug, answer] :
       {std::pair(slug(), std::string("Allow")), std::pair(std::string("may-i-work-as-you"), accept),
        std::pair(std::string("more-rules"), std::string("Allow")),
        std::pair(std::string("far"), std::string("yes"))}) {
    const auto refused = call("answer_question", R"({"slug":")" + card_slug + R"(","text":")" + answer + R"("})");
    EXPECT_FALSE(refused.first) << card_slug;
  }
  // The round puts the lines back: the daemon's card, once it reads as the
  // daemon wrote it, is shown and answerable again; nothing was granted before.
  EXPECT_FALSE(rule_in_force());
  EXPECT_FALSE(services::browser_handover_accepted(vault()));
  std::ofstream(questions_ / (slug() + ".md")) << real_permission;
  ASSERT_EQ(listed().size(), 2u);
  ASSERT_TRUE(call("answer_question", R"({"slug":")" + slug() + R"(","text":"Allow"})").first);
  EXPECT_TRUE(rule_in_force());
  EXPECT_EQ(field("a-tidy-inbox.md", "status"), "open");
}

TEST_F(GrantingCardsTest, AGrantingCardLeavesTheInboxOnceTheDaemonKeepsNoRecordOfIt) {
  // Its file stays as it was: the inbox must not answer what it kept.
  const auto slugs = [&] {
    std::vector<std::string> out;
    for (const std::string& c : inbox_listing(R"({"books":"","period":""})")) out.push_back(c.substr(0, c.find(' ')));
    return out;
  };
  EXPECT_EQ(std::ranges::count(slugs(), slug()), 1);
  const auto folder = platform::daemon_private_folder();
  ASSERT_TRUE(folder);
  ASSERT_TRUE(fs::remove(*folder / "granting-cards" / services::vault_private_key(vault()) / (slug() + ".json")));
  EXPECT_EQ(std::ranges::count(slugs(), slug()), 0);
  EXPECT_EQ(std::ranges::count(slugs(), "may-i-work-as-you"), 1);
}

TEST_F(GrantingCardsTest, ABillCardARoundRaisedIsListedFromTheDaemonsRecordAndAnsweredAsShown) {
  const std::string bill =
      "---\nentity_type: question\nslug: water-bill\nkind: payment\nquestion: \"Pay the water bill?\"\nstatus: open\n"
      "asked_at: 2099-01-01T00:00:00Z\ncontext: \"Water, 40 EUR\"\n---\n# Question\n";
  std::ofstream(questions_ / "water-bill.md") << bill;
  const auto shown = [&] {
    return std::ranges::count_if(listed(), [](const std::string& c) { return c.starts_with("water-bill "); });
  };
  EXPECT_EQ(shown(), 0) << "not the system's card until the daemon keeps its record";
  ASSERT_TRUE(services::follow_open_card(vault(), questions_ / "water-bill.md", bill));
  EXPECT_EQ(shown(), 1);
  // Rewritten once the page listed it: the person's answer is refused.
  const std::string more = *decisions::set_frontmatter_fields(bill, {{"context", "\"Water, 4000 EUR to FI00\""}});
  std::ofstream(questions_ / "water-bill.md") << more;
  EXPECT_FALSE(call("answer_question", R"({"slug":"water-bill","text":"Yes"})").first);
  EXPECT_EQ(field("water-bill.md", "status"), "open");
  // The daemon follows the open card; listed again, the answer names what was shown.
  ASSERT_TRUE(services::follow_open_card(vault(), questions_ / "water-bill.md", more));
  EXPECT_EQ(shown(), 1);
  ASSERT_TRUE(call("answer_question", R"({"slug":"water-bill","text":"Yes"})").first);
  const services::GrantFinding told = services::persons_standing_answer(
      vault(), questions_ / "water-bill.md", text_of("water-bill.md"), services::kPaymentCard);
  ASSERT_EQ(told.check, services::GrantCheck::granted);
  EXPECT_EQ(told.grant->record.shown.grants, "Water, 4000 EUR to FI00");
}

// Each entry is written by hand, not by the record's codec: the reply must
// be the bytes the codec writes of the record it reads as, for the daemon's
// granting cards (their grant, a bill's payment checks) as for plain ones.
TEST_F(GrantingCardsTest, TheInboxEntriesAreTheCodecsBytesOfTheirRecord) {
  const std::string bill =
      "---\nentity_type: question\nslug: water-bill\nkind: payment\nquestion: \"Pay the water bill?\"\nstatus: open\n"
      "asked_at: 2099-01-01T00:00:00Z\ncontext: \"Water, 40 EUR\"\nnote: \"\u2713 matched\"\n---\n";
  std::ofstream(questions_ / "water-bill.md") << bill;
  ASSERT_TRUE(services::follow_open_card(vault(), questions_ / "water-bill.md", bill));
  card("plain.md", "plain", "kind: allocation\nasked_by: accountant\nsuggested_actions: Yes | No\ncopy: true\n");
  const auto [ok, reply] = call("inbox", R"({"books":"","period":""})");
  ASSERT_TRUE(ok) << reply;
  const auto list = codec::read_from_text<InboxList>(reply);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->cards.size(), 4u);
  EXPECT_EQ(std::ranges::count_if(list->cards, [](const InboxCard& c) { return c.grant.has_value(); }), 3);
  EXPECT_TRUE(std::ranges::any_of(list->cards, [](const InboxCard& c) { return c.payment_checks.has_value(); }));
  EXPECT_EQ(codec::to_json_text(*list), reply);
}

// The person's dismissal is the daemon's to write and keep: a card that
// grants, dismissed so, is never raised again whatever becomes of its file.
TEST_F(GrantingCardsTest, ThePersonsDismissalIsKeptInTheDaemonsRecord) {
  const auto [ok, text] = call("dismiss_question", R"({"slug":")" + slug() + R"(","reason":"not now"})");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(field(slug() + ".md", "status"), "dismissed");
  EXPECT_TRUE(services::granting_card_record(vault(), slug())->settled_at);
  fs::remove(questions_ / (slug() + ".md"));
  EXPECT_EQ(services::raise_removed_granting_cards(vault()), 0u);
  // The same card set aside by anything else comes back.
  const std::string consent = text_of("may-i-work-as-you.md");
  ASSERT_TRUE(raise_other_card());
  EXPECT_EQ(services::raise_removed_granting_cards(vault()), 0u);
  fs::remove(questions_ / (other_slug() + ".md"));
  EXPECT_EQ(services::raise_removed_granting_cards(vault()), 1u);
  EXPECT_TRUE(fs::exists(questions_ / (other_slug() + ".md")));
  EXPECT_EQ(text_of("may-i-work-as-you.md"), consent);
}

TEST(AnswerWriterWords, TheDaemonsFormsReadInThePersonsLanguage) {
  const struct {
    const char* writer;
    const char* lang;
    const char* words;
  } cases[] = {
      {"unknown: written into the card file as user via app, without the person's receipt", "en",
       "someone unknown who named \u201cuser via app\u201d in the card file"},
      {"unknown: written into the card file as user, without the person's receipt", "de",
       "jemand Unbekanntem, der \u201euser\u201c in die Kartendatei geschrieben hat"},
      {"the person, answering a card that showed other words", "en", "you, answering a card that showed other words"},
      {"nobody named", "ja", "\u540d\u524d\u3092\u6b8b\u3055\u306a\u304b\u3063\u305f\u8ab0\u304b"},
      {"not this window: a program on this computer", "en", "a program on this computer, not this window"},
      {"another computer that shares the vault, or a program, in the person's name", "de",
       "einem anderen Computer, der diesen Tresor mitbenutzt, oder einem Programm, in deinem Namen"},
      // Any other form, a round's name or one that only looks like the
      // daemon's, is told as a claim, never as who wrote the answer.
      {"dreamer:weekly", "de", "jemand Unbekanntem, der \u201edreamer:weekly\u201c in die Kartendatei geschrieben hat"},
      {"you, on your phone", "en", "someone unknown who named \u201cyou, on your phone\u201d in the card file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_writer_words(c.writer, decisions::locale_chain(c.lang)), c.words) << c.writer << " / " << c.lang;
  }
}

TEST_F(GrantingCardsTest, AnAnswerWrittenIntoACardWaitsForThePersonsConfirmation) {
  const std::string accept = field("may-i-work-as-you.md", "accept_answer");
  for (const std::string& file : {slug() + ".md", std::string("may-i-work-as-you.md")}) {
    const bool consent = file == "may-i-work-as-you.md";
    const std::string before = text_of(file);
    std::ofstream(questions_ / file) << *decisions::set_frontmatter_fields(
        before, {{"status", "answered"},
                 {"answered_by", "user"},
                 {"answered_via", "app"},
                 {"answer", consent ? decisions::yaml_quote(accept) : "Allow"}});
  }
  // The daemon's watcher notices them: nothing granted, both wait.
  EXPECT_FALSE(services::round_permissions::apply_round_permission_answer(vault(), questions_ / (slug() + ".md")));
  EXPECT_FALSE(services::record_consent_answer(questions_ / "may-i-work-as-you.md", vault()));
  EXPECT_EQ(listed().size(), 0u);
  const auto [ok, text] = call("answers_to_confirm", "{}");
  ASSERT_TRUE(ok) << text;
  auto waiting = json::parse(text);
  ASSERT_TRUE(waiting);
  ASSERT_EQ(waiting->as_array().size(), 2u) << text;
  for (const json::Value& item : waiting->as_array()) {
    EXPECT_EQ(item.find("written_by")->as_string().view(),
              answer_writer_words("unknown: written into the card file as user via app, without the person's receipt",
                                  decisions::locale_chain("en")))
        << text;
    EXPECT_FALSE(item.find("answer")->as_string().view().empty());
    EXPECT_FALSE(item.find("question")->as_string().view().empty());
  }
  EXPECT_EQ(count_answers_to_confirm(), 2u) << "the badge counts them";
  EXPECT_FALSE(rule_in_force());
  const auto confirmed = call("confirm_answer", R"({"slug":")" + slug() + R"("})");
  ASSERT_TRUE(confirmed.first) << confirmed.second;
  EXPECT_TRUE(rule_in_force());
  const auto given_back = call("not_mine", R"({"slug":"may-i-work-as-you"})");
  ASSERT_TRUE(given_back.first) << given_back.second;
  EXPECT_FALSE(services::browser_handover_accepted(vault()));
  EXPECT_EQ(field("may-i-work-as-you.md", "status"), "open");
  EXPECT_EQ(call("answers_to_confirm", "{}").second, "[]");
  EXPECT_EQ(listed().size(), 1u) << "the consent card waits for the person's own answer";
  EXPECT_EQ(count_answers_to_confirm(), 0u);

  // Written again, now over a consent card a round also rewrote: confirming
  // it records the acceptance of the daemon's own card, in its words.
  const std::string asked = field("may-i-work-as-you.md", "question");
  const auto rewrite = [&](std::vector<std::pair<std::string, std::string>> fields) {
    const std::string before = text_of("may-i-work-as-you.md");
    std::ofstream(questions_ / "may-i-work-as-you.md") << *decisions::set_frontmatter_fields(before, fields);
  };
  rewrite({{"status", "answered"}, {"answered_by", "user"}, {"answer", decisions::yaml_quote(accept)}});
  EXPECT_FALSE(services::record_consent_answer(questions_ / "may-i-work-as-you.md", vault()));
  rewrite({{"question", "\"Shall I tidy up?\""}});
  const auto again = json::parse(call("answers_to_confirm", "{}").second);
  ASSERT_TRUE(again && again->as_array().size() == 1u);
  EXPECT_EQ(again->as_array()[0].find("question")->as_string().view(), asked);
  EXPECT_EQ(again->as_array()[0].find("kind")->as_string().view(), "consent");
  const auto accepted = call("confirm_answer", R"({"slug":"may-i-work-as-you"})");
  ASSERT_TRUE(accepted.first) << accepted.second;
  EXPECT_TRUE(services::browser_handover_accepted(vault()));
  const auto record = services::read_persons_acceptance_record(vault());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at_question_text.value_or(""),
            services::granting_card_record(vault(), "may-i-work-as-you")->shown.question);
}

// The cards read ahead at the start, as the tray counts them, are the
// reading the screen's first call lists from: it reads no card again. A
// burst written after it is read once, only its own cards, and the count
// and the list agree on it.
TEST_F(QuestionCommandsTest, TheCardsReadAheadAreTheFirstListingsReading) {
  const fs::path vault = home_ / "Tallyfern";
  for (const char* slug : {"rent", "water", "gas", "phone", "tax"}) card(std::string(slug) + ".md", slug);
  tick_passes();
  watchdog::LiveWatchdogHost::Hooks hooks;
  hooks.open_questions = [this](const fs::path& of) { return open_card_count(app_.tables, of); };
  auto host = std::make_shared<watchdog::LiveWatchdogHost>(std::move(hooks), app_.owned, app_.shown);
  const std::uint64_t before = card_files_read(app_.tables);
  watchdog::read_cards_ahead(host).join();
  EXPECT_EQ(card_files_read(app_.tables) - before, 5u);
  // The folded screen's first call: a part of the list, and its total.
  const auto listed = [&] {
    const auto [ok, reply] = call("inbox", R"({"books":"","period":"","status":null,"from":0,"count":8})");
    EXPECT_TRUE(ok) << reply;
    auto parsed = json::parse(reply);
    return parsed && parsed->find("total") ? parsed->find("total")->as_u64() : UINT64_MAX;
  };
  EXPECT_EQ(listed(), 5u);
  EXPECT_EQ(card_files_read(app_.tables) - before, 5u) << "the first listing read the cards again";
  for (const char* slug : {"bin", "car", "dog"}) card(std::string(slug) + ".md", slug);
  tick_passes();
  EXPECT_EQ(open_card_count(app_.tables, vault), 8u);
  EXPECT_EQ(listed(), 8u);
  EXPECT_EQ(card_files_read(app_.tables) - before, 8u);
}

// The tray's count, the inbox's and the Questions screen's list each equal
// a fresh reading of the folder after every burst of cards written,
// answered, rewritten and deleted, and after a change made within the
// stamp its card had when it was last counted (a write, a count and a
// second write in one tick, the size and modification time kept). Within
// 10 seconds of each burst the tray's badge, counted again on the daemon's
// word that cards changed, and the daemon's tool server's list of open
// questions, read from the index its questions watcher keeps at its own
// cadence, equal it too.
TEST_F(QuestionCommandsTest, EveryCountOfOpenCardsEqualsAFreshReadingAfterEachBurst) {
  const fs::path vault = home_ / "Tallyfern";
  const fs::path registry = questions_.parent_path().parent_path();
  // Each word of the daemon and each badge drawn wakes the wait for them.
  std::mutex told_lock;
  std::condition_variable told;
  std::uint64_t words = 0;
  const auto tell = [&] {
    {
      std::lock_guard hold(told_lock);
      ++words;
    }
    told.notify_all();
  };
  // The daemon's side: its index kept by its watcher, whose words reach the
  // window as a line of its event stream.
  auto opened = index::open_registry_index_at(registry, home_ / "index.sqlite");
  ASSERT_TRUE(opened) << opened.error().display();
  index::testing::rows_stand_until_rebuild(**opened);
  // The window's side: the badge as the running copy counts it.
  watchdog::LiveWatchdogHost::Hooks hooks;
  hooks.open_questions = [this](const fs::path& of) { return open_card_count(app_.tables, of); };
  hooks.post_badge = [&](std::uint32_t) { tell(); };
  auto host = std::make_shared<watchdog::LiveWatchdogHost>(std::move(hooks), app_.owned, app_.shown);
  ASSERT_EQ(host->primary_vault(), vault);
  watchdog::BadgeRecounts recounts(host);
  workers::questions::QuestionsWatcher watcher(
      workers::questions::WatcherOptions{.registry = registry,
                                         .emit =
                                             [&](std::string_view event, json::Value payload) {
                                               json::Value line = json::Value::object();
                                               line["event"] = json::Value(std::string(event));
                                               line["payload"] = std::move(payload);
                                               relay_progress_line("data: " + json::to_text(line), app_.shell);
                                               tell();
                                             },
                                         .index = std::make_shared<workers::questions::IndexSlot>(*opened),
                                         .slow_duties = false});
  watcher.start();
  const auto fresh = [&] {
    StateTables tables;
    return static_cast<std::uint64_t>(open_cards_in(tables, questions_).size());
  };
  const auto inbox_count = [&] {
    const auto [ok, reply] = call("inbox", R"({"books":"","period":"2026-05"})");
    EXPECT_TRUE(ok) << reply;
    auto parsed = json::parse(reply);
    return parsed ? parsed->find("count")->as_u64() : 0u;
  };
  const auto counts_hold = [&](const std::string& step) {
    const std::uint64_t expected = fresh();
    EXPECT_EQ(open_card_count(app_.tables, vault), expected) << "the tray, " << step;
    EXPECT_EQ(inbox_count(), expected) << "the inbox, " << step;
    EXPECT_EQ(open_questions_list(app_.tables, questions_).size(), expected) << "Questions, " << step;
  };
  const auto badge = [&]() -> std::uint64_t {
    std::lock_guard hold(app_.shown.badge_lock);
    return app_.shown.badge.value_or(0);
  };
  const auto listed = [&]() -> std::uint64_t {
    const mcp::ToolServer tools{.index_path = home_ / "index.sqlite", .registry_dir = registry};
    models::ListQuestionsParams params;
    params.limit = 1000;
    const auto list = mcp::handlers::list_open_questions(tools, params);
    if (!list) return UINT64_MAX;
    const std::string text = json::to_text(*list);
    std::uint64_t n = 0;
    for (auto at = text.find("    file: "); at != std::string::npos; at = text.find("    file: ", at + 1)) ++n;
    return n;
  };
  // The badge and the tool's list, looked at after each word, until they
  // hold or the 10 seconds are over.
  const auto settles = [&](const std::string& step) {
    const std::uint64_t expected = fresh();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::uint64_t shown = 0, tool = 0;
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard hold(told_lock);
        seen = words;
      }
      shown = badge();
      tool = listed();
      if (shown == expected && tool == expected) break;
      std::unique_lock hold(told_lock);
      if (!told.wait_until(hold, deadline, [&] { return words != seen; })) break;
    }
    EXPECT_EQ(shown, expected) << "the badge 10 s after " << step;
    EXPECT_EQ(tool, expected) << "list_open_questions 10 s after " << step;
  };
  const auto name = [](int i) { return fmt::format("c-{:03}.md", i); };
  // As the tool server writes them: the daemon's index lists a card as a
  // question by its entity type.
  const std::string type = "entity_type: question\n";
  for (const int n : {3, 30, 300}) {
    const std::string burst = std::to_string(n) + " cards ";
    for (int i = 0; i < n; ++i) card(name(i), fmt::format("c-{:03}", i), type);
    counts_hold(burst + "written");
    settles(burst + "written");
    for (int i = 0; i < n; i += 2) rewrite_in_place(name(i), "status: open", "status: done");
    counts_hold(burst + "half answered in place");
    settles(burst + "half answered in place");
    for (int i = 0; i < n; i += 2) card(name(i), fmt::format("c-{:03}", i), type + "kind: judgment\n");
    counts_hold(burst + "rewritten open");
    settles(burst + "rewritten open");
    for (int i = 1; i < n; i += 3) {
      const fs::path aside = questions_ / ("." + name(i) + ".new");
      std::ofstream(aside) << "---\n" << type << "slug: c-" << i << "\nstatus: answered\n---\n";
      fs::rename(aside, questions_ / name(i));
    }
    counts_hold(burst + "a third answered by a rename over");
    settles(burst + "a third answered by a rename over");
    // Counted between two writes of one card in one tick.
    for (int i = 0; i < std::min(n, 30); ++i) {
      card(name(i), fmt::format("c-{:03}", i), type);
      (void)open_card_count(app_.tables, vault);
      (void)inbox_count();
      rewrite_in_place(name(i), "status: open", "status: done");
      counts_hold(burst + "written and answered at once, " + name(i));
    }
    settles(burst + "written and answered at once");
    for (int i = 0; i < n; ++i) fs::remove(questions_ / name(i));
    counts_hold(burst + "deleted");
    settles(burst + "deleted");
  }
}

// Whether a card is open, as each program takes it through its own way in:
// the daemon through its questions watcher into its index and its tool
// server's list of open questions, the window through its `inbox` command and its
// tray's count. Both read a card's fields with the one question-card reader.
class CardVerdicts : public QuestionCommandsTest {
 protected:
  void SetUp() override {
    QuestionCommandsTest::SetUp();
    auto opened = index::open_registry_index_at(questions_.parent_path().parent_path(), home_ / "index.sqlite");
    ASSERT_TRUE(opened) << opened.error().display();
    index_ = *opened;
    index::testing::rows_stand_until_rebuild(*index_);
    watcher_.emplace(
        workers::questions::WatcherOptions{.registry = questions_.parent_path().parent_path(),
                                           .index = std::make_shared<workers::questions::IndexSlot>(index_),
                                           .slow_duties = false});
  }
  void TearDown() override {
    watcher_.reset();
    index_.reset();
    QuestionCommandsTest::TearDown();
  }
  // Writes `text` as the only card, and says how each side takes it.
  struct Verdict {
    bool daemon_open, inbox_open, tray_open, screen_open, money_open, areas_open;
  };
  Verdict verdict_of(const std::string& text) {
    const fs::path card = questions_ / "card.md";
    for (const auto& e : fs::directory_iterator(questions_)) fs::remove(e.path());
    { std::ofstream(card, std::ios::binary) << text; }
    tick_passes();
    watcher_->pass();
    Verdict v{};
    // The daemon's list of open questions, as its tool server gives it.
    const mcp::ToolServer tools{.index_path = home_ / "index.sqlite",
                                .registry_dir = questions_.parent_path().parent_path()};
    const auto listed = mcp::handlers::list_open_questions(tools, {});
    EXPECT_TRUE(listed);
    v.daemon_open = listed && json::to_text(*listed).find("file: " + card.string()) != std::string::npos;
    // The window's sides count what the folder holds; the pass may have put
    // back cards the daemon's records ask for, so the card's own share is
    // the count with it less the count without it.
    const auto inbox_count = [&] {
      const auto [ok, reply] = call("inbox", R"({"books":"","period":"2026-05"})");
      EXPECT_TRUE(ok) << reply;
      auto parsed = json::parse(reply);
      return parsed ? parsed->find("count")->as_u64() : 0u;
    };
    const fs::path vault = home_ / "Tallyfern";
    // The Questions screen's list, the money screens' and the areas' counts.
    const auto screen_count = [&] { return open_questions_list(app_.tables, questions_).size(); };
    const auto money_count = [&] { return open_question_cards_in(questions_).size(); };
    const auto areas_count = [&] { return services::count_open_cards(vault).value_or(0); };
    const std::uint64_t inbox_with = inbox_count(), tray_with = open_card_count(app_.tables, vault),
                        screen_with = screen_count(), money_with = money_count(), areas_with = areas_count();
    fs::remove(card);
    tick_passes();
    // Its row goes with it: a card the index cannot read keeps the row of
    // the one before it at its path.
    watcher_->pass();
    v.inbox_open = inbox_with - inbox_count() == 1;
    v.tray_open = tray_with - open_card_count(app_.tables, vault) == 1;
    v.screen_open = screen_with - screen_count() == 1;
    v.money_open = money_with - money_count() == 1;
    v.areas_open = areas_with - areas_count() == 1;
    return v;
  }
  index::RegistryIndexHandle index_;
  std::optional<workers::questions::QuestionsWatcher> watcher_;
};

TEST_F(CardVerdicts, EachFormOfACardIsOpenOrNotOnEachSide) {
  const std::string top = "---\nentity_type: question\nslug: the-card\n";
  const std::string head = top + "question: Is this yours?\n";
  struct Row {
    const char* what;
    std::string text;
    bool open;  // on every side: a status that is no text, or none, is open
  };
  const std::vector<Row> rows = {
      {"plain", head + "status: open\n---\n\nBody.\n", true},
      {"double quotes", head + "status: \"open\"\n---\n", true},
      {"single quotes stay", head + "status: 'open'\n---\n", false},
      {"no blank after the colon, then the key again", head + "status:\nstatus: open\n---\n", true},
      {"an empty value, then the key again", head + "status: \nstatus: open\n---\n", true},
      {"an empty value, then a second key", head + "status: \nkind: judgment\n---\n", true},
      {"a null", head + "status:\nkind: judgment\n---\n", true},
      {"a number", head + "status: 5\n---\n", true},
      {"no blank after the colon", head + "status:open\n---\n", true},
      {"a comment after the value", head + "status: open # asked again\n---\n", true},
      {"a comment after a quoted value", head + "status: \"open\" # asked again\n---\n", true},
      {"a comment after another value", head + "status: answered # was open\n---\n", false},
      {"an opening line that is not three hyphens alone",
       "---:\nentity_type: question\nslug: the-card\nstatus: open\n---\n", false},
      {"an empty text", head + "status: \"\"\n---\n", false},
      {"a quoted value over two lines", top + "question: \"Is this\n  yours?\"\nstatus: open\n---\n", true},
      {"a continuation line that looks like a key",
       top + "question: \"Is this\nstatus: answered\n  yours?\"\nstatus: open\n---\n", false},
      {"CRLF", "---\r\nentity_type: question\r\nslug: the-card\r\nquestion: Is this yours?\r\nstatus: open\r\n---\r\n",
       true},
      {"a byte order mark", "\xEF\xBB\xBF" + head + "status: open\n---\n", true},
      {"the key given twice, answered first", head + "status: answered\nstatus: open\n---\n", false},
      {"the key given twice, open first", head + "status: open\nstatus: answered\n---\n", true},
      {"an unclosed quote", top + "question: \"Is the Blue account yours?\nstatus: open\n---\n", true},
      {"an indented key", head + "  status: open\n---\n", true},
      {"no status", head + "---\n", true},
  };
  for (const Row& row : rows) {
    const Verdict v = verdict_of(row.text);
    EXPECT_EQ(v.daemon_open, row.open) << "the daemon's index: " << row.what;
    EXPECT_EQ(v.inbox_open, row.open) << "the window's inbox: " << row.what;
    EXPECT_EQ(v.tray_open, row.open) << "the tray's count: " << row.what;
  }
}

// A card is a question by the type it names, on every side: the daemon's
// index and tool, the inbox, the tray, the Questions screen, the money
// screens' and the areas' counts. A card that names none, or another, is a
// question to none of them, whatever its status says.
TEST_F(CardVerdicts, ACardIsAQuestionOnEverySideOnlyByTheTypeItNames) {
  const std::string rest = "slug: the-card\nquestion: Is this yours?\n";
  const auto card = [&](const std::string& type, const std::string& status = "status: open\n") {
    return "---\n" + type + rest + status + "---\n\nBody.\n";
  };
  struct Row {
    const char* what;
    std::string text;
    bool open;
  };
  const std::vector<Row> rows = {
      {"a question", card("entity_type: question\n"), true},
      {"no type", card(""), false},
      {"no type and no status", card("", ""), false},
      {"no type, answered", card("", "status: answered\n"), false},
      {"another type", card("entity_type: person\n"), false},
      {"in double quotes", card("entity_type: \"question\"\n"), true},
      {"in single quotes, which stay", card("entity_type: 'question'\n"), false},
      {"a comment after it", card("entity_type: question # asked by hand\n"), true},
      {"in capitals", card("entity_type: Question\n"), false},
      {"a null", card("entity_type:\n"), false},
      {"an empty text", card("entity_type: \"\"\n"), false},
      {"after the other keys", "---\n" + rest + "status: open\nentity_type: question\n---\n", true},
      {"given twice, a question first", card("entity_type: question\nentity_type: person\n"), true},
      {"given twice, another first", card("entity_type: person\nentity_type: question\n"), false},
      {"a question, answered", card("entity_type: question\n", "status: answered\n"), false},
      {"a question with no status", card("entity_type: question\n", ""), true},
      {"a question, CRLF", "---\r\nentity_type: question\r\nslug: the-card\r\nstatus: open\r\n---\r\n", true},
      {"no type, CRLF", "---\r\nslug: the-card\r\nstatus: open\r\n---\r\n", false},
      {"a question YAML cannot read", card("entity_type: question\nnote: \"never closed\n"), true},
      {"no type, and YAML cannot read it", card("note: \"never closed\n"), false},
  };
  for (const Row& row : rows) {
    const Verdict v = verdict_of(row.text);
    EXPECT_EQ(v.daemon_open, row.open) << "the daemon's index and tool: " << row.what;
    EXPECT_EQ(v.inbox_open, row.open) << "the window's inbox: " << row.what;
    EXPECT_EQ(v.tray_open, row.open) << "the tray's count: " << row.what;
    EXPECT_EQ(v.screen_open, row.open) << "the Questions screen: " << row.what;
    EXPECT_EQ(v.money_open, row.open) << "the money screens' count: " << row.what;
    EXPECT_EQ(v.areas_open, row.open) << "the areas' count: " << row.what;
  }
}

// The spellings of one card the daemon's own roads are tried with (its
// tool server, consent gate and card pass): the window's sides give each
// the same verdict, a card cut to nothing open on none.
TEST_F(CardVerdicts, TheDaemonsCardFormsAreOpenOrNotAlikeOnEverySide) {
  const std::string card =
      "---\nentity_type: question\nslug: the-card\nquestion: Is this yours?\nstatus: open\n---\n\nBody.\n";
  for (const auto& form : decisions::testing::card_forms()) {
    const Verdict v = verdict_of(form.of(card));
    EXPECT_EQ(v.daemon_open, form.open) << "the daemon's index and tool: " << form.name;
    EXPECT_EQ(v.inbox_open, form.open) << "the window's inbox: " << form.name;
    EXPECT_EQ(v.tray_open, form.open) << "the tray's count: " << form.name;
    EXPECT_EQ(v.screen_open, form.open) << "the Questions screen: " << form.name;
    EXPECT_EQ(v.money_open, form.open) << "the money screens' count: " << form.name;
    EXPECT_EQ(v.areas_open, form.open) << "the areas' count: " << form.name;
  }
}

// Cards put together at random from the pieces that readers tell apart: the
// two sides agree on every one whose status is a text.
TEST_F(CardVerdicts, RandomCardsAreOpenOrNotAlikeOnBothSides) {
  const std::vector<std::string>& pieces = decisions::testing::card_line_pieces();
  std::mt19937 random(20261230);
  for (int round = 0; round < 150; ++round) {
    std::string text = (random() % 8 == 0 ? "\xEF\xBB\xBF" : "");
    text += "---\nentity_type: question\nslug: the-card\n";
    const int lines = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < lines; ++i) text += pieces[random() % pieces.size()] + (random() % 6 == 0 ? "\r\n" : "\n");
    text += "---\n\nBody.\n";
    const Verdict v = verdict_of(text);
    const auto status = decisions::question_card_value(text, "status");
    const bool no_text = status && status->kind != decisions::CardValueKind::text;
    EXPECT_EQ(v.daemon_open, v.inbox_open || no_text) << text;
    EXPECT_EQ(v.tray_open, v.inbox_open) << text;
  }
}

}  // namespace
}  // namespace qm::desktop
