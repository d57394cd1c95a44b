// The period-close routes against a served daemon and a real vault: what
// each action writes, the refusals, and the views of runs, round and sets.
#include "core-lib/daemon/routes/period_close_routes.h"

#include <gtest/gtest.h>

#include <regex>

#include "core-lib/daemon/routes/served_daemon.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

using qm::testing::put_file;

class PeriodCloseRoutes : public qm::testing::ServedDaemon {
 protected:
  fs::path books() const { return vault_ / "Notes/bookkeeping"; }
  static std::string read(const fs::path& p) { return qm::testing::TempDir::read(p); }
  // The reply of a POST with a JSON body, checked to be 200.
  std::string post_json(std::string_view target, std::string body) {
    auto reply = post(target, std::move(body));
    EXPECT_EQ(reply.status, 200) << target << " " << reply.body;
    return reply.body;
  }
  std::string get_json(std::string_view target) {
    auto reply = get(target);
    EXPECT_EQ(reply.status, 200) << target << " " << reply.body;
    return reply.body;
  }
  // Times change: each RFC 3339 time of the period close reads as TIME.
  static std::string untimed(const std::string& text) {
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)");
    return std::regex_replace(text, time, "TIME");
  }
};

TEST_F(PeriodCloseRoutes, RefusalsNameWhatIsMissingAndWriteNothing) {
  struct Case {
    std::string_view target;
    std::string body;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"/period-close/run/status", R"({"period":"2025-03","status":""})",
       R"({"error":"period and status are required","ok":false})"},
      {"/period-close/run/status", R"({"period":"","status":"done"})",
       R"({"error":"period and status are required","ok":false})"},
      {"/fennick/asks/outcome", R"({"period":"2025-03","outcome":"  "})",
       R"({"error":"period and outcome are required","ok":false})"},
      {"/fennick/asks/outcome", R"({"period":" ","outcome":"yes"})",
       R"({"error":"period and outcome are required","ok":false})"},
      {"/period-close/material/status", R"({"period":"2025-03","line_key":"","status":"included"})",
       R"({"error":"period and line_key are required","ok":false})"},
      {"/period-close/run/close", R"({"period":""})", R"({"error":"period is required","ok":false})"},
      {"/period-close/run/correspondence", R"({"period":"2025-03","kind":"Note","text":" \n "})",
       R"({"error":"period and text are required","ok":false})"},
      // A period that would leave the bookkeeping folder is refused by the writers.
      {"/period-close/run/status", R"({"period":"../../x","status":"done"})",
       R"({"error":"\"../../x\" is no period of a set of books","ok":false})"},
      {"/period-close/run/close", R"({"period":"2025-03","books":"../.."})",
       R"({"error":"\"2025-03\" is no period of a set of books","ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(post_json(c.target, c.body), c.reply) << c.target << " " << c.body;
  EXPECT_FALSE(fs::exists(books()));
  EXPECT_EQ(get_json("/week"), R"({"error":"Tallyfern does not run workstreams","ok":false})");
  // A broken configuration fails the routes that read it, and not /week.
  put_file(vault_ / ".tallyfern/config.json", "{");
  config::invalidate_config_cache();
  EXPECT_EQ(get_json("/week"), R"({"error":"Tallyfern does not run workstreams","ok":false})");
  for (std::string_view target : {"/period-close/runs", "/period-close/round", "/period-close/books", "/sets"})
    EXPECT_TRUE(get_json(target).starts_with(R"({"error":)")) << target;
}

