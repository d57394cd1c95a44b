// The money family's commands through the dispatcher, in a household-money
// build, over a vault of money files and a daemon stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/async.h"
#include "desktop-app/setup/demo_sets.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/money/money_asks.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_catch_up.h"
#include "desktop-app/money/money_demo.h"
#include "desktop-app/money/money_round.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/money_vault.h"
#include "desktop-app/testing/open_window.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/test_app.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// What a daemon stand-in was sent, route by route.
struct MoneySeen {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> posts;
  void add(std::string route, std::string body) {
    std::lock_guard lock(mutex);
    posts.emplace_back(std::move(route), std::move(body));
  }
  std::vector<std::pair<std::string, std::string>> all() {
    std::lock_guard lock(mutex);
    return posts;
  }
};

http::Router money_router(std::shared_ptr<MoneySeen> seen, std::string sessions, std::string message,
                          std::string trigger, std::string provision = "{}", int provision_status = 200) {
  http::Router r;
  EXPECT_TRUE(r.add(http::Method::get, "/dreamer/sessions",
                    {[sessions](http::Request&) { return http::Reply::json(sessions, 200); }}));
  for (auto [route, body] :
       {std::pair{std::string("/dreamer/message"), message}, std::pair{std::string("/dreamer/trigger"), trigger},
        std::pair{std::string("/demo/provision"), provision}}) {
    EXPECT_TRUE(r.add(http::Method::post, route,
                      {[seen, route, body, provision_status](http::Request& q) {
                         seen->add(route, q.body);
                         return http::Reply::json(body, route == "/demo/provision" ? provision_status : 200);
                       },
                       http::BodyUse::json}));
  }
  return r;
}

class MoneyCommands : public testing_money::MoneyVaultTest {};

TEST_F(MoneyCommands, AnotherEditionsBuildRefusesAfterReadingTheArguments) {
  AppContext tallyfern{shell_, rt_, owned_, session_, shown_, "Tallyfern"};
  Dispatcher other(tallyfern);
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, std::string>>{{"money_sets", R"({"locale":"sv"})"},
                                                        {"money_start", "{}"},
                                                        {"money_demo_open", "{}"},
                                                        {"money_select_set", R"({"slug":"x"})"}}) {
    std::promise<std::string> got;
    Call c{name, {args, false}, "main", Reply([&got](bool, std::string text) { got.set_value(std::move(text)); })};
    EXPECT_TRUE(other.dispatch(c));
    EXPECT_EQ(got.get_future().get(), name + " is a Pennyrook command and this is a Tallyfern build");
  }
}

TEST_F(MoneyCommands, TheMadeUpHouseholdIsOfferedForEachPlacement) {
  EXPECT_EQ(
      call("money_demo_offer", R"({"placement":"empty_home","locale":"en"})").second,
      R"({"accept":"Show me","declinable":false,"decline":"No thanks","fetching":"Fetching the made-up household…",)"
      R"("prominent":false,"question":"Want to see a household's statements already gone through before you start on )"
      R"(yours? I can open a made-up one.","reassurance":"A year of invented money, read and reported: no bank, no )"
      R"(sign-in, and kept apart from your own."})");
  auto [ok, text] = call("money_demo_offer", R"({"placement":"first_run"})");
  ASSERT_TRUE(ok) << text;
  const auto offer = *json::parse(text);
  EXPECT_TRUE(offer.find("reassurance")->is_null());
  EXPECT_TRUE(offer.find("declinable")->as_bool());
  EXPECT_TRUE(offer.find("question")->as_string().view().starts_with("Just want to look around first?"));
  EXPECT_EQ(call("money_demo_offer", R"({"placement":"home"})"),
            (std::pair<bool, std::string>{false, "unknown placement home"}));
  EXPECT_FALSE(call("money_demo_offer", R"({"locale":"en"})").first) << "the placement is required";
}

TEST_F(MoneyCommands, SetFilesNameTheSetsAndOtherNotesAreNone) {
  for (std::string_view name : {"2025.md", "2025-03.md", "2025-q1.md", "round.md", "Ledger.md", "sets.md", ".hidden.md",
                                "notes.txt", "HOLDINGS.md"}) {
    EXPECT_FALSE(read_set_file(name, "---\nname: X\n---\n")) << name;
  }
  EXPECT_EQ(read_set_file("2025-03-x.md", "")->name, "2025-03-x");
  EXPECT_EQ(read_set_file("rovu.md", "---\nname: \"  \"\n---\n")->name, "rovu");
  auto with_recipient = read_set_file("rovu.md", "---\nname: Rovu AB\nrecipient: Ada\n---\n");
  EXPECT_EQ(with_recipient, (decisions::SetEntry{"rovu", "Rovu AB", "Ada"}));
}

