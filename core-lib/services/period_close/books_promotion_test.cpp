#include "core-lib/services/period_close/books_promotion.h"

#include <gtest/gtest.h>

#include "core-lib/services/period_close/book_sets.h"
#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

TEST(BooksPromotion, PeriodFoldersMoveUnderTheNewSetAndAnOccupiedOneStays) {
  TempDir dir;
  const fs::path books = dir / "Notes" / "bookkeeping";
  dir.write("Notes/bookkeeping/accountant.md", "---\nkind: accountant\n---\nMaria, maria@example.com\n");
  dir.write("Notes/bookkeeping/2025-05/run.md", "may");
  dir.write("Notes/bookkeeping/2025-06/items/a.pdf", "june");
  dir.write("Notes/bookkeeping/ada-consulting/2025-06/run.md", "already there");
  dir.write("Notes/bookkeeping/drafts/x.md", "not a period");
  fs::create_directories(dir / "elsewhere" / "2025-07");
  fs::create_directory_symlink(dir / "elsewhere" / "2025-07", books / "2025-07");

  qm::testing::LogCapture logs;
  auto promoted = promote_implicit_books(dir.path(), "Ada Consulting");
  ASSERT_TRUE(promoted) << promoted.error().display();
  ASSERT_TRUE(*promoted);
  EXPECT_EQ((*promoted)->moved, std::vector<std::string>{"2025-05"});
  EXPECT_EQ((*promoted)->path, books / "books" / "ada-consulting.md");
  EXPECT_NE(TempDir::read((*promoted)->path).find("recipient: Maria, maria@example.com\n"), std::string::npos)
      << TempDir::read((*promoted)->path);
  EXPECT_EQ(TempDir::read(books / "ada-consulting" / "2025-05" / "run.md"), "may");
  EXPECT_TRUE(fs::exists(books / "2025-06" / "items" / "a.pdf"));  // its place was taken: left
  EXPECT_EQ(TempDir::read(books / "ada-consulting" / "2025-06" / "run.md"), "already there");
  EXPECT_TRUE(fs::exists(books / "drafts" / "x.md"));
  EXPECT_TRUE(fs::is_symlink(books / "2025-07"));  // a link is not moved
  EXPECT_TRUE(fs::exists(books / "accountant.md"));
  bool warned = false;
  for (const auto& line : logs.lines())
    warned |= line.message.starts_with("promote: destination already exists, leaving in place");
  EXPECT_TRUE(warned);

  // A named set exists now: a second call does nothing.
  auto again = promote_implicit_books(dir.path(), "Other");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_TRUE(fs::exists(books / "2025-06"));
}

TEST(BooksPromotion, WithoutAnAccountantNoteTheRecipientIsEmptyAndABadNameFails) {
  TempDir dir;
  dir.write("Notes/bookkeeping/2025-05/run.md", "may");
  EXPECT_FALSE(promote_implicit_books(dir.path(), "  "));
  EXPECT_TRUE(fs::exists(dir / "Notes" / "bookkeeping" / "2025-05" / "run.md"));
  auto promoted = promote_implicit_books(dir.path(), "Studio");
  ASSERT_TRUE(promoted && *promoted);
  const auto sets = list_book_sets(dir.path(), BooksKind::bookkeeping);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].slug, "studio");
  EXPECT_FALSE(sets[0].recipient && !sets[0].recipient->empty());
}

}  // namespace
}  // namespace qm::services
