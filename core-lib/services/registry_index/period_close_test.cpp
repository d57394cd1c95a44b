#include "core-lib/services/registry_index/period_close.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/testing/query_fixture.h"

namespace qm::index {
namespace {

using testing::QueryFixture;

TEST(PeriodLabels, YearMonthOrQuarter) {
  for (std::string_view good : {"2025", "2025-03", "2025-13", "2025-Q1", "2025-q9"}) {
    EXPECT_TRUE(is_valid_period(good)) << good;
  }
  for (std::string_view bad : {"rovu", "202", "20250", "2025-3", "2025-Q", "2025-QA", "2025/03", "2025-03-01", ""}) {
    EXPECT_FALSE(is_valid_period(bad)) << bad;
  }
}

TEST(PeriodClosePaths, BooksAndParentFolder) {
  EXPECT_EQ(books_from_path("/v/Notes/bookkeeping/2025-03/run.md"), "");
  EXPECT_EQ(books_from_path("/v/Notes/bookkeeping/rovu/2025-Q1/run.md"), "rovu");
  EXPECT_EQ(books_from_path("/v/Notes/bookkeeping/2025/run.md"), "");
  EXPECT_EQ(books_from_path("/v/bookkeeping/old/Notes/bookkeeping/new/2025/run.md"), "new");
  EXPECT_EQ(books_from_path("/v/Notes/other/run.md"), "");
  EXPECT_EQ(books_from_path("/v/Notes/bookkeeping"), "");
  EXPECT_EQ(parent_folder_name("/v/Notes/bookkeeping/2025-03/run.md"), "2025-03");
  EXPECT_EQ(parent_folder_name("run.md"), "");
  EXPECT_EQ(parent_folder_name("/run.md"), "");
}

TEST(PeriodCloseAmounts, NumbersAndTextsWithEitherDecimalMark) {
  auto text = [](std::string t) {
    YamlValue v = YamlValue::string(std::move(t));
    return read_amount(&v);
  };
  auto real = codec::yaml::read_value("12.5");
  auto integer = codec::yaml::read_value("-7");
  auto list = codec::yaml::read_value("[1]");
  ASSERT_TRUE(real && integer && list);
  EXPECT_EQ(read_amount(&*real), 12.5);
  EXPECT_EQ(read_amount(&*integer), -7.0);
  EXPECT_EQ(read_amount(&*list), std::nullopt);
  EXPECT_EQ(read_amount(nullptr), std::nullopt);
  struct Case {
    std::string text;
    std::optional<double> amount;
  } cases[] = {
      {"€ 1.234,56", 1234.56}, {"1,234.56", 1234.56}, {"12,50", 12.5},
      {"12,5", 12.5},          {"1,234", 1234.0},     {"1.234", 1234.0},
      {"0.125", 125.0},        {"12.34", 12.34},      {"-7", -7.0},
      {"12,", 12.0},           {"+3", 3.0},           {"abc", std::nullopt},
      {"", std::nullopt},      {"  ", std::nullopt},  {"1-2", std::nullopt},
      {"+-1", std::nullopt},   {".", std::nullopt},   {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.text), c.amount) << c.text;
}

class PeriodClose : public QueryFixture {
 protected:
  std::filesystem::path note(std::string rel, std::string front_matter) {
    return dir.write("Notes/bookkeeping/" + rel, "---\n" + front_matter + "---\nbody\n");
  }
  std::string run_value(std::string_view column, std::string_view books, std::string_view period) {
    auto db = index->lock();
    auto stmt =
        db->prepare("SELECT " + std::string(column) + " FROM period_close_runs WHERE books = ?1 AND period = ?2");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, books));
    EXPECT_TRUE(stmt->bind(2, period));
    if (!stmt->step().value_or(false)) return "<no row>";
    if (stmt->column_type(0) == ColumnType::null) return "<null>";
    return std::string(stmt->raw_text(0));
  }
  std::string material_value(std::string_view column, std::string_view line_key) {
    auto db = index->lock();
    auto stmt = db->prepare("SELECT " + std::string(column) + " FROM period_close_materials WHERE line_key = ?1");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, line_key));
    if (!stmt->step().value_or(false)) return "<no row>";
    if (stmt->column_type(0) == ColumnType::null) return "<null>";
    return std::string(stmt->raw_text(0));
  }
};