TEST_F(MoneyCommands, NoSetsFolderIsTheHouseholdAlone) {
  auto [ok, text] = call("money_sets", R"({"locale":"en"})");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, R"({"across":null,"add":"Add finances…","add_verb":"asked for another set","needs_you":[],)"
                  R"("noun":"finances","scopes":[],"selected":""})");
}

TEST_F(MoneyCommands, SetsAreListedWithTheirSavingsAndTheCardsThatNeedThePerson) {
  write("Notes/money/sets/rovu.md", "---\nname: Rovu AB\n---\n");
  write("Notes/money/sets/Zeta.md", "---\nname: zeta\nrecipient: Bo\n---\n");
  write("Notes/money/sets/2025.md", "---\nname: not a set\n---\n");
  const std::string saved = "# Ledger\nRunning total of verified savings: **€1240.50 a year**\n";
  write("Notes/money/rovu/ledger.md", saved);
  write("Notes/money/Zeta/ledger.md", "running total of verified savings: **1.000 a year**\n");
  write("Notes/money/ledger.md", "Running total of verified savings: **€12 a month**\n");
  write("Registry/me/questions/a.md",
        "---\nentity_type: question\nslug: a\nstatus: open\nbooks: Zeta\nasked_at: 2026-01-02\n---\nQ?\n");
  write("Registry/me/questions/b.md",
        "---\nentity_type: question\nslug: b\nstatus: open\nbooks: ' Zeta '\nasked_at: 2026-01-01\n---\nQ?\n");
  write("Registry/me/questions/c.md", "---\nentity_type: question\nslug: c\nstatus: open\nbooks: gone\n---\nQ?\n");

  auto [ok, text] = call("money_sets", R"({"locale":"sv"})");
  ASSERT_TRUE(ok) << text;
  auto reply = *json::parse(text);
  EXPECT_EQ(json::to_text(reply["scopes"]),
            R"([{"name":"Hushåll","recipient":null,"slug":""},{"name":"Rovu AB","recipient":null,"slug":"rovu"},)"
            R"({"name":"zeta","recipient":"Bo","slug":"Zeta"}])");
  EXPECT_EQ(reply["selected"].as_string(), "");
  EXPECT_EQ(json::to_text(reply["needs_you"]), R"(["Zeta"])");
  // 1 240,50 € and 1 000 € (a dot and no comma reads as a decimal point: 1,00).
  EXPECT_EQ(reply["across"].as_string(), "Sammanlagt: 1\u00A0241,50\u00A0€ om året sparat");

  // Choosing the set keeps its cards out of needs_you, and is remembered.
  auto [chose, chosen] = call("money_select_set", R"({"slug":"Zeta"})");
  EXPECT_EQ(chosen, R"({"selected":"Zeta"})");
  EXPECT_EQ(*chosen_set(app_.tables), "Zeta");
  EXPECT_EQ(money_folder_path(app_.tables, decisions::MoneyEntry::ledger), vault_ / "Notes/money/Zeta/ledger.md");
  EXPECT_EQ(json::to_text((*json::parse(call("money_sets").second))["needs_you"]), "[]");

  // A new run restores it from the memory file; an unknown slug falls
  // back to the household and is written as such.
  select_set(app_.tables, "", {});
  money_set_choice(app_.tables).restored = false;
  EXPECT_EQ((*json::parse(call("money_sets").second))["selected"].as_string(), "Zeta");
  EXPECT_EQ(call("money_select_set", R"({"slug":"nobody"})").second, R"({"selected":""})");
  auto memory = set_memory_path(vault_);
  ASSERT_TRUE(memory);
  EXPECT_TRUE(memory->string().starts_with((dir_.path() / "data").string()));
  EXPECT_EQ(fs::file_size(*memory), 0u);

  // One set with savings alone gives no sum.
  fs::remove(vault_ / "Notes/money/Zeta/ledger.md");
  EXPECT_TRUE((*json::parse(call("money_sets").second))["across"].is_null());
}

TEST_F(MoneyCommands, SelectingKeepsAListedSlugOnly) {
  const std::vector<decisions::SetEntry> sets = {{"", "Household", std::nullopt}, {"rovu", "rovu", std::nullopt}};
  EXPECT_EQ(select_set(app_.tables, "rovu", sets), "rovu");
  EXPECT_EQ(*chosen_set(app_.tables), "rovu");
  EXPECT_EQ(select_set(app_.tables, "Rovu", sets), "");
  EXPECT_FALSE(chosen_set(app_.tables));
  EXPECT_EQ(select_set(app_.tables, "rovu", {}), "");
}

