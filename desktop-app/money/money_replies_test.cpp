// The money family's replies, byte for byte, against the captured corpus
// (testdata/replies/money.txt): the home over an empty folder, the two
// fixture folders, the made-up household and damaged files; the sets, the
// notes, the offers and the asks in their main shapes and their refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/money_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "platform/testing/build_paths.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

http::Router round_router(std::string sessions, std::string trigger, std::string provision = "{}") {
  http::Router r;
  EXPECT_TRUE(r.add(http::Method::get, "/dreamer/sessions",
                    {[sessions](http::Request&) { return http::Reply::json(sessions, 200); }}));
  for (auto [route, body] :
       {std::pair{std::string("/dreamer/message"), std::string(R"({"ok":false})")},
        std::pair{std::string("/dreamer/trigger"), trigger}, std::pair{std::string("/demo/provision"), provision}}) {
    EXPECT_TRUE(r.add(http::Method::post, route,
                      {[body](http::Request&) { return http::Reply::json(body, 200); }, http::BodyUse::json}));
  }
  return r;
}

class MoneyReplies : public testing_money::MoneyVaultTest {
 protected:
  void command(const std::string& name, const std::string& args) {
    corpus_.add_answer(name + " " + args, call(name, args));
  }
  void fixture(std::string_view folder) {
    fs::remove_all(vault_ / "Notes/money");
    fs::create_directories(vault_ / "Notes");
    fs::copy(fs::path(build_paths::source_root()) / folder, vault_ / "Notes/money", fs::copy_options::recursive);
  }
  // Points the open vault at `daemon`; a call made after it is gone names its
  // port, which is written as a fixed word so the corpus does not change.
  void serve(const fakes::FakeDaemon& daemon) {
    daemon.serve_open_vault();
    ports_.push_back(std::to_string(daemon.port()));
  }
  void expect_captured() {
    corpus_.replace(dir_.path().string(), "<tmp>");
    for (const std::string& port : ports_) corpus_.replace("127.0.0.1:" + port + "/", "127.0.0.1:<port>/");
    corpus_.expect_captured("money");
  }
  fakes::ReplyCorpus corpus_;
  std::vector<std::string> ports_;
};

