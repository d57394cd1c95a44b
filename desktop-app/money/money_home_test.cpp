// The money home: its rules as tables, and the command through the
// dispatcher over a fixture money folder in a temporary vault, with a
// daemon stand-in for the round's sessions.
#include "desktop-app/money/money_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/money/money_bills.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_catch_up.h"
#include "desktop-app/money/money_dates.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/money_vault.h"
#include "desktop-app/testing/open_window.h"
#include "desktop-app/testing/test_app.h"
#include "desktop-app/shell/null_shell.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

const decisions::TextLocale kHomeEnglish = decisions::locale_chain("en");

TEST(MoneyHomeRules, TheShownPeriod) {
  const std::vector<std::string> filled = {"12m-2025-03", "2025-02", "2025-01", "2024"};
  const std::vector<std::string> joint = {"2025-03"};
  struct Case {
    std::optional<std::string> asked;
    ShownPeriod shown;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, {"2025-02", false}},
                                         {"joint-2025-03", {"2025-03", true}},
                                         {"joint-2025-02", {"2025-02", false}},
                                         {"2025-01", {"2025-01", false}},
                                         {"2025-03", {"2025-02", false}},
                                         {"12m-2025-03", {"12m-2025-03", false}},
                                         {"../../etc", {"2025-02", false}}}) {
    EXPECT_EQ(choose_shown_period(c.asked, filled, joint), c.shown) << c.asked.value_or("none");
  }
  EXPECT_EQ(choose_shown_period(std::nullopt, {"12m-2025-03", "2024"}, {}), (ShownPeriod{"12m-2025-03", false}));
  EXPECT_EQ(choose_shown_period(std::nullopt, {}, joint), ShownPeriod{});
  EXPECT_TRUE(report_has_figures("## Spent\n€ 412"));
  EXPECT_TRUE(report_has_figures("## Spent\nⅫ months"));
  EXPECT_FALSE(report_has_figures("# 2025\nno figures yet\n## Notes\nwords only"));
  EXPECT_EQ(joint_periods_of({"joint-2025-03.md", "joint-x.md", "joint-.md", "2025-03.md", "joint-2025-Q1.md"}),
            (std::vector<std::string>{"2025-03", "2025-Q1"}));
}

TEST(MoneyHomeRules, AcceptedPeriodsAxesAndViews) {
  EXPECT_EQ(accepted_periods("- 2025-03 and more\n   - 2025-03 again\n* 2025-02\n-2025-01\n"),
            (std::vector<std::string>{"2025-03"}));
  const auto axes =
      read_axes("## Who pays (payer)\n- Food · Rent · *Travel*\n## Home Budget\n## Shop ()\nIca\n", kHomeEnglish);
  ASSERT_EQ(axes.size(), 3u);
  EXPECT_EQ(axes[0], (MoneyAxis{"Who pays", "category", {"Food", "Rent", "Travel"}}));
  EXPECT_EQ(axes[1], (MoneyAxis{"Home Budget", "home-budget", {}}));
  EXPECT_EQ(axes[2], (MoneyAxis{"Shop", "shop", {"Ica"}}));
  EXPECT_EQ(read_axes("", kHomeEnglish), (std::vector<MoneyAxis>{default_axis(kHomeEnglish)}));
  EXPECT_EQ(read_axes("## Second (payer)", kHomeEnglish)[0].slug, "category");
  EXPECT_EQ(view_title("spend", "---\na: b\n---\n#  Where it goes \n"), "Where it goes");
  EXPECT_EQ(view_title("spend", "no title"), "spend");
}