TEST_F(MoneyCommands, TheRoundIsStartedOrAskedThroughTheDaemon) {
  EXPECT_EQ(call("money_start").second, "no daemon port file");
  EXPECT_FALSE(round_sessions_report());

  struct Case {
    std::string trigger;
    bool ok;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"ok":true})", true, "null"},
           {R"({"ok":false,"error":"Already running: money-round"})", false, "Already running: money-round"},
           {R"({"ok":false})", false, "going through your money did not start"},
           {R"({"ok":false,"error":""})", false, ""}}) {
    auto seen = std::make_shared<MoneySeen>();
    fakes::FakeDaemon daemon(money_router(seen, "{}", "{}", c.trigger));
    daemon.serve_open_vault();
    auto [ok, text] = call("money_start", R"({"handover":false})");
    EXPECT_EQ(ok, c.ok) << c.trigger;
    EXPECT_EQ(text, c.text) << c.trigger;
    ASSERT_EQ(seen->all().size(), 1u);
    EXPECT_EQ(seen->all()[0].second, R"({"cadence":"money-round"})");
  }
  EXPECT_FALSE(money_state(app_.tables).copy().handed_over);

  auto seen = std::make_shared<MoneySeen>();
  fakes::FakeDaemon daemon(money_router(seen, "{}", "{}", R"({"ok":true})"));
  daemon.serve_open_vault();
  EXPECT_TRUE(call("money_start", R"({"handover":true})").first);
  EXPECT_TRUE(money_state(app_.tables).copy().handed_over);
}

TEST_F(MoneyCommands, AnAskGoesToTheNewestRunningRoundElseStartsOne) {
  const std::string live = R"({"ok":true,"sessions":["tf-dreamer-money-round-a","qm-dreamer-money-round-c",)"
                           R"("tf-dreamer-money-round-b"],"waiting":[{"question":"q"},{"session":"s","question":3}],)"
                           R"("limits":[{"session":"l","resets_at":5}]})";
  auto report = read_round_sessions(live);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->waiting, (std::vector<WaitingSession>{{"s", ""}}));
  EXPECT_EQ(report->limits, (std::vector<LimitedSession>{{"l", std::nullopt}}));
  EXPECT_FALSE(read_round_sessions(R"({"sessions":["tf-dreamer-money-round-a"]})"));
  EXPECT_FALSE(read_round_sessions(R"({"ok":false})"));

  {
    auto seen = std::make_shared<MoneySeen>();
    fakes::FakeDaemon daemon(money_router(seen, live, R"({"ok":true})", R"({"ok":true})"));
    daemon.serve_open_vault();
    EXPECT_FALSE(ask_running_money_round("look at March"));
    ASSERT_EQ(seen->all().size(), 1u);
    EXPECT_EQ(seen->all()[0].first, "/dreamer/message");
    EXPECT_EQ(*json::parse(seen->all()[0].second), *json::parse(R"({"text":"look at March","cadence":"money-round"})"));
  }
  {
    // A delivery the daemon does not confirm starts a round instead.
    auto seen = std::make_shared<MoneySeen>();
    fakes::FakeDaemon daemon(money_router(seen, live, R"({"ok":false})", R"({"ok":true})"));
    daemon.serve_open_vault();
    EXPECT_FALSE(ask_running_money_round("x"));
    ASSERT_EQ(seen->all().size(), 2u);
    EXPECT_EQ(seen->all()[1].first, "/dreamer/trigger");
  }
  {
    // No live round: straight to a start.
    auto seen = std::make_shared<MoneySeen>();
    fakes::FakeDaemon daemon(money_router(seen, R"({"ok":false})", R"({"ok":true})", R"({"ok":true})"));
    daemon.serve_open_vault();
    EXPECT_FALSE(ask_running_money_round("x"));
    ASSERT_EQ(seen->all().size(), 1u);
    EXPECT_EQ(seen->all()[0].first, "/dreamer/trigger");
  }
}

