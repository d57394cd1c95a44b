// The sets of books of the editions that keep accounts: one Markdown file per
// set in a folder per kind of books, listed with their name and recipient,
// and created from a name the person gives.
//
//   auto sets = list_book_sets(vault, BooksKind::money);          // sorted by slug
//   auto made = create_book_set(vault, BooksKind::hearthly, "Household", "Ada", "Our home");
//   if (!made) reply(made.error());                                // a message for the person
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::services {

enum class BooksKind : std::uint8_t { bookkeeping, money, hearthly };

std::string_view books_folder(BooksKind kind);

struct BookSet {
  std::string slug;
  std::string name;
  std::optional<std::string> recipient;
  friend bool operator==(const BookSet&, const BookSet&) = default;
};

// `root` extended by each non-empty "/"-separated part of `relative`.
std::filesystem::path join_vault_path(const std::filesystem::path& root, std::string_view relative);

bool is_reserved_set_slug(BooksKind kind, std::string_view slug);
// One entry of the kind's folder as a set of books; none for an entry that is
// no set (the bookkeeping folder counts every ".md" entry, the others only
// files whose name makes a set slug).
std::optional<BookSet> read_books_entry(BooksKind kind, const std::filesystem::directory_entry& entry);
std::vector<BookSet> list_book_sets(const std::filesystem::path& vault_root, BooksKind kind);
std::vector<BookSet> list_bookkeeping_sets(const std::filesystem::path& vault_root);
// `extra_frontmatter`: whole lines ("key: value\n") added to the set file's
// front matter after the recipient.
Result<std::filesystem::path> create_book_set(const std::filesystem::path& vault_root, BooksKind kind,
                                              std::string_view name, const std::optional<std::string>& recipient,
                                              const std::optional<std::string>& description,
                                              std::string_view extra_frontmatter = {});

}  // namespace qm::services