TEST_F(PeriodClose, RunNotesTakeThePeriodFromTheFolder) {
  auto run = note("2025-03/run.md", "kind: period_close_run\nphase: gather\nsteps: [a, b]\nstatus: open\n");
  ASSERT_TRUE(index_period_close_file(*index, run));
  EXPECT_EQ(run_value("phase", "", "2025-03"), "gather");
  EXPECT_EQ(run_value("steps", "", "2025-03"), "<null>");
  EXPECT_EQ(run_value("file_path", "", "2025-03"), run.string());

  auto numeric = note("rovu/2025/run.md", "kind: period_close_run\nperiod: 2025\n");
  ASSERT_TRUE(index_period_close_file(*index, numeric));
  EXPECT_EQ(run_value("file_path", "rovu", "2025"), numeric.string());

  auto empty = note("2024-01/run.md", "kind: period_close_run\nperiod: ''\n");
  ASSERT_TRUE(index_period_close_file(*index, empty));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM period_close_runs"), 2);

  // A second run note of the same books and period replaces the row.
  auto copy = note("2025-03/run-copy.md", "kind: period_close_run\nperiod: '2025-03'\nphase: send\n");
  ASSERT_TRUE(index_period_close_file(*index, copy));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM period_close_runs"), 2);
  EXPECT_EQ(run_value("phase", "", "2025-03"), "send");
}

TEST_F(PeriodClose, LineItemsAndTheirValueKinds) {
  auto item = note("rovu/2025-03/items/receipt.md",
                   "line_key: 2025-03:receipt:1\nperiod: 2025\nkind: receipt\nsort_order: 3\n"
                   "amount: \"€ 1.234,56\"\nvendor: Cafe X\nstaged_as: !custom staged\n");
  ASSERT_TRUE(index_period_close_file(*index, item));
  EXPECT_EQ(material_value("books", "2025-03:receipt:1"), "rovu");
  EXPECT_EQ(material_value("period", "2025-03:receipt:1"), "<null>");
  EXPECT_EQ(material_value("sort_order", "2025-03:receipt:1"), "3");
  EXPECT_EQ(material_value("amount", "2025-03:receipt:1"), "1234.56");
  EXPECT_EQ(material_value("vendor", "2025-03:receipt:1"), "Cafe X");
  EXPECT_EQ(material_value("staged_as", "2025-03:receipt:1"), "staged");

  auto quoted = note("2025-03/items/b.md", "line_key: b\nsort_order: '3'\namount: 12.5\n");
  auto fraction = note("2025-03/items/c.md", "line_key: c\nsort_order: 2.5\n");
  ASSERT_TRUE(index_period_close_file(*index, quoted));
  ASSERT_TRUE(index_period_close_file(*index, fraction));
  EXPECT_EQ(material_value("sort_order", "b"), "0");
  EXPECT_EQ(material_value("amount", "b"), "12.5");
  EXPECT_EQ(material_value("sort_order", "c"), "0");

  auto nothing = note("2025-03/items/d.md", "line_key: ''\n");
  auto other = note("2025-03/items/e.md", "title: just a note\n");
  ASSERT_TRUE(index_period_close_file(*index, nothing));
  ASSERT_TRUE(index_period_close_file(*index, other));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM period_close_materials"), 3);
}

TEST_F(PeriodClose, FailuresLeaveEarlierRowsAndDeleteMatchesTheExactPath) {
  auto item = note("2025-03/items/a.md", "line_key: a\n");
  ASSERT_TRUE(index_period_close_file(*index, item));
  dir.write("Notes/bookkeeping/2025-03/items/a.md", "no front matter\n");
  auto bare = index_period_close_file(*index, item);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().display(), "No frontmatter found in markdown");
  dir.write("Notes/bookkeeping/2025-03/items/a.md", "---\nline_key: [unclosed\n---\n");
  auto broken = index_period_close_file(*index, item);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "parse frontmatter " + item.string());
  auto missing = index_period_close_file(*index, dir / "Notes/bookkeeping/gone.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "read period-close file " + (dir / "Notes/bookkeeping/gone.md").string());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM period_close_materials"), 1);

  auto run = note("2025-03/run.md", "kind: period_close_run\n");
  ASSERT_TRUE(index_period_close_file(*index, run));
  ASSERT_TRUE(delete_period_close_rows(*index, dir / "Notes/bookkeeping/2025-03/RUN.md"));
  ASSERT_TRUE(delete_period_close_rows(*index, dir / "Notes/bookkeeping/2025-03/items/_.md"));
  EXPECT_EQ(
      query_int("SELECT COUNT(*) FROM period_close_runs") + query_int("SELECT COUNT(*) FROM period_close_materials"),
      2);
  ASSERT_TRUE(delete_period_close_rows(*index, run));
  ASSERT_TRUE(delete_period_close_rows(*index, item));
  EXPECT_EQ(
      query_int("SELECT COUNT(*) FROM period_close_runs") + query_int("SELECT COUNT(*) FROM period_close_materials"),
      0);
}

}  // namespace
}  // namespace qm::index