TEST_F(MoneyCommands, TheMadeUpHouseholdOpensInAWindowOfItsOwn) {
  const fs::path household = dir_.path() / "Demo";
  const fs::path record = fakes::window_already_open(household);
  const std::size_t before = fakes::times_brought_forward(household);
  EXPECT_EQ(
      money_demo_open("en", {0, {}}).error().display(),
      "Couldn't open the made-up household: the background helper is not running yet. Your own money is untouched.");

  fs::create_directories(household / ".tallyfern");
  const std::string named = R"({"ok":true,"vault":)" + json::to_text(json::Value(household.string())) + "}";
  struct Case {
    std::string reply;
    std::string error;  // empty: opened
  };
  for (const auto& c : std::vector<Case>{
           {R"({"ok":false,"why":"no data set."})",
            "Couldn't open the made-up household: no data set. Your own money is untouched."},
           {R"({"ok":false})",
            "Couldn't open the made-up household: the helper did not say why. Your own money is untouched."},
           {named,
            "Couldn't open the made-up household: the folder it named is not the made-up household. Your own money is "
            "untouched."},
       }) {
    auto seen = std::make_shared<MoneySeen>();
    fakes::FakeDaemon daemon(money_router(seen, "{}", "{}", "{}", c.reply));
    daemon.serve_open_vault();
    EXPECT_EQ(money_demo_open("en", {0, {}}).error().display(), c.error) << c.reply;
  }
  // The data set could not be fetched (the daemon's 502): it needs the
  // internet, in the person's language.
  {
    auto seen = std::make_shared<MoneySeen>();
    fakes::FakeDaemon daemon(
        money_router(seen, "{}", "{}", "{}", R"({"ok":false,"why":"could not fetch the demo dataset"})", 502));
    daemon.serve_open_vault();
    EXPECT_EQ(money_demo_open("en", {0, {}}).error().display(),
              "Couldn't open the made-up household: it is fetched from the internet, and that did not work just now. "
              "Check the internet connection, then try again. Your own money is untouched.");
    EXPECT_EQ(money_demo_open("fi", {0, {}}).error().display(),
              "Keksittyä kotitaloutta ei voitu avata: se haetaan internetistä, eikä se onnistunut juuri nyt. "
              "Tarkista internetyhteys ja yritä uudelleen. Omiin rahoihisi ei ole koskettu.");
  }
  EXPECT_EQ(fakes::times_brought_forward(household), before);

  fs::create_directories(household / ".pennyrook/demo-household");
  auto seen = std::make_shared<MoneySeen>();
  fakes::FakeDaemon daemon(money_router(seen, "{}", "{}", "{}", named));
  daemon.serve_open_vault();
  auto [ok, text] = call("money_demo_open", R"({"locale":"en"})");
  EXPECT_TRUE(ok) << text;
  EXPECT_EQ(*json::parse(text), *json::parse(named));
  EXPECT_EQ(fakes::times_brought_forward(household), before + 1);
  ASSERT_EQ(seen->all().size(), 1u);
  EXPECT_EQ(seen->all()[0].second, "{}");
  fs::remove(record);
}

TEST_F(MoneyCommands, WordsComeInTheStoredLanguageWithEnglishKeys) {
  auto english = *json::parse(call("money_words").second);
  EXPECT_EQ(english["_language"].as_string(), "en");
  EXPECT_EQ(english["rows_count_other"].as_string(), "{count} rows");
  EXPECT_EQ(english["holdings_title"].as_string(), "What you own");
  EXPECT_EQ((*json::parse(call("money_words", R"({"locale":"fi-FI"})").second))["_language"].as_string(), "fi");
  auto polish = *json::parse(call("money_words", R"({"locale":"pl"})").second);
  EXPECT_TRUE(polish.find("rows_count_one") != nullptr);
  EXPECT_TRUE(polish.find("rows_count_few") == nullptr);
  EXPECT_EQ(polish.as_object().size(), english.as_object().size());
  write(".tallyfern/config.json", R"({"locale":"sv|FI"})");
  auto swedish = *json::parse(call("money_words", R"({"locale":"de-DE"})").second);
  EXPECT_EQ(swedish["_language"].as_string(), "sv");
  EXPECT_EQ(swedish["sets_household"].as_string(), "Hushåll");
}

