// Bill rows as the money screens show them, from the fixture's bills.md and
// bill notes and from single rows that show one rule each.
#include "desktop-app/money/money_bills.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "platform/files.h"
#include "platform/testing/build_paths.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;
using decisions::BillRow;
using decisions::BillStatus;

const decisions::TextLocale kBillsEnglish{"en", std::nullopt};

std::string fixture_bills_text(const std::string& rel) {
  return platform::read_file(fs::path(build_paths::source_root()) / "desktop-app/ui/tests/money-fixture" / rel).value();
}

BillRow one_bill(std::string due, std::optional<BillStatus> status, std::string state = "", std::string detail = "") {
  BillRow b;
  b.bill = "B";
  b.amount = "10";
  b.amount_cents = 1000;
  b.due = std::move(due);
  b.status = status;
  b.status_word = std::move(state);
  b.status_note = std::move(detail);
  return b;
}

std::string field_of(const BillRow& bill, std::string_view key, const BillTexts& texts = {}) {
  return json::to_text(
      codec::to_json_value(bill_rows({bill}, std::nullopt, "2025-03-10", kBillsEnglish, texts)).as_array()[0][key]);
}

TEST(MoneyBillRows, TheFixtureInEnglishAndSwedish) {
  const BillTexts texts{{"electricity-2025-03", fixture_bills_text("bills/electricity-2025-03.md")}};
  const auto bills = decisions::read_bill_rows(fixture_bills_text("bills.md"));
  EXPECT_EQ(
      codec::to_json_text(bill_rows(bills, "EUR", "2025-03-10", kBillsEnglish, texts)),
      R"([{"amount":"€84.20","due":"due 20 Mar","file":"electricity-2025-03","from":"Nordic Power","name":"Electricity","status":"new",)"
      R"("warning":"The amount is twice last month's; check the meter reading before paying."},)"
      R"({"amount":"€39","due":"overdue since 5 Mar","file":null,"from":"FiberNet","name":"Broadband","status":"later · after payday","warning":null},)"
      R"({"amount":"1,234.50)"
      "\u00A0"
      R"(SEK","due":"paid 2 Mar","file":null,"from":"City Water","name":"Water","status":"paid","warning":null},)"
      R"({"amount":"€29","due":"due 28 Mar","file":null,"from":"FitCo","name":"Gym","status":"not paying · too expensive","warning":null}])");
  json::Value sv = codec::to_json_value(bill_rows(bills, "EUR", "2025-03-10", {"sv", std::nullopt}, texts));
  EXPECT_EQ(sv.as_array()[0]["amount"].as_string(), "84,20\u00A0€");
  EXPECT_EQ(sv.as_array()[1]["due"].as_string(), "förfallen sedan 5 mars");
  EXPECT_EQ(sv.as_array()[2]["amount"].as_string(), "1\u00A0234,50\u00A0SEK");
  EXPECT_EQ(sv.as_array()[3]["status"].as_string(), "betalas inte · not paying, too expensive");
}

TEST(MoneyBillRows, DueTexts) {
  struct Case {
    std::string due;
    std::optional<BillStatus> status;
    std::string row;
    std::string want;
  } cases[] = {
      {"2025-03-10", BillStatus::found, "", R"("due today")"},
      {"2025-03-09", std::nullopt, "", R"("overdue since 9 Mar")"},
      {"2025-03-09", BillStatus::yours, "", R"("due 9 Mar")"},  // on its way: never overdue
      {"2025-03-09", BillStatus::paid, "2025-03-02-1", R"("paid 2 Mar")"},
      {"2025-03-09", BillStatus::paid, "row-7", R"("due 9 Mar")"},
      {"next week", BillStatus::found, "", R"("next week")"},
      {"2025-02-31", BillStatus::found, "", R"("overdue since 31 Feb")"},
  };
  for (const auto& c : cases) {
    BillRow b = one_bill(c.due, c.status);
    b.row = c.row;
    EXPECT_EQ(field_of(b, "due"), c.want) << c.due;
  }
}

