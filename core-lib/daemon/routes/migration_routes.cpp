#include "core-lib/daemon/routes/migration_routes.h"

#include <fmt/core.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <filesystem>

#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/state/config_steps.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_changes.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/migrations/data_jobs.h"
#include "core-lib/services/migrations/ledger.h"
#include "core-lib/services/migrations/v4_run.h"
#include "core-lib/services/migrations/v4_scan.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/models/vault_layout.h"
#include "decisions/vault_path_guard.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::daemon {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using runtime::Task;

constexpr std::string_view kMediaTarget = "quillmoor::daemon::media_folders";
constexpr std::string_view kServerTarget = "quillmoor::daemon::server";

json::Value migration_started(std::string_view message) {
  json::Object o;
  o["ok"] = true;
  o["message"] = std::string(message);
  return json::Value(std::move(o));
}

// Lowers a job's running flag however the job ends.
struct RunningFlag {
  std::atomic<bool>* flag;
  ~RunningFlag() { flag->store(false); }
};

std::atomic<bool> g_v4_running{false};

Task<void> v4_job(models::V4RunBody body, std::shared_ptr<runtime::EventEmitter> emitter) {
  RunningFlag flag{&g_v4_running};
  auto work = [body = std::move(body), emitter] { return migrations::run_v4_migration_job(body, *emitter); };
  (void)co_await runtime::run_blocking(std::move(work));
}

http::Endpoint v4_run_endpoint(const HandlerContext& context) {
  return {[state = context.state, io = context.io](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::V4RunBody>(r);
            if (!body) return std::move(body.error());
            if (!state || io == nullptr) return http::Reply::empty(503);
            if (g_v4_running.exchange(true))
              return json_value_reply(api_failure("v4 migration is already running"), 409);
            asio::co_spawn(io->get_executor(), v4_job(std::move(*body), state->event_emitter), asio::detached);
            return json_value_reply(migration_started("v4 migration started"));
          },
          http::BodyUse::json};
}

http::Endpoint status_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request&) { return json_value_reply(handle_migrations_status()); }};
  e.blocking = true;
  return e;
}

http::Endpoint preview_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request&) { return json_value_reply(handle_migrations_v4_preview()); }};
  e.blocking = true;
  return e;
}

// The media folders widen what the daemon and the tool server may open, and
// any program of this user can reach the loopback port: the person changes
// them through the person's channel only.
http::Endpoint media_folders_endpoint(const HandlerContext&) {
  http::Endpoint e{
      [](http::Request&) -> http::Reply { return json_value_reply(api_failure(config::kOnlyThePersonText), 403); }};
  return e;
}

// The on-demand data jobs: one run of each at a time.
struct DataJob {
  std::string_view name;     // in the "already running" answer
  std::string_view message;  // of the reply that starts it
  std::string_view tag;      // of its outcome's log line
  Result<std::string> (*run)(const runtime::EventEmitter&);
};

constexpr DataJob kDataJobs[] = {
    {"Cloud ID dedup", "Cloud ID dedup started", "cloud_id dedup", migrations::dedup_cloud_ids},
    {"Cloud ID rename", "Cloud ID rename started", "cloud_id rename", migrations::rename_cloud_id_files},
    {"Cloud ID backfill", "Cloud ID backfill started", "cloud_id backfill", migrations::backfill_cloud_ids},
    {"Voice memo dedup", "Voice memo dedup started", "voice_memo dedup", migrations::dedup_voice_memos},
    {"Voice memo title backfill", "Voice memo title backfill started", "voice_memo title backfill",
     migrations::backfill_voice_memo_titles},
};
std::atomic<bool> g_data_job_running[std::size(kDataJobs)];

Task<void> data_job(std::size_t index, std::shared_ptr<runtime::EventEmitter> emitter) {
  RunningFlag flag{&g_data_job_running[index]};
  const DataJob& job = kDataJobs[index];
  auto work = [&job, emitter] { return job.run(*emitter); };
  Result<std::string> outcome = co_await runtime::run_blocking(std::move(work));
  if (!outcome) {
    log::error(kServerTarget, "{} failed: {}", job.tag, outcome.error().display());
  } else {
    log::info(kServerTarget, "{}: {}", job.tag, *outcome);
  }
}