TEST_F(MoneyCommands, ItemsAndViewsAreReadOnlyInsideTheChosenMoneyFolder) {
  write("Notes/money/items/acme.md", "---\nvendor: \"Acme AB\"\n---\nPays monthly.\r\nTwice.");
  write("Notes/money/items/plain.md", "No front matter\n");
  write("Notes/money/views/spoken-for.md", "---\nkind: view\n---\n# Where the money goes\n\nOne.\n\nTwo.\n# Again\n");
  write("Notes/money/views/monthly.md", "## Monthly\nrows\n");
  write("Notes/money/round.md", "# Secret round\n");
  EXPECT_EQ(call("money_item", R"({"slug":"acme"})").second, R"({"body":"Pays monthly.\nTwice.","vendor":"Acme AB"})");
  EXPECT_EQ(call("money_item", R"({"slug":"plain"})").second, R"({"body":"No front matter\n","vendor":null})");
  EXPECT_EQ(call("money_item", R"({"slug":"missing"})").second, R"({"body":"","vendor":null})");
  EXPECT_EQ(call("money_view", R"({"slug":"spoken-for"})").second,
            R"({"body":"\nOne.\n\nTwo.\n# Again\n","title":"Where the money goes"})");
  EXPECT_EQ(call("money_view", R"({"slug":"monthly"})").second, R"({"body":"## Monthly\nrows\n","title":null})");
  for (std::string_view slug : {"../round", "a/b", "a\\\\b", ".."}) {
    const std::string args = std::string(R"({"slug":")") + std::string(slug) + "\"}";
    auto [ok, text] = call("money_view", args);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(text.ends_with(" is not a view name")) << text;
    EXPECT_TRUE(call("money_item", args).second.ends_with(" is not an item name"));
  }
  EXPECT_EQ(call("money_view", R"({"slug":"../round"})").second, "../round is not a view name");
  EXPECT_EQ(call("money_view", "{}").first, false);

  // A folder of the money folder that leads out of the vault is not read.
  fs::create_directories(dir_.path() / "outside");
  std::ofstream(dir_.path() / "outside/x.md") << "# Not yours\n";
  fs::create_directory_symlink(dir_.path() / "outside", vault_ / "Notes/money/reports");
  fs::remove_all(vault_ / "Notes/money/views");
  fs::create_directory_symlink(dir_.path() / "outside", vault_ / "Notes/money/views");
  EXPECT_EQ(call("money_view", R"({"slug":"x"})").second, R"({"body":"","title":null})");
  fs::create_directory_symlink(dir_.path() / "outside", vault_ / "Notes/money/asks");
  auto [asked, why] = call("money_ask", R"({"verb":"said","rows":[],"words":"hi"})");
  EXPECT_FALSE(asked);
  EXPECT_TRUE(why.starts_with("asks/: ")) << why;
  EXPECT_EQ(list_md_files(dir_.path() / "outside").size(), 1u);

  write("Notes/money/bills/elbolaget-2025-03.md",
        "---\npayee: Elbolaget\nchecks: known-payee\n---\nChecked the IBAN.\n");
  EXPECT_EQ(call("money_bill", R"({"name":"elbolaget-2025-03","locale":"en"})").second,
            R"({"body":"Checked the IBAN.\n","caption":"what Pennyrook knows about this bill, as it wrote it down",)"
            R"("payee":"Elbolaget"})");
  EXPECT_EQ(call("money_bill", R"({"name":"../secret"})").second, "money_bill: ../secret is not a bill note's name");
  EXPECT_EQ(call("money_bill", R"({"name":"  "})").second, "money_bill:    is not a bill note's name");
  EXPECT_EQ(call("money_bill", R"({"name":"gone"})").second, "money_bill: no bills/gone.md");
}

std::string money_ask_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(MoneyCommands, AResearchAskIsWrittenUnderAsksAndHandedToTheRound) {
  auto seen = std::make_shared<MoneySeen>();
  fakes::FakeDaemon daemon(money_router(seen, R"({"ok":false})", "{}", R"({"ok":true})"));
  daemon.serve_open_vault();
  EXPECT_EQ(call("money_research", R"({"kind":"dividends"})").second, "dividends is not a research kind");
  EXPECT_FALSE(fs::exists(vault_ / "Notes/money/asks"));

  auto [ok, text] =
      call("money_research", R"({"kind":"cost","holding":"Global \"A\" fund","isin":"SE0001\nstatus: done",)"
                             R"("account":"","stamp":"2025-03-02-143012","locale":"sv"})");
  ASSERT_TRUE(ok) << text;
  const std::string note = money_ask_file(vault_ / "Notes/money/asks/2025-03-02-143012.md");
  EXPECT_TRUE(note.starts_with("---\nstatus: open\nasked_at: ")) << note;
  EXPECT_NE(note.find("\nverb: \"research\"\nresearch: cost\nlabel: \""), std::string::npos) << note;
  EXPECT_NE(note.find("\nholding: \"Global 'A' fund\"\nisin: SE0001 status: done\n---\n"), std::string::npos) << note;
  EXPECT_EQ(note.find("account:"), std::string::npos);
  EXPECT_TRUE(note.ends_with(
      "From What you own: they asked what this holding cost you in money over the last year about *Global \"A\" fund* "
      "(ISIN SE0001\nstatus: done). Follow the money-research skill: arithmetic about what they "
      "hold, never advice; write the answer to `research/` with its data and that data's date, "
      "and mark the ask done in `asks/`.\n"))
      << note;
  ASSERT_EQ(seen->all().size(), 1u);
  EXPECT_EQ(seen->all()[0].first, "/dreamer/trigger");

  // The same second again: an ask of its own, not written over the first.
  EXPECT_TRUE(call("money_research", R"({"kind":"where","stamp":"2025-03-02-143012"})").first);
  EXPECT_TRUE(fs::exists(vault_ / "Notes/money/asks/2025-03-02-143012-2.md"));
  EXPECT_EQ(money_ask_file(vault_ / "Notes/money/asks/2025-03-02-143012.md"), note);
  // A stamp of another form names the note from the present time.
  EXPECT_TRUE(call("money_research", R"({"kind":"where","stamp":"2025-03-02 14:30"})").first);
  EXPECT_EQ(list_md_files(vault_ / "Notes/money/asks").size(), 3u);

  fs::create_directories(vault_ / ".pennyrook/demo-household");
  EXPECT_EQ(call("money_research", R"({"kind":"cost"})").second,
            "money_research: this is the made-up household, so nothing is sent");
  EXPECT_EQ(list_md_files(vault_ / "Notes/money/asks").size(), 3u);
}

// An ask the page sends again under the same request id (its answer lost to
// a kill) finds the note it wrote; a new request writes a new ask, even
// when it asks the same.
TEST_F(MoneyCommands, ARetriedAskFindsTheNoteItWrote) {
  auto seen = std::make_shared<MoneySeen>();
  fakes::FakeDaemon daemon(money_router(seen, R"({"ok":false})", "{}", R"({"ok":true})"));
  daemon.serve_open_vault();
  const std::string said = R"({"verb":"said","rows":[],"words":"why so much on food?","request":"a1")";
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto [ok, text] = call("money_ask", said + "}");
    ASSERT_TRUE(ok) << text;
  }
  ASSERT_EQ(list_md_files(vault_ / "Notes/money/asks").size(), 1u);
  const std::string note = money_ask_file(vault_ / "Notes/money/asks" / list_md_files(vault_ / "Notes/money/asks")[0]);
  EXPECT_TRUE(note.starts_with("---\nrequest: a1\nstatus: open\n")) << note;
  EXPECT_TRUE(call("money_ask", R"({"verb":"said","rows":[],"words":"why so much on food?","request":"a2"})").first);
  EXPECT_TRUE(call("money_research", R"({"kind":"cost","request":"b1"})").first);
  EXPECT_TRUE(call("money_research", R"({"kind":"cost","request":"b1"})").first);
  EXPECT_EQ(list_md_files(vault_ / "Notes/money/asks").size(), 3u);
  // Without an id every call is an ask of its own, as before.
  EXPECT_TRUE(call("money_research", R"({"kind":"cost"})").first);
  EXPECT_EQ(list_md_files(vault_ / "Notes/money/asks").size(), 4u);
  // An id that could add lines of its own to the note is refused.
  auto [ok, text] = call("money_ask", R"({"verb":"said","rows":[],"words":"x","request":"a\nstatus: done"})");
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "asks/: a status: done is not a request id");
  EXPECT_EQ(list_md_files(vault_ / "Notes/money/asks").size(), 4u);
}

