#include "core-lib/services/registry_index/question_rows.h"

#include <gtest/gtest.h>

namespace qm::index {
namespace {

// The rows of `values` (an SQL VALUES list of six columns) as the list reads them.
std::vector<QuestionListRow> rows_of(std::string_view values) {
  auto db = Connection::open_in_memory();
  EXPECT_TRUE(db);
  auto stmt = db->prepare("SELECT * FROM (VALUES " + std::string(values) + ")");
  EXPECT_TRUE(stmt) << stmt.error().display();
  return collect_question_rows(*stmt);
}

TEST(QuestionRowsTest, UnreadableRowsAreLeftOutAndTheOthersKept) {
  const auto rows = rows_of(
      "('a', 'A', 'open', '/q/a.md', NULL, NULL),"
      "(NULL, 'B', 'open', '/q/b.md', NULL, NULL),"  // slug NULL
      "('c', 'C', 'answered', '/q/c.md', '2026-05-01', '2026-05-02'),"
      "('d', 7, 'open', '/q/d.md', NULL, NULL),"                    // name an integer
      "('e', 'E', 'open', NULL, NULL, NULL),"                       // file_path NULL
      "('f', 'F', 'open', '/q/f.md', 1.5, NULL),"                   // date a real
      "('g', 'G', 'open', '/q/g.md', NULL, X'00'),"                 // date a blob
      "('h', CAST(X'FF' AS TEXT), 'open', '/q/h.md', NULL, NULL),"  // not UTF-8
      "('i', 'I', 'dismissed', '/q/i.md', NULL, '2026-06-01')");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].slug, "a");
  EXPECT_FALSE(rows[0].date_start);
  EXPECT_FALSE(rows[0].date_end);
  EXPECT_EQ(rows[1].slug, "c");
  EXPECT_EQ(rows[1].status, "answered");
  EXPECT_EQ(rows[1].date_start, "2026-05-01");
  EXPECT_EQ(rows[1].date_end, "2026-05-02");
  EXPECT_EQ(rows[2].slug, "i");
  EXPECT_EQ(rows[2].file_path, "/q/i.md");
  EXPECT_EQ(rows[2].date_end, "2026-06-01");
}

TEST(QuestionRowsTest, NoRowsOrNoReadableRowGiveTheEmptyList) {
  auto db = Connection::open_in_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("CREATE TABLE q (a, b, c, d, e, f)"));
  auto stmt = db->prepare("SELECT * FROM q");
  ASSERT_TRUE(stmt);
  EXPECT_TRUE(collect_question_rows(*stmt).empty());
  EXPECT_TRUE(rows_of("(NULL, 'B', 'open', '/q/b.md', NULL, NULL), (1, 2, 3, 4, 5, 6)").empty());
}

TEST(QuestionRowsTest, AFailingStepEndsTheListWithTheRowsReadSoFar) {
  auto db = Connection::open_in_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("CREATE TABLE q (n INTEGER); INSERT INTO q VALUES (1), (2), (3)"));
  // The third row (rowid order: no sort, so rows come one by one) fails while
  // it is computed (integer overflow).
  auto stmt = db->prepare(
      "SELECT 's' || n, 'N', 'open', '/q.md', "
      "CASE WHEN n = 3 THEN abs(-9223372036854775807 - 1) END, NULL FROM q");
  ASSERT_TRUE(stmt);
  const auto rows = collect_question_rows(*stmt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].slug, "s2");
}

}  // namespace
}  // namespace qm::index
