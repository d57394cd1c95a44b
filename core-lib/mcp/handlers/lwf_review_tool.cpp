#include "core-lib/mcp/handlers/lwf_review_tool.h"

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "core-lib/mcp/handlers/daemon_calls.h"

namespace qm::mcp::handlers {

const std::string_view kLwfReviewDescription =
    "Lurewell: the pre-send review of a draft, booking or CRM write, BEFORE you card it for approval and again after "
    "any edit. A separate pass (not you) re-reads the prospect's site and news and checks the outgoing words against "
    "the map, the business case and past interactions; it can take a few minutes. It writes `review`, `reviewed_at`, "
    "`reviewed_words` and a `## Review` section into the record and returns status ok / doubts / blocked, each doubt "
    "with the quoted line, why and a source, and `card_note`: put that FIRST in the card's note. `blocked` means "
    "nothing may be sent to this party (do_not_contact, not_now, a no): do not card it. At send time call it with "
    "`send_check: true`; send only when it answers `ready: true`, otherwise review again and re-card. Never send on "
    "your own judgement.";

ToolAnswer lwf_review(const ToolServer& server, const models::LwfReviewParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  json::Value body = json::Value::object();
  body["path"] = params.path;
  body["send_check"] = params.send_check.value_or(false);
  auto post = send_to_vault_daemon("/lwf/review", body, kLwfReviewWait);
  if (!post) return std::unexpected(post.error());
  if (!post->reach_error.empty()) {
    return std::unexpected(internal_error(
        fmt::format("Daemon not reachable at {}: {}, is the app running?", post->url, post->reach_error)));
  }
  auto answer = json::parse(post->body);
  const json::Value* ok = answer && answer->is_object() ? answer->find("ok") : nullptr;
  if (!ok || !ok->is_bool()) {
    return std::unexpected(
        internal_error(fmt::format("Daemon returned {} for /lwf/review: {}", post->status, post->body)));
  }
  if (!ok->as_bool()) {
    const json::Value* error = answer->find("error");
    return std::unexpected(
        RpcError{kInvalidParams, error && error->is_string() ? error->as_string().str() : post->body, {}});
  }
  const json::Value* result = answer->find("result");
  return reply(pretty_json(result ? *result : json::Value()));
}

}  // namespace qm::mcp::handlers