TEST_F(MoneyCommands, AnAskNamesTheRowsItFoundAndGoesIntoTheRunningRound) {
  auto seen = std::make_shared<MoneySeen>();
  fakes::FakeDaemon daemon(
      money_router(seen, R"({"ok":true,"sessions":["tf-dreamer-money-round-1"]})", R"({"ok":true})", R"({"ok":true})"));
  daemon.serve_open_vault();
  write("Notes/money/rows/2025-03.md",
        "| ID | Date | Bank text | Amount | Name |\n|---|---|---|---|---|\n"
        "| r1 | 2025-03-01 | ICA | -12,50 | Food |\n| r2 | 2025-03-02 | SL | -40 | |\n"
        "| | 2025-03-03 | x | 1 | |\n");
  EXPECT_EQ(call("money_ask", R"({"verb":"said","rows":[],"words":"  "})").second, "nothing was said");
  EXPECT_FALSE(call("money_ask", R"({"rows":[]})").first);
  EXPECT_FALSE(fs::exists(vault_ / "Notes/money/asks"));

  EXPECT_TRUE(call("money_ask", R"({"verb":"Not \"right\"","rows":["r2","r9"],"group":"Food \"x\"",)"
                                R"("period":"2025-03","stamp":"2025-03-02-143012"})")
                  .first);
  const std::string note = money_ask_file(vault_ / "Notes/money/asks/2025-03-02-143012.md");
  EXPECT_NE(note.find("\nverb: \"Not 'right'\"\nperiod: 2025-03\ngroup: \"Food \"x\"\"\nrows:\n  - r2\n---\n"),
            std::string::npos)
      << note;
  EXPECT_TRUE(
      note.ends_with("From the details screen: **Not \"right\"** on the group *Food \"x\"* on the row `r2` "
                     "(2025-03-02, SL, -40). Answer into the rows' own files (`rows/`, `evidence/`, `lines/`, "
                     "`axes.md`) and mark the ask done in `asks/`; anything that changes something is a "
                     "judgment card first.\n"))
      << note;
  ASSERT_EQ(seen->all().size(), 1u);
  EXPECT_EQ(seen->all()[0].first, "/dreamer/message");

  EXPECT_TRUE(call("money_ask", R"({"verb":"said about a payment","rows":[],"group":"netflix"})").first);
}

