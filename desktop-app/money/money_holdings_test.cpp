// The holdings screen's model over the fixture money folder (two readings,
// debts, fund costs, a research answer) and over small folders that show
// one rule each.
#include "desktop-app/money/money_holdings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_dates.h"
#include "desktop-app/testing/chosen_vault.h"
#include "platform/testing/build_paths.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

fs::path money_fixture_folder() { return fs::path(build_paths::source_root()) / "desktop-app/ui/tests/money-fixture"; }

class HoldingsSection : public ::testing::Test {
 protected:
  fs::path money() const { return vault_.root() / "Notes/money"; }
  void with_fixture() {
    fs::create_directories(money());
    fs::copy(money_fixture_folder(), money(), fs::copy_options::recursive);
  }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((money() / rel).parent_path());
    std::ofstream(money() / rel, std::ios::binary) << text;
  }
  std::string section_text(std::string_view language, bool demo = false) {
    return codec::to_json_text(holdings_section(tables_, {std::string(language), std::nullopt}, demo));
  }
  json::Value section(std::string_view language, bool demo = false) {
    return codec::to_json_value(holdings_section(tables_, {std::string(language), std::nullopt}, demo));
  }
  fakes::ChosenVault vault_;
  StateTables tables_;  // the household's own books chosen
};