TEST(MoneyBillRows, AmountsAndStatusTexts) {
  BillRow sek = one_bill("x", std::nullopt);
  sek.amount_cents = 123450;
  sek.currency = "SEK";
  EXPECT_EQ(field_of(sek, "amount"), "\"1,234.50\u00A0SEK\"");
  EXPECT_EQ(json::to_text(
                codec::to_json_value(bill_rows({one_bill("x", std::nullopt)}, "NOK", "2025-03-10", kBillsEnglish, {}))
                    .as_array()[0]["amount"]),
            "\"10.00\u00A0NOK\"");
  BillRow unread = one_bill("x", std::nullopt);
  unread.amount_cents.reset();
  unread.amount = "about 10";
  EXPECT_EQ(field_of(unread, "amount"), R"("about 10")");
  struct Case {
    std::optional<BillStatus> status;
    std::string state, detail, want;
  } cases[] = {
      {std::nullopt, "Pending", "after payday", "Pending · after payday"},
      {std::nullopt, "", "just a note", "just a note"},
      {BillStatus::declined, "declined", "not paying, too expensive", "not paying · too expensive"},
      {BillStatus::declined, "declined", "not paying", "not paying"},
      {BillStatus::later, "later", "don't pay, Do Not Pay", "later"},
      {BillStatus::automatic, "automatic", "pays it, direct debit", "pays itself · pays it, direct debit"},
      {BillStatus::paid, "paid", "paid by card", "paid by card"},  // the join says the word itself
      {BillStatus::found, "found", "  ", "new"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(field_of(one_bill("x", c.status, c.state, c.detail), "status"), "\"" + c.want + "\"") << c.detail;
}

TEST(MoneyBillRows, NotesAndWarnings) {
  BillRow b = one_bill("2025-03-20", BillStatus::found);
  b.bill = "Power";
  const std::string front = "---\npayee: Power\ndue: 2025-03-20\n";
  const BillTexts texts{
      {"a-other", "---\npayee: Power\ndue: 2025-04-20\n---\nx"},
      {"b-first", front + "checks: known-payee,IBAN-matches , amount-in-range, not-already-paid\n---\nAll fine."},
      {"c-second", front + "---\nnot read"},
  };
  EXPECT_EQ(bill_file_for(b, texts), "b-first");
  EXPECT_EQ(field_of(b, "warning", texts), "null");  // all four checks passed
  const auto warning_of = [&](std::string note) { return field_of(b, "warning", {{"n", front + note}}); };
  EXPECT_EQ(warning_of("checks: known-payee\n---\n\n\n  First line\nsecond line  \n\nlater"),
            R"("First line second line")");
  EXPECT_EQ(warning_of("checks: known-payee\n---\n# Heading\ntext"), "null");
  EXPECT_EQ(warning_of("checks: known-payee\n---\n**Checked** it"), "null");
  EXPECT_EQ(warning_of("---\nno checks key"), "null");
  EXPECT_FALSE(bill_file_for(b, {{"n", "---\npayee: power\ndue: 2025-03-20\n---\n"}}));
}

TEST(MoneyBillRows, SectionsAndDetailPieces) {
  EXPECT_EQ(bill_section_slug(std::nullopt), "needs_you");
  EXPECT_EQ(bill_section_slug(BillStatus::failed), "needs_you");
  EXPECT_EQ(bill_section_slug(BillStatus::automatic), "pays_itself");
  EXPECT_EQ(bill_section_slug(BillStatus::scheduled), "on_its_way");
  EXPECT_EQ(bill_section_slug(BillStatus::declined), "not_paying");
  EXPECT_EQ(bill_section_slug(BillStatus::paid), "paid");
  EXPECT_EQ(detail_pieces("sched, Schedule for Friday, sc, , tomorrow", "scheduled"),
            (std::vector<std::string>{"Schedule for Friday", "sc", "tomorrow"}));
}

}  // namespace
}  // namespace qm::desktop
