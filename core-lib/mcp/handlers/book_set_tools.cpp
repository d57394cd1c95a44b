#include "core-lib/mcp/handlers/book_set_tools.h"

#include <fmt/format.h>

#include "core-lib/services/period_close/book_sets.h"
#include "core-lib/services/period_close/books_promotion.h"
#include "base/text.h"

namespace qm::mcp::handlers {

const std::string_view kCreateSetDescription = "Creates a named set of books, per edition.";

RpcResult<std::vector<std::string>> create_set_and_promote(const std::filesystem::path& vault_root,
                                                           const models::CreateSetParams& params) {
  std::vector<std::string> lines;
  // The existing unnamed books get their name first, so that the new set is
  // not the only named one beside ownerless periods.
  if (params.promote_existing_as && !base::trim(*params.promote_existing_as).empty()) {
    auto promoted = services::promote_implicit_books(vault_root, base::trim(*params.promote_existing_as));
    if (!promoted) return std::unexpected(RpcError{kInvalidParams, "promote: " + promoted.error().message(), {}});
    if (*promoted)
      lines.push_back(fmt::format("promoted the existing books to {} (moved {})", (*promoted)->path.string(),
                                  (*promoted)->moved.empty() ? std::string("no periods")
                                                             : fmt::format("{}", fmt::join((*promoted)->moved, ", "))));
  }
  auto made = services::create_book_set(vault_root, services::BooksKind::bookkeeping, params.name, params.recipient,
                                        params.prose.value_or(std::string()));
  if (!made) return std::unexpected(RpcError{kInvalidParams, made.error().message(), {}});
  lines.push_back("created " + made->string());
  return lines;
}

ToolAnswer create_set(const ToolServer& server, const models::CreateSetParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  auto lines = create_set_and_promote(*root, params);
  if (!lines) return std::unexpected(lines.error());
  return reply(fmt::format("{}", fmt::join(*lines, "; ")));
}

}  // namespace qm::mcp::handlers