TEST_F(PeriodCloseRoutes, StatusSentMarksTheDraftDoneAndWritesTheThreadOnce) {
  put_file(books() / "2025-03/run.md",
           "---\nkind: period_close_run\nstatus: review\nphase: draft\nsteps: '[{\"key\":\"collect\",\"state\":"
           "\"done\"},{\"detail\":\"2 of 3\",\"key\":\"draft\",\"label\":\"Draft\",\"state\":\"running\"}]'\n"
           "accountant: Ada\n---\n");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(post_json("/period-close/run/status", R"({"period":"2025-03","status":"sent","books":"  "})"),
              R"({"ok":true})");
  const std::string run = read(books() / "2025-03/run.md");
  EXPECT_NE(run.find("status: \"sent\"\nphase: \"sent\"\n"), std::string::npos) << run;
  EXPECT_NE(
      run.find(
          R"(steps: "[{\"key\":\"collect\",\"state\":\"done\"},{\"key\":\"draft\",\"label\":\"Draft\",\"state\":\"done\"}]")"),
      std::string::npos)
      << run;
  EXPECT_NE(run.find("accountant: Ada\n"), std::string::npos);
  EXPECT_NE(run.find("current_activity: \"Sent \u2014 waiting for your accountant\""), std::string::npos);
  EXPECT_EQ(untimed(read(books() / "2025-03/accountant-correspondence.md")),
            "# Accountant correspondence \u2014 2025-03\n## Sent to accountant \u00b7 TIME\n\n> Marked as sent.\n");

  // "review" takes a default activity; "done" keeps the phase and says the person closed it.
  EXPECT_EQ(post_json("/period-close/run/status", R"({"period":"2025-03","status":"review","activity":" "})"),
            R"({"ok":true})");
  EXPECT_NE(read(books() / "2025-03/run.md").find("current_activity: \"Ready for you to read and send\""),
            std::string::npos);
  EXPECT_EQ(post_json("/period-close/run/status", R"({"period":"2025-03","status":"done","activity":"All good"})"),
            R"({"ok":true})");
  const std::string done = read(books() / "2025-03/run.md");
  EXPECT_NE(done.find("phase: \"sent\"\n"), std::string::npos) << done;
  EXPECT_NE(done.find("closed_via: \"user\"\n"), std::string::npos) << done;
  EXPECT_NE(done.find("current_activity: \"All good\"\n"), std::string::npos) << done;
}

TEST_F(PeriodCloseRoutes, AVaultWithNamedBooksRefusesAnOwnerlessRun) {
  put_file(books() / "books/acme.md", "---\nname: Acme Ltd\n---\n");
  put_file(books() / "books/zeta.md", "---\nname: Zeta\n---\n");
  EXPECT_EQ(post_json("/period-close/run/status", R"({"period":"2025-03","status":"running","books":" "})"),
            R"({"error":"refusing to write an ownerless run for period 2025-03: this vault has named books (acme, )"
            R"(zeta), so every close belongs to one of them. Pass `books`.","ok":false})");
  EXPECT_FALSE(fs::exists(books() / "2025-03"));
  EXPECT_EQ(post_json("/period-close/run/status", R"({"period":"2025-03","status":"running","books":"acme"})"),
            R"({"ok":true})");
  EXPECT_TRUE(fs::exists(books() / "acme/2025-03/run.md"));
}

TEST_F(PeriodCloseRoutes, ClosingOutsideDismissesTheOpenCardsOfThePeriodOnly) {
  const fs::path questions = vault_ / "Registry/alice/questions";
  const std::string card_head = "---\nentity_type: question\nperiod: 2025-03\n";
  put_file(questions / "plain.md", card_head + "status: open\n---\n\nWhich account paid the rent?\n\n\n");
  put_file(questions / "own-books.md", card_head + "status: open\nbooks: ' acme '\n---\nOwn books\n");
  put_file(questions / "other-books.md", card_head + "status: open\nbooks: zeta\n---\nOther books\n");
  put_file(questions / "favour.md", card_head + "status: open\nkind: favour\n---\nA favour\n");
  put_file(questions / "answered.md", card_head + "status: answered\n---\nDone\n");
  put_file(questions / "april.md", "---\nentity_type: question\nperiod: 2025-04\nstatus: open\n---\nApril\n");
  put_file(books() / "acme/2025-03/run.md",
           "---\nkind: period_close_run\nstatus: running\nsteps: '[{\"key\":\"a\",\"state\":\"running\",\"detail\":"
           "\"x\"}]'\n---\n");

  EXPECT_EQ(post_json("/period-close/run/close", R"({"period":"2025-03","books":"acme","note":"  "})"),
            R"({"ok":true})");
  EXPECT_EQ(untimed(read(questions / "plain.md")),
            card_head +
                "status: dismissed\n---\n\nWhich account paid the rent?\n\n## Dismissed (TIME)\n\n"
                "Marked closed by you \u2014 handled outside Fennick\n");
  EXPECT_NE(read(questions / "own-books.md").find("status: dismissed"), std::string::npos);
  for (const char* kept : {"other-books.md", "favour.md", "answered.md", "april.md"})
    EXPECT_EQ(read(questions / kept).find("Dismissed"), std::string::npos) << kept;
  const std::string run = read(books() / "acme/2025-03/run.md");
  for (const char* line : {"status: \"done\"", "phase: \"done\"", "closed_via: \"outside\"",
                           R"(steps: "[{\"key\":\"a\",\"state\":\"done\"}]")",
                           "current_activity: \"Marked closed by you \u2014 handled outside Fennick\""})
    EXPECT_NE(run.find(line), std::string::npos) << line << "\n" << run;
  // A note with text is kept as sent, its spaces included.
  EXPECT_EQ(post_json("/period-close/run/close", R"({"period":"2025-04","note":" Filed by hand "})"), R"({"ok":true})");
  EXPECT_NE(read(books() / "2025-04/run.md").find("current_activity: \" Filed by hand \""), std::string::npos);
  EXPECT_NE(read(questions / "april.md").find("\n\n Filed by hand \n"), std::string::npos);
}

TEST_F(PeriodCloseRoutes, MaterialStatusMakesOrUpdatesOneLineItem) {
  EXPECT_EQ(post_json("/period-close/material/status",
                      R"({"period":"2025-Q1","line_key":"TX 42/a","status":"","books":" "})"),
            R"({"ok":true})");
  const fs::path item = books() / "2025-Q1/items/tx-42-a.md";
  EXPECT_EQ(untimed(read(item)),
            "---\nline_key: \"TX 42/a\"\nperiod: \"2025-Q1\"\nstatus: \"\"\nupdated_at: \"TIME\"\n---\n"
            "Bookkeeping line item (managed by the period-close workflow).\n");
  put_file(item, "---\nline_key: TX 42/a\nvendor: Shop\namount: 12.5\nstatus: candidate\n---\n");
  EXPECT_EQ(
      post_json("/period-close/material/status", R"({"period":"2025-Q1","line_key":"TX 42/a","status":"included"})"),
      R"({"ok":true})");
  EXPECT_EQ(untimed(read(item)),
            "---\nline_key: \"TX 42/a\"\nvendor: Shop\namount: 12.5\nstatus: \"included\"\nperiod: \"2025-Q1\"\n"
            "updated_at: \"TIME\"\n---\n");
}

TEST_F(PeriodCloseRoutes, CorrespondenceAppendsDatedEntriesUnderOneTitle) {
  EXPECT_EQ(post_json("/period-close/run/correspondence",
                      R"({"period":"2025-Q2","kind":"   ","text":"\n  Asked about VAT.  \n","books":""})"),
            R"({"ok":true})");
  EXPECT_EQ(post_json("/period-close/run/correspondence", R"({"period":"2025-Q2","kind":" Reply ","text":"All fine"})"),
            R"({"ok":true})");
  EXPECT_EQ(untimed(read(books() / "2025-Q2/accountant-correspondence.md")),
            "# Accountant correspondence \u2014 2025-Q2\n## Note \u00b7 TIME\n\nAsked about VAT.\n"
            "## Reply \u00b7 TIME\n\nAll fine\n");
}

TEST_F(PeriodCloseRoutes, AskOutcomeSetsTheFirstAskOfExactlyThatPeriod) {
  const fs::path ledger = books() / "asks.md";
  put_file(ledger, "---\nsilenced: false\nasks:\n- period: 2025-03\n  asked_at: '2025-04-01T00:00:00+00:00'\n---\n");
  EXPECT_EQ(post_json("/fennick/asks/outcome", R"({"period":" 2025-03","outcome":"yes"})"), R"({"ok":true})");
  EXPECT_EQ(read(ledger).find("outcome"), std::string::npos);
  EXPECT_EQ(post_json("/fennick/asks/outcome", R"({"period":"2025-03","outcome":"  wrote a review "})"),
            R"({"ok":true})");
  EXPECT_NE(read(ledger).find("outcome: wrote a review\n"), std::string::npos) << read(ledger);
  // A ledger that cannot be read is not replaced by an empty one.
  put_file(ledger, "---\nasks: [oops\n---\n");
  EXPECT_TRUE(post_json("/fennick/asks/outcome", R"({"period":"2025-03","outcome":"yes"})")
                  .starts_with(R"({"error":"could not read )"));
  EXPECT_EQ(read(ledger), "---\nasks: [oops\n---\n");
}

TEST_F(PeriodCloseRoutes, ViewsOfRunsRoundAndSets) {
  const std::string empty_round = R"({"ok":true,"round":null,"scope":[]})";
  EXPECT_EQ(get_json("/period-close/runs"), R"({"ok":true,"runs":[]})");
  EXPECT_EQ(get_json("/period-close/round"), empty_round);
  EXPECT_EQ(get_json("/period-close/books"), R"({"books":[],"ok":true})");
  EXPECT_EQ(get_json("/sets"),
            R"({"file":"Notes/bookkeeping/books","kind":"bookkeeping","ok":true,"sets":[],"unnamed_set_stays":false})");

  put_file(books() / "2025-03/run.md", "---\nstatus: Done\ninterruptions: 'not json'\n---\n");
  put_file(books() / "2025-04/run.md",
           "---\nperiod: 2025-05\nstatus: done\nclosed_via: user\nstarted_at: ''\n"
           "interruptions: '[{\"started\":\"a\",\"stopped\":\"b\"}]'\n---\n");
  put_file(books() / "2025-02/run.md", "---\nstatus: [broken\n---\n");
  put_file(books() / "2025-01/notes.md", "no run here");
  put_file(books() / "acme/2025-03/run.md", "---\nstatus: running\nphase: collect\n---\n");
  put_file(books() / "acme/misc/run.md", "---\nstatus: running\n---\n");
  put_file(books() / "books/2025-03/run.md", "---\nstatus: running\n---\n");
  put_file(books() / "books/acme.md", "---\nname: Acme Ltd\nrecipient: ' Ada '\n---\n");
  put_file(books() / "books/bare.md", "no front matter");

  const std::string runs = get_json("/period-close/runs");
  // Newest period first; the two runs of March keep the walk's order.
  const std::string april = R"({"closed_via":"user","current_activity":null,)"
                            R"("interruptions":[{"started":"a","stopped":"b"}],"period":"2025-05","phase":null,)"
                            R"("started_at":null,"status":"done","updated_at":null})";
  const std::string march = R"({"current_activity":null,"period":"2025-03","phase":null,"started_at":null,)"
                            R"("status":"Done","updated_at":null})";
  const std::string acme = R"({"books":"acme","current_activity":null,"period":"2025-03","phase":"collect",)"
                           R"("started_at":null,"status":"running","updated_at":null})";
  const std::string february = R"({"current_activity":null,"period":"2025-02","phase":null,"started_at":null,)"
                               R"("status":null,"updated_at":null})";
  EXPECT_TRUE(runs == R"({"ok":true,"runs":[)" + april + "," + march + "," + acme + "," + february + "]}" ||
              runs == R"({"ok":true,"runs":[)" + april + "," + acme + "," + march + "," + february + "]}")
      << runs;

  // No round.md: the scope alone, oldest first, the unnamed set before a named one, "Done" still open.
  EXPECT_EQ(get_json("/period-close/round"),
            R"({"ok":true,"round":null,"scope":[{"period":"2025-02"},{"period":"2025-03","status":"Done"},)"
            R"({"books":"acme","period":"2025-03","status":"running"}]})");
  put_file(books() / "round.md", "---\nstatus: sweeping\nscanned: 12\nswept_to: '2025-03'\ndestinations: '[1'\n---\n");
  EXPECT_TRUE(get_json("/period-close/round")
                  .starts_with(R"({"ok":true,"round":{"current_activity":null,"destinations":[],"produced":null,)"
                               R"("scanned":null,"started_at":null,"status":"sweeping","swept_from":null,)"
                               R"("swept_to":"2025-03","updated_at":null},"scope":[)"));
  put_file(books() / "round.md",
           "---\ndestinations: '[{\"period\":\"2025-03\"},{\"books\":\"acme\",\"period\":\"2025-03\",\"status\":"
           "\"open\"}]'\n---\n");
  EXPECT_NE(get_json("/period-close/round")
                .find(R"("destinations":[{"period":"2025-03"},{"books":"acme","period":"2025-03","status":"open"}])"),
            std::string::npos);

  const std::string sets = R"([{"name":"Acme Ltd","recipient":"Ada","slug":"acme"},)"
                           R"({"name":"bare","recipient":null,"slug":"bare"}])";
  EXPECT_EQ(get_json("/period-close/books"), R"({"books":)" + sets + R"(,"ok":true})");
  EXPECT_EQ(get_json("/sets"), R"({"file":"Notes/bookkeeping/books","kind":"bookkeeping","ok":true,"sets":)" + sets +
                                   R"(,"unnamed_set_stays":false})");
}

}  // namespace
}  // namespace qm::daemon