TEST_F(MoneyReplies, EveryShapeAsCaptured) {
  // The home: an empty folder, with and without a daemon.
  command("money_home", R"({"today":"2025-03-01"})");
  {
    fakes::FakeDaemon daemon(round_router(R"({"ok":true,"sessions":[]})", R"({"ok":true})"));
    serve(daemon);
    command("money_home", R"({"today":"2025-03-01"})");
  }
  // The fixture folder with a round running, its joint report and another axis.
  fixture("desktop-app/testdata/money");
  {
    fakes::FakeDaemon daemon(
        round_router(R"({"ok":true,"sessions":["tf-dreamer-money-round-20250301-1000"],)"
                     R"("waiting":[{"session":"tf-dreamer-money-round-20250301-1000","question":"Which bank?"}]})",
                     R"({"ok":true})"));
    serve(daemon);
    command("money_home", R"({"locale":"en","today":"2025-03-01","settling":["r2"]})");
    command("money_home", R"({"period":"joint-2025-03","axis":"payer","today":"2025-03-01"})");
    command("money_home", R"({"period":"2025-02","axis":"nobody","today":"2025-03-20"})");
  }
  {
    fakes::FakeDaemon daemon(
        round_router(R"({"ok":true,"sessions":["tf-dreamer-money-round-1"],)"
                     R"("limits":[{"session":"tf-dreamer-money-round-1","resets_at":"2025-03-01T17:30:00"}]})",
                     R"({"ok":true})"));
    serve(daemon);
    command("money_home", R"({"locale":"sv","today":"2025-03-01"})");
  }
  // A catch-up card after an update.
  write(".claude/skills/money-act/SKILL.md",
        "# Skill\n<!-- skill-changes: begin -->\n- `a` \u00B7 reshape \u00B7 0.9.1 \u00B7 Fees\n"
        "- `c` \u00B7 fetch \u00B7 0.2.0 \u00B7 Bills\n<!-- skill-changes: end -->\n");
  command("money_home", R"({"locale":"en","today":"2025-03-01"})");
  fs::remove_all(vault_ / ".claude");
  // The page tests' fixture: two readings of what is owned, debts, costs, research.
  fixture("desktop-app/ui/tests/money-fixture");
  command("money_home", R"({"locale":"en","today":"2025-04-02"})");
  command("money_home", R"({"locale":"fi","today":"2025-04-02"})");
  // The made-up household.
  fs::create_directories(vault_ / ".pennyrook/demo-household");
  command("money_home", R"({"locale":"EN","today":"2025-03-01"})");
  command("money_home", R"({"locale":"sv","today":"2025-03-01"})");
  fs::remove_all(vault_ / ".pennyrook");
  // Damaged files.
  fs::remove_all(vault_ / "Notes/money");
  write("Notes/money/round.md", std::string("---\nstatus: running\xff\n---\n"));
  write("Notes/money/axes.md", "## ()\n## (x)\n\u00B7\u00B7\n");
  write("Notes/money/rows/2025-03.md",
        "| id | date | account | amount | certainty | category |\n|---|---|---|---|---|---|\n"
        "| a | 2025-03-01 | A | -92233720368547758,07 | | |\n"
        "| c | 99999999999-03-01 | A | 99999999999999999999 | named | Food |\n");
  command("money_home", R"({"today":"2025-03-01"})");
  fs::remove_all(vault_ / "Notes/money");

  // The sets.
  command("money_sets", R"({"locale":"en"})");
  write("Notes/money/sets/rovu.md", "---\nname: Rovu AB\n---\n");
  write("Notes/money/sets/Zeta.md", "---\nname: zeta\nrecipient: Bo\n---\n");
  write("Notes/money/rovu/ledger.md", "Running total of verified savings: **€1240.50 a year**\n");
  write("Notes/money/Zeta/ledger.md", "running total of verified savings: **1.000 a year**\n");
  write("Registry/me/questions/a.md",
        "---\nentity_type: question\nslug: a\nstatus: open\nbooks: Zeta\nasked_at: 2026-01-02\n---\nQ?\n");
  command("money_sets", R"({"locale":"sv"})");
  command("money_select_set", R"({"slug":"Zeta"})");
  command("money_sets", "{}");
  command("money_select_set", R"({"slug":"nobody"})");
  fs::remove_all(vault_ / "Notes/money");

  // The notes.
  write("Notes/money/items/acme.md", "---\nvendor: \"Acme AB\"\n---\nPays monthly.\r\nTwice.");
  write("Notes/money/items/plain.md", "No front matter\n");
  write("Notes/money/views/spoken-for.md", "---\nkind: view\n---\n# Where the money goes\n\nOne.\n");
  write("Notes/money/views/monthly.md", "## Monthly\nrows\n");
  write("Notes/money/bills/elbolaget-2025-03.md",
        "---\npayee: Elbolaget\nchecks: known-payee\n---\nChecked the IBAN.\n");
  write("Notes/money/bills/nameless.md", "Just a note.\n");
  for (const char* args :
       {R"({"slug":"acme"})", R"({"slug":"plain"})", R"({"slug":"missing"})", R"({"slug":"../x"})"}) {
    command("money_item", args);
    command("money_view", args);
  }
  command("money_view", R"({"slug":"spoken-for"})");
  command("money_view", R"({"slug":"monthly"})");
  command("money_bill", R"({"name":"elbolaget-2025-03","locale":"en"})");
  command("money_bill", R"({"name":"nameless","locale":"sv"})");
  command("money_bill", R"({"name":"gone"})");
  command("money_words", R"({"locale":"en"})");

  // The offers of the made-up household, and opening it.
  for (const char* args : {R"({"placement":"empty_home","locale":"en"})", R"({"placement":"first_run","locale":"sv"})",
                           R"({"placement":"home"})"}) {
    command("money_demo_offer", args);
  }
  command("money_demo_open", R"({"locale":"en"})");
  {
    fakes::FakeDaemon daemon(round_router("{}", "{}", R"({"ok":false,"why":"no data set."})"));
    serve(daemon);
    command("money_demo_open", R"({"locale":"en"})");
  }

  // The asks and the round: handed over, kept for later, refused.
  command("money_start", "{}");
  {
    fakes::FakeDaemon daemon(round_router(R"({"ok":false})", R"({"ok":true})"));
    serve(daemon);
    command("money_start", R"({"handover":false})");
    command("money_ask", R"({"verb":"said","rows":[],"words":"why so much?","stamp":"2025-03-02-143012"})");
    command("money_research", R"({"kind":"cost","holding":"Fund","stamp":"2025-03-02-143013"})");
    command("money_ask", R"({"verb":"","rows":[],"stamp":"2025-04-01-100000","catchUp":"later"})");
  }
  {
    fakes::FakeDaemon daemon(round_router(R"({"ok":false})", R"({"ok":false,"error":"not agreed to rounds yet"})"));
    serve(daemon);
    command("money_start", R"({"handover":false})");
    command("money_ask", R"({"verb":"said","rows":[],"words":"and now?","stamp":"2025-03-02-143014"})");
    command("money_research", R"({"kind":"where","stamp":"2025-03-02-143015"})");
    command("money_research", R"({"kind":"dividends"})");
    command("money_ask", R"({"verb":"said","rows":[],"words":"  "})");
  }
  expect_captured();
}

}  // namespace
}  // namespace qm::desktop
