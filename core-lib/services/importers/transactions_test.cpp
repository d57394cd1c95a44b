#include "core-lib/services/importers/transactions.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/services/importers/importer_test_support.h"
#include "core-lib/services/testing/identity_vault.h"

namespace qm::services::importers {
namespace {
namespace fs = std::filesystem;
using models::BreadcrumbEntry;

TEST(BankAmounts, GroupingSignsAndMarks) {
  struct Case {
    std::string_view cell;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"-1 234,50", -1234.5},
      {"1.234,56", 1234.56},
      {"12,5", 12.5},
      {"1,234", 1234},
      {"1.000", 1000},
      {"(12.50)", -12.5},
      {"12.50-", -12.5},
      {"\xe2\x88\x92"
       "3.40",
       -3.4},
      {"1'234.50", 1234.5},
      {"\xc2\xa0"
       "5,00 \xe2\x82\xac",
       5.0},
      {"0.00", 0.0},
      {"12-50", std::nullopt},
      {"", std::nullopt},
      {"()", std::nullopt},
      {"EUR", std::nullopt},
      {"+7", 7.0},
      // A grouping mark never follows a lone zero: three decimals of a dinar.
      {"0.125", 0.125},
      {"-0,125", -0.125},
  };
  for (const Case& c : cases) {
    const auto v = parse_amount(c.cell);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.cell;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.cell;
    }
  }
  EXPECT_DOUBLE_EQ(*parse_amount("1.250", true), 1.25);
  EXPECT_DOUBLE_EQ(*parse_amount("1.250", false), 1250);
}