TEST_F(HoldingsSection, TheFixtureReadsInEnglish) {
  with_fixture();
  json::Value s = section("en");
  EXPECT_EQ(s["home_line"].as_string(), "€17,900.50 in what you own, read 31 Mar");
  EXPECT_EQ(s["read"].as_string(), "read 31 Mar 2025");
  EXPECT_EQ(s["total"].as_string(), "€17,900.50");
  EXPECT_EQ(
      json::to_text(s["accounts"]),
      R"j([{"account":"ISK","change":"+€1,500.50 since 28 Feb (+€1,000 you put in, +€500.50 in value)","funds":[)j"
      R"({"name":"Global Index","value":"€11,250.50","verb":[)"
      R"({"account":"ISK","holding":"Global Index","isin":"IE00B4L5Y983","key":"inside|ISK|Global Index","kind":"inside","label":"what is inside this fund, one level down"},)"
      R"({"account":"ISK","holding":"Global Index","isin":"IE00B4L5Y983","key":"cost|ISK|Global Index","kind":"cost","label":"what this holding cost you in money over the last year"}]}],"value":"€12,000.50"},)"
      R"({"account":"Pension","change":"−€100 since 28 Feb","funds":[{"name":"Tech Fund","value":"€3,900","verb":[)"
      R"({"account":"Pension","holding":"Tech Fund","isin":"LU0000000001","key":"inside|Pension|Tech Fund","kind":"inside","label":"what is inside this fund, one level down"},)"
      R"({"account":"Pension","holding":"Tech Fund","isin":"LU0000000001","key":"cost|Pension|Tech Fund","kind":"cost","label":"what this holding cost you in money over the last year"}]}],"value":"€3,900"},)"
      R"({"account":"Savings","change":null,"funds":[],"value":"€2,000"}])");
  // Two funds with an isin: all three asks about everything, in order.
  std::vector<std::string> across;
  for (json::Value a : s["across"].as_array()) {
    across.push_back(a["key"].as_string());
    EXPECT_TRUE(a["holding"].is_null() && a["isin"].is_null() && a["account"].is_null());
  }
  EXPECT_EQ(across, (std::vector<std::string>{"overlap|", "top_companies|", "where|"}));
  EXPECT_EQ(
      json::to_text(s["debts"]),
      R"([{"balance":"€180,000","detail":"3,1 % · Euribor 3M + 1,2 % · next reset 15 Jun 2025 · read 31 Mar","loan":"Mortgage",)"
      R"("verb":{"account":"Mortgage","holding":"Mortgage","isin":"","key":"reset|Mortgage|Mortgage","kind":"reset","label":"when the rate of this loan is set again, and what it may become"}},)"
      R"({"balance":"€8,500","detail":"4,9 % · read 31 Mar","loan":"Car loan","verb":null}])");
  EXPECT_EQ(
      json::to_text(s["costs"]),
      R"({"estimate":"€48 is an estimate: the fund's yearly fee on your average value",)"
      R"("lines":[{"estimate":false,"fees":"€22.50","holding":"Global Index"},{"estimate":true,"fees":"€48","holding":"Tech Fund"}],)"
      R"("statement":"€22.50, from the costs reports","title":"What your funds cost in 2024"})");
  EXPECT_EQ(json::to_text(s["pensions"]),
            R"([{"line":"€1,450 a month from 1 Jun 2051 · pension statement, read 15 Mar","name":"State pension"}])");
  EXPECT_EQ(
      json::to_text(s["research"]),
      R"([{"asked":"What does Global Index cost me a year?","body":"Global Index took €22.50 in fees in 2024: 0.2 % of your average value.\n",)"
      R"("disclaimer":"This is arithmetic about what you hold, not a recommendation.","source":"The fund's costs report, 31 Jan 2025"}])");
  EXPECT_EQ(s["asked_word"].as_string(), "Asked. Pennyrook looks it up next.");
  EXPECT_EQ(section("en", true)["asked_word"].as_string(),
            "This is the made-up household, so nothing is sent. In your own, Pennyrook would look into this next.");
}

TEST_F(HoldingsSection, TheFixtureReadsInSwedish) {
  with_fixture();
  json::Value s = section("sv");
  EXPECT_EQ(s["home_line"].as_string(), "17\u00A0900,50\u00A0€ i det du äger, läst 31 mars");
  EXPECT_EQ(s["read"].as_string(), "läst 31 mars 2025");
  EXPECT_EQ(s["accounts"].as_array()[0]["change"].as_string(),
            "+1\u00A0500,50\u00A0€ sedan 28 feb. (+1\u00A0000\u00A0€ insatt, +500,50\u00A0€ i värde)");
  EXPECT_EQ(s["accounts"].as_array()[1]["change"].as_string(), "−100\u00A0€ sedan 28 feb.");
  EXPECT_EQ(s["debts"].as_array()[0]["detail"].as_string(),
            "3,1 % · Euribor 3M + 1,2 % · nästa ränteändring 15 juni 2025 · läst 31 mars");
  EXPECT_EQ(s["pensions"].as_array()[0]["line"].as_string(),
            "1\u00A0450\u00A0€ i månaden från 1 juni 2051 · pension statement, läst 15 mars");
  EXPECT_EQ(s["asked_word"].as_string(), "Frågat. Pennyrook slår upp det härnäst.");
}

TEST_F(HoldingsSection, NothingToShowIsNull) {
  EXPECT_EQ(section_text("en"), "null");  // no money folder at all
  write("holdings/notes.md",
        "| account | holding | value | read_at |\n|---|---|---|---|\n| A | B | 1 | 2025-03-01 |\n");
  EXPECT_EQ(section_text("en"), "null");  // no dated reading
  write("holdings/2025-03-01.md",
        "| account | holding | value | read_at |\n|---|---|---|---|\n| A | B | 1 | 1 March |\n");
  EXPECT_EQ(section_text("en"), "null");  // no read date that is a date
  write("holdings/2025-03-01.md",
        "| account | holding | value | read_at |\n|---|---|---|---|\n| A | B | 1 | 2025-03-01T09:30 |\n");
  json::Value one = section("en");
  EXPECT_EQ(one["read"].as_string(), "read 1 Mar 2025");
  EXPECT_TRUE(one["accounts"].as_array()[0]["change"].is_null());
  EXPECT_TRUE(one["across"].as_array().empty());
  EXPECT_TRUE(one["debts"].as_array().empty() && one["pensions"].as_array().empty() &&
              one["research"].as_array().empty());
  EXPECT_TRUE(one["costs"].is_null());
}

TEST_F(HoldingsSection, ChangesPutInAndCurrencies) {
  const std::string header = "| account | holding | isin | value | read_at |\n|---|---|---|---|---|\n";
  write("holdings/2025-02-01.md", header + "| A | F | X1 | 100 | 2025-02-01 |\n| Gone | G | | 5 | 2025-02-01 |\n");
  write("holdings/2025-02-31.md", "---\ncurrency: eur\n---\n" + header +
                                      "| A | F | X1 | 100 | 2025-02-28 |\n| A | H | | oops | 2025-02-28 |\n\n" +
                                      header +
                                      "| A | Cash | | 20,5 | 2025-02-28 |\n\n| account | put in |\n|---|---|\n"
                                      "| A | ten |\n| A | 30 |\n| A | 99 |\n");
  json::Value s = section("en");
  // Two tables add into one account; an unreadable value adds 0; the first
  // readable put-in counts; "eur" is not the euro style.
  ASSERT_EQ(s["accounts"].as_array().size(), 1u);
  EXPECT_EQ(s["accounts"].as_array()[0]["value"].as_string(), "120.50\u00A0eur");
  EXPECT_EQ(s["accounts"].as_array()[0]["change"].as_string(),
            "+20.50\u00A0eur since 1 Feb (+30\u00A0eur you put in, −9.50\u00A0eur in value)");
  // Only rows with an isin are funds; one isin gives two asks about everything.
  EXPECT_EQ(s["accounts"].as_array()[0]["funds"].as_array().size(), 1u);
  EXPECT_EQ(s["across"].as_array().size(), 2u);
  write("holdings/2025-03-01.md", header + "| A | F | X1 | 120,50 | 2025-03-01 |\n");
  EXPECT_EQ(section("en")["accounts"].as_array()[0]["change"].as_string(), "±0 since 31 Feb");
}

TEST_F(HoldingsSection, DebtsPensionsAndCostsEdgeRows) {
  write("holdings/2025-03-01.md",
        "| account | holding | value | read_at |\n|---|---|---|---|\n| A | B | 1 | 2025-03-01 |\n\n"
        "| pension | pays | from | read_at | source |\n|---|---|---|---|---|\n"
        "| P1 | 100 | | | |\n| P2 | 100 | from age 65 | sometime | letter |\n| P3 | lots | a month from now | | |\n| | "
        "1 | | | |\n");
  write("debts.md",
        "| loan | balance | margin | next reset |\n|---|---|---|---|\n| L | big | 2 % | when the bank says |\n| | 1 | "
        "| |\n");
  write("costs/2023.md", "| holding | fees | kind |\n|---|---|---|\n| F | 1 | statement |\n");
  write("costs/2024.md", "| holding | fees | kind |\n|---|---|---|\n| F | n/a | |\n| G | n/a | Statement |\n");
  write("costs/24.md", "| holding | fees |\n|---|---|\n| H | 1 |\n");
  write("research/note.md", "No front matter here.");
  json::Value s = section("en");
  EXPECT_EQ(json::to_text(s["pensions"]),
            R"([{"line":"€100","name":"P1"},{"line":"€100 a month from from age 65 · letter, sometime","name":"P2"},)"
            R"({"line":"lots · a month from now","name":"P3"}])");
  EXPECT_EQ(s["debts"].as_array()[0]["balance"].as_string(), "big");
  EXPECT_EQ(s["debts"].as_array()[0]["detail"].as_string(), "2 % · when the bank says");
  EXPECT_EQ(s["debts"].as_array()[0]["verb"]["key"].as_string(), "reset|L|L");
  EXPECT_EQ(s["debts"].as_array().size(), 1u);
  EXPECT_EQ(
      json::to_text(s["costs"]),
      R"({"estimate":null,"lines":[{"estimate":true,"fees":"n/a","holding":"F"},{"estimate":false,"fees":"n/a","holding":"G"}],)"
      R"("statement":null,"title":"What your funds cost in 2024"})");
  EXPECT_EQ(
      json::to_text(s["research"]),
      R"([{"asked":"","body":"No front matter here.","disclaimer":"This is arithmetic about what you hold, not a recommendation.","source":", "}])");
}

TEST_F(HoldingsSection, ALinkedFolderLeadingOutOfTheVaultReadsAsMissing) {
  qm::testing::TempDir outside;
  std::ofstream(outside.path() / "2025-03-01.md")
      << "| account | holding | value | read_at |\n|---|---|---|---|\n| A | B | 1 | 2025-03-01 |\n";
  fs::create_directories(money());
  fs::create_directory_symlink(outside.path(), money() / "holdings");
  EXPECT_EQ(section_text("en"), "null");
}

TEST(MoneyHoldingTexts, DatesAndSignedAmounts) {
  for (std::string_view date : {"2025-03-01", "2025-2-31", "+025-12-1", "2025-+3-07"})
    EXPECT_TRUE(parse_dashed_date(date)) << date;
  for (std::string_view date : {"2025-13-01", "2025-03-32", "2025-03-00", "25-03-01", "2025-03", "2025-03-01-2",
                                "2025/03/01", "2025-03-01T09"}) {
    EXPECT_FALSE(parse_dashed_date(date)) << date;
  }
  EXPECT_EQ(parse_dashed_date("+025-12-1")->year, 25);
  EXPECT_EQ(parse_dashed_date("2025-+3-07")->month, 3u);
  EXPECT_EQ(date_label_with_year("2025-03-07", "de"), "7. März 2025");
  EXPECT_EQ(short_date_label("2025-03-07", "fi"), "7.3.");
  EXPECT_EQ(short_date_label("2025-03-07", "en-GB"), "7 Mar");
  EXPECT_EQ(date_label_with_year("20x5-03-07", "en"), "7 Mar 20x5");
  EXPECT_EQ(short_date_label("in March", "sv"), "in March");
  EXPECT_EQ(signed_money_text(0, std::nullopt, "en"), "±0");
  EXPECT_EQ(signed_money_text(150, std::nullopt, "en"), "+€1.50");
  EXPECT_EQ(signed_money_text(-150, "SEK", "sv"), "−1,50\u00A0SEK");
  EXPECT_EQ(money_text(123450, "EUR", "sv"), "1\u00A0234,50\u00A0€");
}

TEST_F(HoldingsSection, DoneAsksAndFolderTexts) {
  write("asks/2025-03-01-bank.md", "---\nstatus: done\n---\nx");
  write("asks/2025-03-02-quoted.md.md", "---\nstatus: \"done\"  # by the round\n---\nx");
  write("asks/2025-03-03-cap.md", "---\nstatus: Done\n---\n");
  write("asks/2025-03-04-open.md", "---\nstatus: open\n---\n");
  write("asks/2025-03-05-blank.md", "  \n");
  write("asks/2025-03-06-none.md", "status: done\n");
  const fs::path asks = money() / "asks";
  EXPECT_EQ(done_asks(list_md_files(asks), asks), (std::vector<std::string>{"2025-03-01-bank", "2025-03-02-quoted"}));
  write("bills/a.md", "first");
  write("bills/a.md.md", "second");
  write("bills/b.md", " \n");
  write("bills/c.txt", "not a note");
  EXPECT_EQ(json::to_text(folder_texts_value(folder_texts(money() / "bills"))), R"({"a":"second"})");
  EXPECT_TRUE(folder_texts(money() / "nowhere").empty());
  EXPECT_TRUE(done_asks(list_md_files(money() / "nowhere"), money() / "nowhere").empty());
}

}  // namespace
}  // namespace qm::desktop
