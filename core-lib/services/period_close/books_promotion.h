// Naming the unnamed set of books: when a second economy arrives, the books
// whose period folders sit directly in Notes/bookkeeping become a named set,
// and each of those period folders moves, whole, under the new set's slug.
//
//   auto promoted = promote_implicit_books(vault, "Ada Consulting");
//   if (!promoted) ...                 // the set could not be created
//   else if (!*promoted) ...           // a named set exists already: nothing done
//   else (*promoted)->moved;           // {"2025-05", "2025-06"}
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::services {

struct PromotedBooks {
  std::filesystem::path path;      // the new set's note in Notes/bookkeeping/books
  std::vector<std::string> moved;  // the periods moved, in byte order
};

// Nothing when the vault has a named set of books already. The recipient is
// the body of Notes/bookkeeping/accountant.md (the whole text without front
// matter, empty without the file). A folder that cannot move is left where it
// is with a warning; only the set's creation fails the call.
Result<std::optional<PromotedBooks>> promote_implicit_books(const std::filesystem::path& vault, std::string_view name);

}  // namespace qm::services
