#include "core-lib/mcp/handlers/review_sync_tools.h"

#include <fmt/core.h>

#include "codec/json_reader.h"
#include "core-lib/mcp/handlers/round_tools.h"

namespace qm::mcp::handlers {

const std::string_view kOpenReviewDescription =
    "Open the app's review view on Markdown files, for the person to read, say what to change (typed or "
    "spoken), and approve: a draft article, listing, post or campaign, a plan, a report. What they say "
    "there comes back to the running round as a message about that file, and the view refreshes when the "
    "file changes. Use it whenever a round has something ready for the person to look at. For a website "
    "draft, pass `preview` (the page's URL on the site's dev preview or a local dev server) so they see "
    "the article in place. Requires the app's daemon to be running.";
const std::string_view kVaultSyncDescription =
    "Sync this vault with its git remote NOW and say what happened: the app commits what is waiting, "
    "fetches, merges (never rebases) and pushes. Use this instead of git pull, git rebase or git push in "
    "the vault: the app is the only thing that pulls and pushes it, so its own commits never race a "
    "pull. Waits for the result (up to a few minutes when files go to Git LFS).";

namespace {

constexpr std::chrono::seconds kReviewTimeout{30};
constexpr std::chrono::seconds kSyncTimeout{300};

}  // namespace

ToolAnswer open_review(const ToolServer&, const models::OpenReviewParams& params) {
  json::Value body = json::Value::object();
  json::Value paths = json::Value::array();
  for (const std::string& path : params.paths) paths.push_back(path);
  body["paths"] = std::move(paths);
  body["preview"] = params.preview ? json::Value(*params.preview) : json::Value();
  body["title"] = params.title ? json::Value(*params.title) : json::Value();
  auto exchange = exchange_with_daemon("POST", "/review/open", body, kReviewTimeout);
  if (!exchange) return std::unexpected(internal_error(exchange.error().message()));
  if (!exchange->reply)
    return std::unexpected(internal_error(
        fmt::format("Daemon not reachable at {}: {}", exchange->url, exchange->reply.error().message())));
  const json::Value answer = parsed_or_null(exchange->reply->body);
  const json::Value* ok = answer.is_object() ? answer.find("ok") : nullptr;
  if (ok && ok->is_bool() && ok->as_bool()) {
    std::size_t count = 0;
    if (const json::Value* request = answer.find("request"); request && request->is_object())
      if (const json::Value* files = request->find("files"); files && files->is_array())
        count = files->as_array().size();
    return reply(
        fmt::format("The review view opens in the app on {} file(s). What the person says there arrives as a message "
                    "about the file.",
                    count));
  }
  const json::Value* error = answer.is_object() ? answer.find("error") : nullptr;
  return tool_error("Could not open the review view: " + (error && error->is_string()
                                                              ? error->as_string().str()
                                                              : std::string("no answer from the daemon")));
}

ToolAnswer vault_sync(const ToolServer&, const models::VaultSyncParams&) {
  auto exchange = exchange_with_daemon("POST", "/vault-sync/now", std::nullopt, kSyncTimeout);
  if (!exchange) return std::unexpected(internal_error(exchange.error().message()));
  if (!exchange->reply)
    return tool_error(fmt::format("The app is not answering at {}: {}. Is it running?", exchange->url,
                                  exchange->reply.error().message()));
  const DaemonReply& r = *exchange->reply;
  if (r.status != 200) return tool_error(fmt::format("The app answered {}: {}", r.status, r.body));
  auto parsed = json::parse(r.body);
  const json::Value answer = parsed ? std::move(*parsed) : json::Value(r.body);
  const json::Value* outcome_value = answer.is_object() ? answer.find("outcome") : nullptr;
  const std::string outcome =
      outcome_value && outcome_value->is_string() ? outcome_value->as_string().str() : std::string();
  const json::Value* snapshot = answer.is_object() ? answer.find("vault_sync") : nullptr;
  const std::string text = outcome + "\n\n" + pretty_json(snapshot ? *snapshot : json::Value());
  const bool failed = outcome.starts_with("Not synced") || outcome.starts_with("The app does not");
  return failed ? tool_error(text) : reply(text);
}

}  // namespace qm::mcp::handlers
