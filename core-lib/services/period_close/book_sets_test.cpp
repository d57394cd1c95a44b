#include "core-lib/services/period_close/book_sets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

using qm::testing::TempDir;

TEST(BookSets, CreationRefusesNamesThatMakeNoUsableFolder) {
  TempDir dir;
  const std::vector<std::tuple<BooksKind, std::string, std::string>> cases = {
      {BooksKind::hearthly, "Studios", "\"studios\" is reserved — pick another name"},
      {BooksKind::bookkeeping, "Books", "\"books\" is reserved — pick another name"},
      {BooksKind::money, "2024", "\"2024\" looks like a period, which would collide with the period folders inside it"},
      {BooksKind::money, "2024-Q3",
       "\"2024-q3\" looks like a period, which would collide with the period folders inside it"},
      {BooksKind::money, " ?!? ", "\"?!?\" does not reduce to a usable folder name"},
      {BooksKind::money, "  ", "a set of books needs a name"},
  };
  for (const auto& [kind, name, message] : cases) {
    auto made = create_book_set(dir.path(), kind, name, std::nullopt, std::nullopt);
    ASSERT_FALSE(made) << name;
    EXPECT_EQ(made.error().message(), message);
  }
  auto made = create_book_set(dir.path(), BooksKind::money, "Household: ours", "  Ada ", "Our home");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(TempDir::read(*made),
            "---\nname: \"Household: ours\"\nslug: household-ours\nrecipient: Ada\n---\n\nOur home\n");
  EXPECT_EQ(
      create_book_set(dir.path(), BooksKind::money, "household ours", std::nullopt, std::nullopt).error().message(),
      "a set of books called \"household-ours\" already exists");

  // A books folder linked out of the vault gets no set.
  TempDir elsewhere;
  std::filesystem::create_directories(dir / "Notes/bookkeeping");
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "Notes/bookkeeping/books");
  EXPECT_EQ(create_book_set(dir.path(), BooksKind::bookkeeping, "Maple", std::nullopt, std::nullopt).error().message(),
            "Refusing to change " + (dir / "Notes/bookkeeping/books").string() + ": it leads to " +
                elsewhere.path().string() + ", outside the vault");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(BookSets, ListingByKind) {
  TempDir dir;
  for (std::string folder : {"Notes/money/sets/", "Notes/bookkeeping/books/"}) {
    dir.write(folder + "bills.md", "---\nname: Bills\n---\n");
    dir.write(folder + "2024.md", "x");
    dir.write(folder + ".x.md", "x");
    dir.write(folder + "rovu.md", "---\nname: ' Rovu '\nrecipient: Kim\n---\n");
    dir.write(folder + ".md", "x");
    // A FIFO a round left as a set's note holds the listing up no more
    // than any other note it cannot read.
    ASSERT_EQ(::mkfifo((dir / folder / "fifo.md").c_str(), 0600), 0);
  }
  EXPECT_EQ(list_book_sets(dir.path(), BooksKind::money), (std::vector<BookSet>{{"rovu", "Rovu", "Kim"}}));
  std::vector<std::string> slugs;
  for (const auto& s : list_bookkeeping_sets(dir.path())) slugs.push_back(s.slug);
  EXPECT_EQ(slugs, (std::vector<std::string>{".x", "2024", "bills", "fifo", "rovu"}));
  EXPECT_TRUE(list_book_sets(dir.path(), BooksKind::hearthly).empty());
  EXPECT_EQ(join_vault_path("/v", "//a//b/"), std::filesystem::path("/v/a/b"));
}

}  // namespace
}  // namespace qm::services