TEST_F(MoneyCommands, AnAskTheRoundCannotTakeYetIsKeptAndSaysSo) {
  auto seen = std::make_shared<MoneySeen>();
  fakes::FakeDaemon daemon(
      money_router(seen, R"({"ok":false})", "{}", R"({"ok":false,"error":"the person has not agreed to rounds yet"})"));
  daemon.serve_open_vault();
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"money_ask", R"({"verb":"said","rows":[],"words":"why so much on food?","stamp":"2025-03-02-143012"})"},
           {"money_research", R"({"kind":"cost","holding":"Fund","stamp":"2025-03-02-143013"})"}}) {
    auto [ok, text] = call(name, args);
    ASSERT_TRUE(ok) << name << ": " << text;
    const auto reply = *json::parse(text);
    EXPECT_TRUE(reply.find("kept")->as_bool()) << text;
    EXPECT_NE(reply.find("why")->as_string().view().find("the person has not agreed to rounds yet"),
              std::string_view::npos)
        << text;
  }
  EXPECT_EQ(list_md_files(vault_ / "Notes/money/asks").size(), 2u);
}

TEST_F(MoneyCommands, TheCatchUpCardIsAnsweredFromTheSkillsChanges) {
  auto seen = std::make_shared<MoneySeen>();
  fakes::FakeDaemon daemon(money_router(seen, R"({"ok":false})", "{}", R"({"ok":true})"));
  daemon.serve_open_vault();
  const auto answer = [this](std::string choice) {
    return call("money_ask", R"({"verb":"","rows":[],"stamp":"2025-04-01-100000","catchUp":")" + choice + "\"}");
  };
  EXPECT_EQ(answer("later").second, "there is nothing new to catch up on");
  EXPECT_EQ(answer("All").second, "there is nothing new to catch up on");
  EXPECT_EQ(answer("again").second, "null");

  write(".claude/skills/money-act/SKILL.md",
        "# Skill\n<!-- skill-changes: begin -->\n- `a` \u00B7 reshape \u00B7 0.9.1 \u00B7 Fees \u00B7 own group\n"
        "- `b` \u00B7 reshape \u00B7 0.10.0 \u00B7 Owned\n- `x` extra \u00B7 reshape \u00B7 0.2 \u00B7 Skipped\n"
        "- `c` \u00B7 fetch \u00B7 0.2.0 \u00B7 Bills\n- `d` \u00B7 fetch \u00B7 1.x \u00B7 Bad version\n"
        "- `e` \u00B7 reshape \u00B7 0.1.0 \u00B7 Done already\n<!-- skill-changes: end -->\n");
  write("Notes/money/round.md", "---\nskill_changes: ['e'] # done\n---\n");
  auto plan = catch_up_plan(app_.tables, true, false, true);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->release, "0.10.0");
  EXPECT_EQ(plan->reshape, (std::vector<SkillChange>{{"a", "0.9.1", "Fees \u00B7 own group", false},
                                                     {"b", "0.10.0", "Owned", false}}));
  EXPECT_EQ(plan->fetch, (std::vector<SkillChange>{{"c", "0.2.0", "Bills", true}}));
  EXPECT_FALSE(catch_up_plan(app_.tables, false, false, true));
  EXPECT_EQ(answer("All").second, "All is not a catch-up choice");

  EXPECT_EQ(answer("later").second, "null");
  EXPECT_FALSE(catch_up_plan(app_.tables, true, false, true));
  EXPECT_TRUE(catch_up_plan(app_.tables, true, false, false));
  EXPECT_EQ(answer("again").second, "null");

  EXPECT_EQ(answer("reports").second, "null");
  const std::string note = money_ask_file(vault_ / "Notes/money/asks/2025-04-01-100000.md");
  EXPECT_NE(note.find("\nverb: \"catch up\"\nmode: reports\nrelease: 0.10.0\nskill_changes: a, b\n---\n\n"),
            std::string::npos)
      << note;
  EXPECT_TRUE(
      note.ends_with("Do only the entries that rewrite from what is already here, from the skill's \"After an "
                     "update\" list, reshape first: `a`, `b`. Sign in nowhere and read no source again; `c` wait "
                     "for another time. Add each id to `skill_changes:` in `round.md` the moment its work is "
                     "done, and mark the ask done in `asks/`.\n"))
      << note;
  // The reports-only ask covers the reshape changes and, by its mode, the
  // fetch change too.
  EXPECT_FALSE(catch_up_plan(app_.tables, true, false, true));
}

