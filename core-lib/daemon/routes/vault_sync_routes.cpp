#include "core-lib/daemon/routes/vault_sync_routes.h"

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "core-lib/workers/vault_sync/vault_sync.h"

namespace qm::daemon {

namespace {

constexpr std::chrono::seconds kSyncNowLimit{280};

http::Reply reply(const json::Value& value, unsigned status = 200) {
  return http::Reply::json(json::to_text(value), status);
}

json::Value snapshot_value(const std::optional<models::VaultSyncSnapshot>& snapshot) {
  return snapshot ? codec::to_json_value(*snapshot) : json::Value();
}

}  // namespace

http::Reply handle_vault_sync_now() {
  auto answer = vault_sync::request_sync_now(kSyncNowLimit);
  if (auto* failure = std::get_if<vault_sync::SyncNowFailure>(&answer)) {
    json::Value o = json::Value::object();
    o["outcome"] = failure->outcome;
    return reply(o, 503);
  }
  return http::Reply::json(codec::to_json_text(std::get<models::SyncNowReport>(answer)));
}

http::Reply handle_vault_sync_pull() {
  vault_sync::request_pull_now();
  json::Value o = json::Value::object();
  o["accepted"] = true;
  o["outcome"] = "read /status.vault_sync.last_pull_at";
  o["vault_sync"] = snapshot_value(vault_sync::read_sync_snapshot());
  return reply(o);
}

http::Reply handle_vault_sync_plan() {
  auto config = config::load_config();
  if (!config || config->quillmoor_path.empty()) {
    json::Value o = json::Value::object();
    o["ok"] = false;
    o["why"] = "no vault configured — nothing to plan for";
    return reply(o, 409);
  }
  auto plan = [&]() -> Result<models::SyncPlan> {
    auto repo = vault_repo::open_vault_repo(config->quillmoor_path);
    if (!repo) return fail(repo.error());
    return vault_repo::sync_plan(**repo);
  }();
  json::Value o = json::Value::object();
  if (!plan) {
    o["ok"] = false;
    o["why"] = plan.error().display();
    return reply(o, 500);
  }
  o["ok"] = true;
  o["plan"] = codec::to_json_value(*plan);
  return reply(o);
}

namespace {

template <http::Reply (*Handle)()>
http::Endpoint blocking_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request&) { return Handle(); }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kVaultSync[] = {
    {http::Method::post, "/vault-sync/now", blocking_endpoint<handle_vault_sync_now>, http::kDefaultBodyLimit,
     RoundReach::served},
    {http::Method::post, "/vault-sync/pull", blocking_endpoint<handle_vault_sync_pull>},
    {http::Method::post, "/vault-sync/plan", blocking_endpoint<handle_vault_sync_plan>},
};

}  // namespace

std::span<const RouteRow> vault_sync_routes() { return kVaultSync; }

}  // namespace qm::daemon