TEST(BankCsv, CellsTimesAndColumns) {
  EXPECT_EQ(split_csv_line(R"( a ;"b;c" ; "say ""hi""" ;)", ';'),
            (std::vector<std::string>{"a", "b;c", "say \"hi\"", ""}));
  EXPECT_EQ(split_csv_line(R"(x"y"z)", ','), std::vector<std::string>{"xyz"});

  using T = std::optional<std::pair<unsigned, unsigned>>;
  EXPECT_EQ(parse_time_of_day("14:30"), T({14, 30}));
  EXPECT_EQ(parse_time_of_day(" 9.05 "), T({9, 5}));
  EXPECT_EQ(parse_time_of_day("14:30:59"), T({14, 30}));
  EXPECT_EQ(parse_time_of_day("14:30Z"), T({14, 30}));
  EXPECT_EQ(parse_time_of_day("07:30 PM"), T({7, 30}));
  for (const char* bad : {"1430", "14:3", "24:00", "12:60", "-1:30"}) EXPECT_EQ(parse_time_of_day(bad), T()) << bad;

  const std::vector<std::string> header = {"Booking Date", "Amount (EUR)", "Date"};
  const std::string_view dates[] = {"date", "booking date"};
  const std::string_view amounts[] = {"amount"};
  EXPECT_EQ(find_column(header, dates), 2u);  // exact before containment
  EXPECT_EQ(find_column(header, amounts), 1u);
}

// Entries read from a CSV text in a pinned zone, as "date|time zone|detail|text".
std::vector<std::string> rows(std::string_view csv, std::string_view zone = "UTC") {
  testing::ScopedTimeZone tz(std::string(zone).c_str());
  auto entries = read_transactions(csv, "Main");
  EXPECT_TRUE(entries) << (entries ? "" : entries.error().display());
  std::vector<std::string> out;
  if (!entries) return out;
  for (const BreadcrumbEntry& e : *entries) {
    out.push_back(fmt::format("{}|{}|{}|{}|{}", e.date, e.ts, e.tz, e.source_detail, e.text));
  }
  return out;
}

TEST(BankCsv, LayoutsOfSeveralBanksAndLanguages) {
  // An online bank: the first date column, a time inside the date cell.
  EXPECT_EQ(rows("Started Date,Completed Date,Description,Amount,Currency\n"
                 "2024-03-05 14:30:12,2024-03-06 09:00:00,Coffee,-3.40,EUR\n"),
            std::vector<std::string>{"2024-03-05|1709649000|+0000|Main|Paid 3.40 EUR: Coffee"});
  // Swedish, semicolons, grouped amount, no time; a byte-order mark.
  EXPECT_EQ(rows("\xef\xbb\xbf"
                 "Bokf\xc3\xb6ringsdag;Belopp;Rubrik\n2024-03-05;-1 234,50;ICA\n"),
            std::vector<std::string>{"2024-03-05|1709596800|+0000|Main \xc2\xb7 day|Paid 1234.50: ICA"});
  // Finnish in ISO-8859-1 ("Määrä", "Päivämäärä"), tabs, day-first dotted dates.
  EXPECT_EQ(rows("P\xe4iv\xe4m\xe4\xe4r\xe4\tM\xe4\xe4r\xe4\tSaaja/Maksaja\tViesti\n"
                 "05.03.2024\t+1250,00\tROVU Oy\tPalkka  maaliskuu\n"),
            std::vector<std::string>{"2024-03-05|1709596800|+0000|Main \xc2\xb7 day|Received 1250.00: "
                                     "ROVU Oy \xc2\xb7 Palkka maaliskuu"});
  // German debit and credit columns with a time column; a preamble.
  EXPECT_EQ(rows("Kontoauszug;Girokonto\n\nBuchungstag;Uhrzeit;Empf\xc3\xa4nger;Soll;Haben\n"
                 "05.03.24;08:15;B\xc3\xa4"
                 "ckerei;4,20;\n06.03.24;;Miete;;25,00\n"),
            (std::vector<std::string>{"2024-03-05|1709626500|+0000|Main|Paid 4.20: B\xc3\xa4"
                                      "ckerei",
                                      "2024-03-06|1709683200|+0000|Main \xc2\xb7 day|Received 25.00: Miete"}));
  // A header without description columns; slash dates both ways; skipped rows.
  EXPECT_EQ(rows("Date,Amount\n12/31/2024,12\n05/01/2024,1\n31/12/2023,2\n1/2/24 9:00,3\nsoon,4\n2024-01-01,0\n"),
            (std::vector<std::string>{"2023-12-31|1703980800|+0000|Main \xc2\xb7 day|Received 2.00: ",
                                      "2024-01-05|1704412800|+0000|Main \xc2\xb7 day|Received 1.00: ",
                                      "2024-12-31|1735603200|+0000|Main \xc2\xb7 day|Received 12.00: "}));
  // A dinar account keeps its thousandths.
  EXPECT_EQ(rows("Date,Amount,Currency,Payee\n2024-03-05,-0.125,KWD,Tea\n2024-03-05,1.250,KWD,Refund\n"),
            (std::vector<std::string>{"2024-03-05|1709596800|+0000|Main \xc2\xb7 day|Paid 0.125 KWD: Tea",
                                      "2024-03-05|1709596800|+0000|Main \xc2\xb7 day|Received 1.250 KWD: Refund"}));
}

TEST(BankCsv, LocalTimesAroundClockChanges) {
  // Helsinki: 2024-03-31 03:30 does not exist; 2024-10-27 03:30 happens twice.
  EXPECT_EQ(
      rows("Date,Time,Amount\n2024-03-31,03:30,-1\n2024-10-27,03:30,-2\n2024-07-01,12:00,-3\n", "Europe/Helsinki"),
      (std::vector<std::string>{"2024-03-31|1711848600|+0200|Main|Paid 1.00: ",  // 01:30Z, shown 03:30 at +0200
                                "2024-07-01|1719824400|+0300|Main|Paid 3.00: ",
                                "2024-10-27|1729989000|+0300|Main|Paid 2.00: "}));  // the earlier 03:30
}

TEST(BankCsv, HeaderSearchLimitsAndLongLines) {
  std::string preamble;
  for (int i = 0; i < 14; ++i) preamble += "Statement line\n";
  EXPECT_EQ(rows(preamble + "Date,Amount\n2024-01-01,5\n").size(), 1u);
  auto missed = read_transactions(preamble + "x\nDate,Amount\n2024-01-01,5\n", "Main");
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().display(), "No header row with a date and an amount: is this a bank's CSV export?");
  EXPECT_FALSE(read_transactions("", "Main"));

  // 185 + 6 characters of description after "Paid 1.00: " (11): cut to 200.
  std::string long_text(185, 'a');
  for (int i = 0; i < 6; ++i) long_text.append("\xc3\xa4");
  auto entries = read_transactions("Date,Amount,Text\n2024-01-01,-1," + long_text + "\n", "Main");
  ASSERT_TRUE(entries);
  std::string expected = "Paid 1.00: ";
  expected.append(185, 'a');
  for (int i = 0; i < 4; ++i) expected.append("\xc3\xa4");
  EXPECT_EQ(entries->front().text, expected);
}

TEST(BankCsv, AFileIsReadAsAStreamOfBoundedLines) {
  testing::ScopedTimeZone tz("UTC");
  qm::testing::TempDir dir;
  // A Latin-1 export with a byte order mark and CRLF lines, longer than one
  // read block: the file reads as its text does.
  std::string csv =
      "\xef\xbb\xbf"
      "Datum;Belopp;Text\r\n";
  for (int i = 0; i < 3000; ++i) csv += fmt::format("2024-01-{:02};-{},50;Caf\xe9 {}\r\n", i % 28 + 1, i, i);
  const fs::path file = dir.write("bank.csv", csv);
  auto from_text = read_transactions(csv, "Main");
  auto from_file = read_transactions_file(file, "Main");
  ASSERT_TRUE(from_text) << from_text.error().display();
  ASSERT_TRUE(from_file) << from_file.error().display();
  ASSERT_EQ(from_file->size(), 3000u);
  EXPECT_EQ(*from_file, *from_text);
  EXPECT_EQ(from_file->front().text, "Paid 0.50: Caf\xc3\xa9 0");

  // A line past the bound ends the reading, whatever it holds.
  const fs::path wide = dir.write("wide.csv", "Date,Amount\n2024-01-01,5\n" + std::string(3000, 'x') + "\n");
  auto refused = read_transactions_file(wide, "Main", 1024);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "Could not read " + wide.string() + ": line 3 is longer than 1024 bytes, the most a line may hold");
  // One line of 2 MiB without an end, under the product's bound.
  const fs::path one_line = dir.write("one-line.csv", "Date,Amount," + std::string(std::size_t{2} << 20, '9'));
  auto long_line = read_transactions_file(one_line, "Main");
  ASSERT_FALSE(long_line);
  EXPECT_EQ(long_line.error().display(),
            "Could not read " + one_line.string() + ": line 1 is longer than 1 MiB, the most a line may hold");
}

class BankImport : public qm::testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
};

TEST_F(BankImport, WritesDayNotesUnderTheAccountsSlug) {
  testing::ScopedTimeZone tz("UTC");
  const fs::path csv = dir_.write("bank.csv", "Date;Amount;Description\n2024-03-05;-8,40;Coffee\n");
  models::BreadcrumbSource source{.id = "bank",
                                  .identity_id = "alice",
                                  .account_id = {},
                                  .enabled = true,
                                  .source_type = {},
                                  .label = "Bank",
                                  .last_imported_at = {}};
  const models::breadcrumb::Transactions kind{.path = csv.string(), .account_name = "  Main Account "};
  auto n = import_transactions(source, kind, {registry(), notes()});
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(testing::read_text(day_notes("transactions") / "main-account" / "2024-03-05.md"),
            "---\ntype: breadcrumbs\nsource: transactions/main-account\nlabel: Bank\ndate: 2024-03-05\n"
            "identity: alice\nsource_id: bank\n---\n\n- 00:00 (+0000) Paid 8.40: Coffee\n");

  auto missing =
      import_transactions(source, {.path = (dir_ / "gone.csv").string(), .account_name = ""}, {registry(), notes()});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with("Could not read " + (dir_ / "gone.csv").string() + ": "));
}

}  // namespace
}  // namespace qm::services::importers
