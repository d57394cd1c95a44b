#include "core-lib/mcp/handlers/book_set_tools.h"

#include <fmt/format.h>

#include "core-lib/services/period_close/book_sets.h"
#include "core-lib/utils/text.h"

namespace qm::mcp::handlers {

const std::string_view kCreateSetDescription = "Creates a named set of books, per edition.";

RpcResult<std::vector<std::string>> create_set_and_promote(const std::filesystem::path& vault_root,
                                                           const models::CreateSetParams& params) {
  std::vector<std::string> lines;
  // Giving the existing unnamed books a name moves their periods; that move
  // is not part of this program, so a call asking for it is refused before
  // anything is created rather than half done.
  if (params.promote_existing_as && !utils::trim(*params.promote_existing_as).empty())
    return std::unexpected(internal_error("promote: promoting the existing books is not available in this build"));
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