TEST(MoneyCatchUp, VersionsAndPrompts) {
  EXPECT_TRUE(version_at_least("0.10.0", "0.9.1"));
  EXPECT_FALSE(version_at_least("0.1.9", "0.2.0"));
  EXPECT_FALSE(version_at_least("0.2", "0.2.0"));
  EXPECT_TRUE(version_at_least("0.2.0", "0.2"));
  EXPECT_FALSE(version_at_least("x", "0"));
  EXPECT_EQ(read_skill_changes("---\nskill_changes: [\"a\", 'b', ,c]\n---\n"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(read_skill_change_block("<!-- skill-changes: begin -->\n- `a` \u00B7 fetch \u00B7 1 \u00B7 t\n").empty());
  CatchUpPlan fetch_only{"1", {}, {{"c", "1", "t", true}}};
  EXPECT_EQ(update_ask_prompt(fetch_only, false),
            "After an update, the person pressed *Update now* on the catch-up card. Do the entries this vault has not "
            "had, from the skill's \"After an update\" list: fetch: `c`, asking for each sign-in as a round always "
            "does. Add each id to `skill_changes:` in `round.md` the moment its work is done, and mark the ask done in "
            "`asks/`.");
  EXPECT_TRUE(update_ask_prompt({"1", {}, {}}, false)
                  .ends_with("\"After an update\" list. Add each id to `skill_changes:` "
                             "in `round.md` the moment its work is done, and mark the "
                             "ask done in `asks/`."));
}

TEST(MoneyAskTexts, PromptsAndStems) {
  EXPECT_EQ(file_stamp_from("2025-03-02T14:30:12Z"), "2025-03-02-143012");
  EXPECT_EQ(file_stamp_from("2025-03"), "202503");
  EXPECT_EQ(finish_sentence(" why? "), "why?");
  EXPECT_EQ(finish_sentence("(see this)"), "(see this)");
  EXPECT_EQ(finish_sentence("food"), "food.");
  EXPECT_EQ(money_ask_prompt("said", {}, std::nullopt, std::nullopt),
            "From the home screen, in the person's own words:  Answer them where the answer belongs (`round.md`, the "
            "report, the rows' own files) and mark the ask done in `asks/`; anything that changes something is a "
            "judgment card first.");
  const std::vector<AskedRow> three = {{"a", "", "", "", ""}, {"b", "", "", "", ""}, {"c", "", "", "", ""}};
  EXPECT_TRUE(money_ask_prompt("said", three, std::nullopt, "hm")
                  .starts_with("From the details screen: **said** on 3 rows: `a`, `b`, `c`. In their words: hm."));
  EXPECT_EQ(money_ask_prompt("x", {{"r", "d", "t", "5", "N"}}, std::nullopt, std::nullopt).substr(0, 48),
            "From the details screen: **x** on the row `r` (d");
  EXPECT_NE(money_ask_prompt("x", {{"r", "d", "t", "5", "N"}}, std::nullopt, std::nullopt).find("(d, t, 5, named N)."),
            std::string::npos);
}

}  // namespace
}  // namespace qm::desktop