template <std::size_t I>
http::Endpoint data_job_endpoint(const HandlerContext& context) {
  return {[state = context.state, io = context.io](http::Request&) -> http::Reply {
    if (!state || io == nullptr) return http::Reply::empty(503);
    if (g_data_job_running[I].exchange(true)) {
      return json_value_reply(api_failure(fmt::format("{} is already running", kDataJobs[I].name)), 409);
    }
    asio::co_spawn(io->get_executor(), data_job(I, state->event_emitter), asio::detached);
    return json_value_reply(migration_started(kDataJobs[I].message));
  }};
}

constexpr RouteRow kMigrationHandlers[] = {
    {http::Method::post, "/migrations/cloud-id/dedup", data_job_endpoint<0>},
    {http::Method::post, "/migrations/cloud-id/rename", data_job_endpoint<1>},
    {http::Method::post, "/migrations/cloud-id/backfill", data_job_endpoint<2>},
    {http::Method::post, "/migrations/voice-memo/dedup", data_job_endpoint<3>},
    {http::Method::post, "/migrations/voice-memo/title-backfill", data_job_endpoint<4>},
    {http::Method::get, "/migrations/status", status_endpoint},
    {http::Method::get, "/migrations/v4/preview", preview_endpoint},
    {http::Method::post, "/migrations/v4/run", v4_run_endpoint},
    {http::Method::post, "/media-folders", media_folders_endpoint},
};

}  // namespace

json::Value handle_migrations_status() {
  auto config = config::load_config();
  if (!config) return api_failure(config.error().display());
  json::Value out = json::Value::object();
  out["ok"] = true;
  json::Value ledger = json::Value::array();
  for (const std::string& id : config->completed_migrations) ledger.push_back(id);
  out["completed_migrations"] = std::move(ledger);
  if (auto preview = migrations::scan_v4_layout()) {
    out["v4_preview"] = migrations::serialize_v4_migration_preview(*preview);
  } else {
    json::Value error = json::Value::object();
    error["error"] = preview.error().display();
    out["v4_preview"] = std::move(error);
  }
  out["v3_needed"] = models::needs_v3_folder_migration(*config);
  out["v5_cloud_id_done"] = migrations::migration_done(*config, migrations::kV5CloudIdFilenames);
  out["photo_url_v1_done"] = migrations::migration_done(*config, migrations::kPhotoUrlV1);
  out["photo_url_v2_done"] = migrations::migration_done(*config, migrations::kPhotoUrlV2);
  return out;
}

json::Value handle_migrations_v4_preview() {
  auto preview = migrations::scan_v4_layout();
  if (!preview) return api_failure(preview.error().display());
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["preview"] = migrations::serialize_v4_migration_preview(*preview);
  return out;
}

json::Value handle_media_folders_post(const models::Choice& body) {
  std::string missing;
  for (const std::string& folder : body.folders) {
    std::error_code ec;
    if (fs::is_directory(fs::path(folder), ec)) continue;
    missing += (missing.empty() ? "" : ", ") + folder;
  }
  if (!missing.empty()) return api_failure(fmt::format("not a folder: {}", missing));
  // Every media folder becomes a place the tool server may open: none may
  // open the whole disk, the home folder or a folder of keys.
  decisions::PathGuardContext guard;
  if (auto home = base::home_dir()) guard.home = home->string();
  std::string refused;
  for (const std::string& folder : body.folders) {
    if (auto why = decisions::media_folder_refusal(folder, guard)) refused += (refused.empty() ? "" : "; ") + *why;
  }
  if (!refused.empty()) return api_failure(fmt::format("not a media folder: {}", refused));
  // Read again in the settings folder's turn: a key another writer saved
  // since this daemon last read the file stays.
  auto saved = config::update_config([&](models::AppConfig& config) {
    config.media_folders = body.folders;
    return true;
  });
  if (!saved) return api_failure(saved.error().display());
  if (auto corrected = local_ai_only_step(); !corrected) {
    log::warn(kMediaTarget, "media folders: photo reading correction failed: {}", corrected.error().display());
  }
  json::Value out = json::Value::object();
  out["ok"] = true;
  return out;
}

std::span<const RouteRow> migration_routes() { return kMigrationHandlers; }

}  // namespace qm::daemon
