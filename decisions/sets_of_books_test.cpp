#include "decisions/sets_of_books.h"

#include <gtest/gtest.h>

#include "decisions/money_paths.h"

namespace qm::decisions {
namespace {

TEST(CheckSetName, TellsWhyANameCannotBeASet) {
  const std::tuple<SetsKind, std::string_view, SetNameOutcome, std::string_view, std::string_view> cases[] = {
      {SetsKind::hearthly, "  ", SetNameOutcome::empty, "", "a set of books needs a name"},
      {SetsKind::hearthly, "!!!", SetNameOutcome::no_slug, "!!!", "\"!!!\" does not reduce to a usable folder name"},
      {SetsKind::hearthly, "Areas", SetNameOutcome::reserved, "areas", "\"areas\" is reserved — pick another name"},
      {SetsKind::hearthly, "2024", SetNameOutcome::looks_like_period, "2024",
       "\"2024\" looks like a period, which would collide with the period folders inside it"},
      {SetsKind::hearthly, "2024 Q3", SetNameOutcome::looks_like_period, "2024-q3", ""},
      {SetsKind::hearthly, "Rovu Holding AB", SetNameOutcome::ok, "rovu-holding-ab", ""},
      {SetsKind::bookkeeping, "Books", SetNameOutcome::reserved, "books", ""},
      {SetsKind::money, "Holdings", SetNameOutcome::reserved, "holdings", ""},
      {SetsKind::money, "../../etc", SetNameOutcome::ok, "etc", ""},
  };
  for (const auto& [kind, name, outcome, value, message] : cases) {
    const auto check = check_set_name(kind, name);
    EXPECT_EQ(check.outcome, outcome) << name;
    EXPECT_EQ(check.value, value) << name;
    if (!message.empty()) {
      EXPECT_EQ(check.message(), message) << name;
    }
  }
  EXPECT_FALSE(is_reserved_set_name(SetsKind::bookkeeping, "Books"));
  EXPECT_EQ(SetNameCheck({SetNameOutcome::no_slug, "a\"\\\n"}).message(),
            "\"a\\\"\\\\\\n\" does not reduce to a usable folder name");
}

TEST(SetNote, WritesValuesThatReadBack) {
  EXPECT_EQ(set_yaml_value(SetsKind::money, "Savings: main"), "\"Savings: main\"");
  EXPECT_EQ(set_yaml_value(SetsKind::hearthly, "- note"), "\"- note\"");
  EXPECT_EQ(set_yaml_value(SetsKind::money, "Savings"), "Savings");
  // Written plain, the bookkeeping name would not read back as YAML.
  EXPECT_EQ(set_yaml_value(SetsKind::bookkeeping, "Savings: main"), "\"Savings: main\"");
  EXPECT_EQ(set_note_text(SetsKind::money, " Summer house ", "summer-house", std::nullopt, std::nullopt),
            "---\nname: Summer house\nslug: summer-house\n---\n");
  EXPECT_EQ(set_note_text(SetsKind::money, "A", "a", " Ann ", " Shared costs. "),
            "---\nname: A\nslug: a\nrecipient: Ann\n---\n\nShared costs.\n");
  const std::string hostile = set_note_text(SetsKind::bookkeeping, "x\nslug: evil", "a", "  ", std::nullopt);
  EXPECT_EQ(set_entry("a", hostile).name, "x\\nslug: evil");
  EXPECT_EQ(set_entry("stem", "---\nslug: s\n---\n"), (SetEntry{"stem", "stem", std::nullopt}));
}

TEST(SetNameFromFile, KeepsOnlySetNotes) {
  EXPECT_EQ(set_name_from_file(SetsKind::money, "2024.md"), std::nullopt);
  EXPECT_EQ(set_name_from_file(SetsKind::bookkeeping, "2024.md"), "2024");
  EXPECT_EQ(set_name_from_file(SetsKind::money, "home.md"), "home");
  EXPECT_EQ(set_name_from_file(SetsKind::money, "ledger.md"), std::nullopt);
  for (std::string_view bad : {".md", ".hidden.md", "notes.txt", "a\\b.md"}) {
    EXPECT_EQ(set_name_from_file(SetsKind::bookkeeping, bad), std::nullopt) << bad;
  }
}

TEST(SetChoices, OwnBooksFirstThenByName) {
  const std::vector<SetEntry> sets = {{"b", "beta", {}}, {"a", "Alpha", {}}, {"a", "again", {}}, {"", "x", {}}};
  const auto choices = set_choices(sets, "Personal");
  EXPECT_EQ(choices, (std::vector<SetEntry>{{"", "Personal", {}}, {"a", "Alpha", {}}, {"b", "beta", {}}}));
  EXPECT_EQ(chosen_set("zeta", choices), "");
  EXPECT_EQ(chosen_set("b", choices), "b");
  EXPECT_EQ(chosen_set("b", {}), "");
}

TEST(MoneyPaths, ComposeAndReserve) {
  EXPECT_EQ(money_path("/v", "home", MoneyEntry::bills_files),
            std::filesystem::path("/v/Notes/money/home/bills/files"));
  EXPECT_EQ(money_path("/v", "", MoneyEntry::bills_files), std::filesystem::path("/v/Notes/money/bills/files"));
  EXPECT_EQ(money_path("/v", std::nullopt, MoneyEntry::ledger), std::filesystem::path("/v/Notes/money/ledger.md"));
  EXPECT_EQ(money_row_path("/v", std::nullopt, "r1"), std::filesystem::path("/v/Notes/money/rows/r1.md"));
  for (std::string_view reserved : {" Sets ", "Holdings", "Bills.md", "round", "debts", "", "  ", "..", "a/b"}) {
    EXPECT_TRUE(is_reserved_money_set_name(reserved)) << reserved;
  }
  for (std::string_view free : {"my sets", "billsfiles", "home"})
    EXPECT_FALSE(is_reserved_money_set_name(free)) << free;
}

}  // namespace
}  // namespace qm::decisions