TEST(MoneyHomeRules, WhatTheRoundIsDoing) {
  const RoundSessionsReport none{};
  const RoundSessionsReport live{{"tf-dreamer-money-round-20250301-0900", "tf-dreamer-money-round-20250301-1000",
                                  "tf-dreamer-growth-round-20250302"},
                                 {{"tf-dreamer-money-round-20250301-1000", "  "}},
                                 {}};
  RoundSessionsReport limited = live;
  limited.limits = {{"tf-dreamer-money-round-20250301-1000", "2025-03-01T14:30:00Z"}};
  RoundSessionsReport asking = live;
  asking.waiting = {{"tf-dreamer-money-round-20250301-1000", "Which card is yours?"}};
  struct Case {
    std::function<void(RoundInputs&)> set;
    std::string activity;
    std::string button;
    bool starting, first_day;
  };
  const std::string idle = "Nothing running just now — nothing is waiting on you.";
  const std::vector<Case> cases = {
      {[&](RoundInputs& i) { i.sessions = none; }, idle, "Take another look", false, true},
      {[&](RoundInputs& i) { i.sessions = std::nullopt; }, idle, "Take another look", true, false},
      {[&](RoundInputs& i) {
         i.sessions = none;
         i.since_handover = 89.0;
       },
       idle, "Take another look", true, false},
      {[&](RoundInputs& i) {
         i.sessions = none;
         i.since_handover = 90.0;
       },
       idle, "Take another look", false, true},
      {[&](RoundInputs& i) {
         i.sessions = none;
         i.has_rows = true;
       },
       idle, "Take another look", false, false},
      {[&](RoundInputs& i) {
         i.sessions = live;
         i.current = "Reading the second bank";
       },
       "Reading the second bank", "Take another look", false, false},
      {[&](RoundInputs& i) { i.sessions = live; }, "Starting…", "Take another look", false, false},
      {[&](RoundInputs& i) { i.sessions = asking; }, "Waiting for you: Which card is yours?", "Take another look",
       false, false},
      {[&](RoundInputs& i) { i.sessions = limited; },
       "Your AI subscription has hit its usage limit. The work carries on by itself once it resets, 14:30.",
       "Take another look", false, false},
      {[&](RoundInputs& i) {
         i.open_cards = 2;
         i.sessions = none;
       },
       "Waiting for your answers above.", "Take another look", false, false},
      {[&](RoundInputs& i) {
         i.open_cards = 1;
         i.sessions = none;
         i.status = "waiting-on-you";
       },
       "Waiting for your answer above.", "Take another look", false, false},
      {[&](RoundInputs& i) {
         i.sessions = none;
         i.status = "waiting-on-you";
       },
       "Your answer is in. Carry on to let it finish.", "Carry on", false, false},
      {[&](RoundInputs& i) {
         i.sessions = none;
         i.status = "running";
       },
       "It stopped before it was done. Carry on when you are ready.", "Carry on", false, false},
      {[&](RoundInputs& i) {
         i.sessions = none;
         i.folder_blank = false;
       },
       idle, "Take another look", false, false},
      {[&](RoundInputs& i) {
         i.demo = true;
         i.sessions = std::nullopt;
         i.since_handover = 1.0;
       },
       idle, "Take another look", false, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RoundInputs in;
    cases[i].set(in);
    const RoundState s = round_state(in, kHomeEnglish);
    EXPECT_EQ(s.activity, cases[i].activity) << i;
    EXPECT_EQ(s.button, cases[i].button) << i;
    EXPECT_EQ(s.starting, cases[i].starting) << i;
    EXPECT_EQ(s.first_day, cases[i].first_day) << i;
  }
  RoundInputs no_time;
  no_time.sessions = limited;
  no_time.sessions->limits[0].resets_at = "soon";
  EXPECT_EQ(round_state(no_time, kHomeEnglish).activity,
            "Your AI subscription has hit its usage limit. The work carries on by itself once it resets.");
  RoundInputs running;
  running.sessions = live;
  EXPECT_TRUE(round_state(running, kHomeEnglish).running);
  EXPECT_TRUE(round_state(running, kHomeEnglish).busy);
  RoundInputs demo;
  demo.demo = true;
  EXPECT_TRUE(round_state(demo, kHomeEnglish).reachable);
  EXPECT_FALSE(round_state(demo, kHomeEnglish).busy);
}

TEST(MoneyHomeRules, BillsDueSoonAndTheirOrder) {
  auto bills = read_bill_entries(
      "| Bill | Amount | Due | Status |\n|---|---|---|---|\n"
      "| B | 1 234,50 SEK | 2025-03-15 | Later: after payday |\n"
      "| A | 129 kr | 2025-03-15 | pending |\n"
      "| C | 12 EURO | 2025-03-16 | found |\n"
      "| D | 5 | 2024-12-01 | paid |\n"
      "| E | 5 | 2024-12-01 | failed |\n"
      "| F | 5 | next week | found |\n"
      "|  | 5 | 2024-12-01 | found |\n");
  ASSERT_EQ(bills.size(), 6u);
  EXPECT_EQ(bills[0].status_word, "Later");
  EXPECT_EQ(bills[0].status_note, "after payday");
  EXPECT_EQ(bills[0].currency, "SEK");
  EXPECT_EQ(bills[0].amount_cents, 123450);
  EXPECT_FALSE(bills[1].currency);
  EXPECT_FALSE(bills[1].status);
  EXPECT_EQ(bill_section_slug(bills[1].status), "needs_you");
  EXPECT_FALSE(bills[2].currency);
  sort_bills(bills);
  std::string order;
  for (const auto& b : bills) order += b.bill;
  EXPECT_EQ(order, "DEABCF");
  const std::int64_t today = *money_day_number("2025-03-01");
  std::string soon;
  for (const auto& b : bills_due_soon(bills, today)) soon += b.bill;
  EXPECT_EQ(soon, "EAB");
}

class MoneyHome : public testing_money::MoneyVaultTest {
 protected:
  void copy_fixture() {
    fs::create_directories(vault_ / "Notes");
    fs::copy(fs::path(build_paths::source_root()) / "desktop-app/testdata/money", vault_ / "Notes/money",
             fs::copy_options::recursive);
  }
  json::Value home(std::string args = "{}") {
    auto [ok, text] = call("money_home", std::move(args));
    EXPECT_TRUE(ok) << text;
    auto reply = json::parse(text);
    EXPECT_TRUE(reply) << text;
    return reply ? *reply : json::Value();
  }
  static http::Router sessions_router(std::string body) {
    http::Router r;
    EXPECT_TRUE(r.add(http::Method::get, "/dreamer/sessions",
                      {[body](http::Request&) { return http::Reply::json(body, 200); }}));
    return r;
  }
};

TEST_F(MoneyHome, AnotherEditionRefuses) {
  AppContext other{shell_, rt_, owned_, session_, shown_, "Tallyfern"};
  Dispatcher d(other);
  EXPECT_EQ(call_command(d, "money_home", R"({"locale":"sv"})", std::chrono::seconds(20)).second,
            "money_home is a Pennyrook command and this is a Tallyfern build");
}

TEST_F(MoneyHome, AnEmptyMoneyFolderIsTheFirstDay) {
  auto reply = home();
  const std::string text = json::to_text(reply);
  EXPECT_TRUE(text.starts_with(R"({"accepted":false,"activity":)")) << text;
  EXPECT_TRUE(text.ends_with(R"("views":[]})")) << text;
  for (std::string_view key : {"show", "report", "rows_period", "chart_context", "spoken_for", "total", "said", "demo",
                               "catch_up", "holdings", "unnamed_card", "live_row"}) {
    EXPECT_TRUE(reply[key].is_null()) << key;
  }
  EXPECT_EQ(json::to_text(reply["groups"]), "[]");
  EXPECT_EQ(json::to_text(reply["bills_folder"]),
            R"({"bill_texts":{},"bills":"","costs":{},"debts":"","holdings":"","holdings_dates":[],"research":{}})");
  EXPECT_EQ(json::to_text(reply["axes"]), R"([{"name":"The usual groups","slug":"category"}])");
  // No daemon: nothing is known of the round, so it may be starting.
  EXPECT_FALSE(reply["reachable"].as_bool());
  EXPECT_TRUE(reply["starting"].as_bool());
  EXPECT_FALSE(reply["first_day"].as_bool());

  fakes::FakeDaemon daemon(sessions_router(R"({"ok":true,"sessions":[]})"));
  daemon.serve_open_vault();
  reply = home();
  EXPECT_TRUE(reply["reachable"].as_bool());
  EXPECT_FALSE(reply["starting"].as_bool());
  EXPECT_TRUE(reply["first_day"].as_bool());
  EXPECT_EQ(reply["every_line"].as_string(), "No rows in this period.");
  EXPECT_EQ(reply["details_title"].as_string(), "Details");
  EXPECT_EQ(reply["details_title_tpl"].as_string(), "Details for \u0001");
}

TEST_F(MoneyHome, TheFixtureFolderInEnglish) {
  copy_fixture();
  fakes::FakeDaemon daemon(sessions_router(R"({"ok":true,"sessions":["tf-dreamer-money-round-20250301-1000"]})"));
  daemon.serve_open_vault();
  auto r = home(R"({"locale":"en","today":"2025-03-01","settling":["r2"]})");
  EXPECT_EQ(r["show"].as_string(), "2025-03");
  EXPECT_EQ(r["shown_words"].as_string(), "March 2025");
  EXPECT_FALSE(r["is_joint"].as_bool());
  EXPECT_TRUE(r["running"].as_bool());
  EXPECT_EQ(r["activity"].as_string(), "Reading the second bank");
  EXPECT_EQ(r["button"].as_string(), "Carry on");
  EXPECT_EQ(r["total"].as_string(), "€310 saved: 2 actions, checked 1 March");
  EXPECT_EQ(r["named_line"].as_string(), "Most of March has a name.");
  EXPECT_EQ(r["live_group"].as_string(), "Food");
  EXPECT_EQ(json::to_text(r["asks_done"]), R"(["2025-03-01-bank"])");
  EXPECT_EQ(json::to_text(r["items"]), R"(["netflix"])");
  EXPECT_EQ(json::to_text(r["views"]), R"([{"slug":"spend","title":"Where the money goes"}])");
  EXPECT_EQ(json::to_text(r["also"]), R"([{"period":"2025-03","slug":"joint-2025-03","words":"All of March 2025"}])");
  EXPECT_EQ(json::to_text(r["shelf"]),
            R"([{"items":[{"slug":"2025-02","words":"Feb"}],"year":"2025","year_written":false}])");
  EXPECT_EQ(json::to_text(r["read"]), R"([{"count":"42 read","source":"Nordbank","window":"1 Feb 2025 – 31 Mar 2025"},)"
                                      R"({"count":"7 read","source":"Card","window":"1 Mar 2025 – 10 Mar 2025"}])");
  EXPECT_EQ(json::to_text(r["coverage"]), R"(["Card is read up to 10 Mar 2025 only."])");
  EXPECT_EQ(
      json::to_text(r["recurring"]),
      R"([{"amount":"€12.99 a month · €155.88 a year","commitment":"Netflix","decision":"Kept: cheaper than the alternatives",)"
      R"("item":"netflix","last_seen":"Last seen 7 Mar","verified":false},)"
      R"({"amount":"€240 a year, paid in March","commitment":"Home insurance","decision":"Not asked yet","item":null,)"
      R"("last_seen":"Last seen 2 Mar","verified":false}])");
  // Groups: the unnamed row and the one being settled first, then the listed groups.
  std::string groups;
  for (auto& g : r["groups"].as_array()) {
    groups += std::string(g["label"].as_string()) + " " + std::string(g["total"].as_string()) + " " +
              (g["in_report"].is_null() ? "-" : std::string(g["in_report"].as_string())) + "|";
  }
  EXPECT_EQ(groups,
            "Not named yet \u221262.99 -|Food \u2212412.00 €412 in the report|Home \u22121,250.00 €1,250 in the report|"
            "Fun — -|");
  auto& first = r["groups"].as_array()[0]["rows"].as_array();
  EXPECT_EQ(first[0]["status"].as_string(), "Looking into it now");
  EXPECT_EQ(first[1]["status"].as_string(), "not named yet");
  auto& food = r["groups"].as_array()[1]["rows"].as_array()[0];
  EXPECT_EQ(food["evidence"].as_string(), "Paid at the supermarket.");
  EXPECT_EQ(json::to_text(food["lines"]), R"({"rows":[{"amount":"3,50","line":"Bread","source":"receipt"}]})");
  EXPECT_EQ(
      json::to_text(r["ids"]),
      R"([{"id":"r1","unnamed":false},{"id":"r2","unnamed":false},{"id":"r3","unnamed":true},{"id":"r4","unnamed":false}])");
  EXPECT_EQ(r["every_line"].as_string(), "Every line: 4 rows");
  EXPECT_EQ(r["details_title"].as_string(), "Details for March 2025");
  ASSERT_EQ(r["unnamed"].as_array().size(), 1u);
  EXPECT_EQ(json::to_text(r["unnamed"].as_array()[0]["before"]).find(R"("id":"r2")") != std::string::npos, true);
  EXPECT_EQ(r["spoken_for"].as_string(), R"({"builtin":"spoken-for","months":["2025-02","2025-03"]})");
  EXPECT_EQ(json::to_text(r["chart_context"]["groups"]), R"(["Home","Food","Fun"])");
  EXPECT_EQ(json::to_text(r["number_style"]),
            R"({"decimal":".","group":",","symbolAfter":false,"symbolSpaced":false})");
  // Bills, today 2025-03-01: Rent is due today, Electricity in 13 days.
  std::string due;
  for (auto& b : r["due_soon"].as_array())
    due += std::string(b["name"].as_string()) + " " + std::string(b["amount"].as_string()) + " " +
           std::string(b["due"].as_string()) + "|";
  EXPECT_EQ(due, "Rent 9,500.00\u00A0SEK due today|Electricity €1,234.50 due 14 Mar|");
  // The bill's note passed two of its four checks, so its first paragraph warns.
  EXPECT_EQ(r["due_soon"].as_array()[1]["file"].as_string(), "electricity");
  EXPECT_EQ(r["due_soon"].as_array()[1]["warning"].as_string(), "Checked the payee.");
  EXPECT_EQ(r["due_soon"].as_array()[0]["status"].as_string(), "approved");
  // What you own: one reading, so no change; the cash row counts but is no fund.
  EXPECT_EQ(r["holdings"]["home_line"].as_string(), "€12,250.50 in what you own, read 31 Mar");
  EXPECT_EQ(r["holdings"]["read"].as_string(), "read 31 Mar 2025");
  auto& isk = r["holdings"]["accounts"].as_array()[0];
  EXPECT_EQ(isk["value"].as_string(), "€12,250.50");
  EXPECT_TRUE(isk["change"].is_null());
  ASSERT_EQ(isk["funds"].as_array().size(), 1u);
  EXPECT_EQ(isk["funds"].as_array()[0]["value"].as_string(), "€12,000");
  EXPECT_EQ(r["holdings"]["across"].as_array().size(), 2u);
  std::string sections;
  for (auto& s : r["bill_sections"].as_array())
    sections += std::string(s["slug"].as_string()) + ":" + std::to_string(s["bills"].as_array().size()) + " ";
  EXPECT_EQ(sections, "needs_you:2 pays_itself:1 paid:1 ");
  EXPECT_EQ(json::to_text(r["bills_folder"]["holdings_dates"]), R"(["2025-03-31"])");
  EXPECT_TRUE(r["bills_folder"]["bill_texts"].find("electricity"));
  EXPECT_FALSE(r["first_day"].as_bool());
  EXPECT_EQ(json::to_text(r["axes"]), R"([{"name":"Usual","slug":"category"},{"name":"Who pays","slug":"payer"}])");

  // The joint report, and an axis of its own.
  auto joint = home(R"({"period":"joint-2025-03","axis":"payer"})");
  EXPECT_EQ(joint["show"].as_string(), "2025-03");
  EXPECT_TRUE(joint["is_joint"].as_bool());
  EXPECT_FALSE(joint["accepted"].as_bool());
  EXPECT_EQ(joint["axis"].as_string(), "payer");
  EXPECT_EQ(joint["report"]["title"].as_string(), "Together, March");
  EXPECT_EQ(json::to_text(joint["also"]), "[]");
  EXPECT_EQ(
      json::to_text(joint["shelf"]),
      R"([{"items":[{"slug":"2025-03","words":"Mar"},{"slug":"2025-02","words":"Feb"}],"year":"2025","year_written":false}])");
  std::string payers;
  for (auto& g : joint["groups"].as_array()) payers += std::string(g["label"].as_string()) + "|";
  EXPECT_EQ(payers, "Not named yet|Ada|Bo|");
  auto accepted = home(R"({"period":"2025-02","axis":"nobody"})");
  EXPECT_TRUE(accepted["accepted"].as_bool());
  EXPECT_EQ(accepted["axis"].as_string(), "category");
  EXPECT_EQ(accepted["rows_period"].as_string(), "2025-02");
}

TEST_F(MoneyHome, TheFixtureFolderInSwedish) {
  copy_fixture();
  auto r = home(R"({"locale":"sv","today":"2025-03-01"})");
  EXPECT_EQ(r["shown_words"].as_string(), "mars 2025");
  EXPECT_EQ(json::to_text(r["number_style"]),
            "{\"decimal\":\",\",\"group\":\"\u00A0\",\"symbolAfter\":true,\"symbolSpaced\":true}");
  std::string due;
  for (auto& b : r["due_soon"].as_array()) due += std::string(b["amount"].as_string()) + "|";
  EXPECT_EQ(due, "9\u00A0500,00\u00A0SEK|1\u00A0234,50\u00A0€|");
  EXPECT_EQ(r["holdings"]["home_line"].as_string(), "12\u00A0250,50\u00A0€ i det du äger, läst 31 mars");
  EXPECT_EQ(r["holdings"]["accounts"].as_array()[0]["funds"].as_array()[0]["value"].as_string(), "12\u00A0000\u00A0€");
  EXPECT_EQ(r["recurring"].as_array()[0]["amount"].as_string(), "12,99\u00A0€ i månaden \u00B7 155,88\u00A0€ om året");
  EXPECT_EQ(r["groups"].as_array()[2]["total"].as_string(), "\u22121\u00A0250,00");
  EXPECT_FALSE(r["reachable"].as_bool());
}

TEST_F(MoneyHome, TheMadeUpHousehold) {
  copy_fixture();
  fs::create_directories(vault_ / ".pennyrook/demo-household");
  auto r = home(R"({"locale":"EN"})");
  EXPECT_TRUE(r["said"].is_null());
  EXPECT_TRUE(r["reachable"].as_bool());
  EXPECT_FALSE(r["running"].as_bool());
  EXPECT_FALSE(r["starting"].as_bool());
  EXPECT_TRUE(r["catch_up"].is_null());
  EXPECT_EQ(json::to_text(r["demo"]),
            R"({"fixture_note":null,"title":"You are looking at the Hollis family, a made-up household"})");
  auto sv = home(R"({"locale":"sv"})");
  EXPECT_EQ(sv["demo"]["fixture_note"].as_string(), "Det påhittade hushållet är skrivet på engelska.");
  auto british = home(R"({"locale":"en-GB"})");
  EXPECT_EQ(british["demo"]["fixture_note"].as_string(), "The made-up household is written in English.");
}

TEST_F(MoneyHome, DamagedFilesAndLinksOutOfTheVaultGiveEmptyValues) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside / "rows");
  std::ofstream(outside / "ledger.md") << "| commitment | €/year |\n|---|---|\n| Secret | 1 |\n";
  std::ofstream(outside / "rows/2025-03.md") << "| id | amount |\n|---|---|\n| s | -1 |\n";
  fs::create_directories(vault_ / "Notes/money");
  fs::create_symlink(outside / "ledger.md", vault_ / "Notes/money/ledger.md");
  fs::create_symlink(outside / "rows", vault_ / "Notes/money/rows");
  write("Notes/money/round.md", std::string("---\nstatus: running\xff\n---\n"));
  write("Notes/money/axes.md", "## ()\n## (x)\n\u00B7\u00B7\n");
  auto r = home();
  EXPECT_EQ(json::to_text(r["recurring"]), "[]");
  EXPECT_TRUE(r["chart_context"].is_null());
  EXPECT_TRUE(r["rows_period"].is_null());
  EXPECT_EQ(r["activity"].as_string(), "Nothing running just now \u2014 nothing is waiting on you.");

  // Amounts at the ends of 64 bits, and dates far outside any calendar.
  fs::remove(vault_ / "Notes/money/rows");
  write("Notes/money/rows/2025-03.md",
        "| id | date | account | amount | certainty | category |\n|---|---|---|---|---|---|\n"
        "| a | 2025-03-01 | A | -92233720368547758,07 | | |\n"
        "| b | 2025-03-01 | A | -92233720368547758,07 | | |\n"
        "| c | 99999999999-03-01 | A | 99999999999999999999 | named | Food |\n"
        "| d | 2025-03-02 | A | 92233720368547758,07 | named | Food |\n"
        "| e | 2025-03-02 | A | 92233720368547758,07 | named | Food |\n");
  r = home();
  EXPECT_EQ(r["rows_period"].as_string(), "2025-03");
  auto& groups = r["groups"].as_array();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["total"].as_string(), "\u221292,233,720,368,547,758.08");
  EXPECT_EQ(groups[1]["total"].as_string(), "92,233,720,368,547,758.07");
  EXPECT_EQ(r["unnamed"].as_array().size(), 2u);
  EXPECT_FALSE(r["chart_context"].is_null());
}

}  // namespace
}  // namespace qm::desktop
