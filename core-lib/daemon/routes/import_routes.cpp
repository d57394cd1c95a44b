#include "core-lib/daemon/routes/import_routes.h"

#include <fmt/core.h>

#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/runtime/async.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/transcription/file_import.h"
#include "core-lib/services/registry_index/lookups.h"
#include "base/log.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImportRoutesLog = "quillmoor::services::retry";

// The speech model queued work names: the configured one, else the default.
std::string queued_model() {
  auto config = config::load_config();
  if (!config || config->whisper_model.empty()) return models::default_whisper_model();
  return config->whisper_model;
}

// Queues an immediate transcription when the scheduler runs; without one the
// pending note waits for the scanners.
void queue_transcription(DaemonState& state, const fs::path& note, std::optional<std::int64_t> captured_at) {
  auto slot = state.gpu_scheduler.blocking_read();
  if (const std::shared_ptr<workers::GpuScheduler>& gpu = *slot)
    gpu->enqueue(captured_at, queued_model(), note, models::GpuWorkType::whisper);
}

}  // namespace

RouteReply import_file_into_library(DaemonState& state, std::string_view path,
                                    const std::optional<std::string>& language) {
  Result<services::ImportedAudio> imported = fail("");
  {
    auto slot = state.registry_index->blocking_read();
    imported = services::import_audio_file(path, language, slot->get());
  }
  if (!imported) return {400, api_failure(imported.error().message())};
  json::Object reply;
  reply["ok"] = true;
  reply["file_path"] = imported->file_path;
  if (imported->already_exists) {
    reply["status"] = "already_exists";
    return {200, json::Value(std::move(reply))};
  }
  // The dispatch loop takes up the new item at once.
  state.gpu_wake->notify_one();
  queue_transcription(state, imported->file_path, std::nullopt);

  json::Object recorded;
  recorded["file_path"] = imported->file_path;
  state.event_emitter->emit("voice-memo-recorded", json::Value(std::move(recorded)));
  state.event_emitter->emit("registry-updated", json::Value::object());
  state.event_emitter->emit("timeline-updated", json::Value::object());
  reply["status"] = "pending";
  return {200, json::Value(std::move(reply))};
}

void retry_all_job(const std::shared_ptr<runtime::EventEmitter>& events,
                   const std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>>& index_slot,
                   services::RetryKind kind) {
  const std::string kind_name(services::retry_kind_name(kind));
  {
    json::Object started;
    started["kind"] = kind_name;
    events->emit("retry-all-started", json::Value(std::move(started)));
  }
  auto error_event = [&](std::string text) {
    json::Object o;
    o["error"] = std::move(text);
    events->emit("retry-all-error", json::Value(std::move(o)));
  };
  // Held to the end: a rebuild does not swap the index under the pass.
  auto slot = index_slot->blocking_read();
  index::RegistryIndex* index = slot->get();
  if (!index) return error_event(std::string(kIndexUnavailable));
  auto targets = services::retry_candidates(*index, kind);
  if (!targets) return error_event(targets.error().message());
  log::info(kImportRoutesLog, "retry_all: kind={} targets={} (scanning index)", kind_name, targets->size());

  std::uint64_t reset = 0, reconciled = 0, skipped = 0;
  json::Array errors;
  for (const std::string& target : *targets) {
    std::error_code ec;
    if (!fs::exists(fs::status(target, ec)) || ec) {
      ++skipped;
      continue;
    }
    auto outcome = services::reset_failed_asset(target, index);
    if (!outcome) {
      log::warn(kImportRoutesLog, "retry: failed to reset {}: {}", target, outcome.error().message());
      errors.emplace_back(fmt::format("{}: {}", target, outcome.error().message()));
    } else if (*outcome == services::ResetOutcome::reset) {
      ++reset;
    } else {
      ++reconciled;
    }
  }
  json::Object complete;
  complete["kind"] = kind_name;
  complete["reset"] = reset;
  complete["reconciled"] = reconciled;
  complete["already_pending"] = std::uint64_t{0};
  complete["skipped"] = skipped;
  complete["errors"] = std::move(errors);
  events->emit("retry-all-complete", json::Value(std::move(complete)));
  events->emit("registry-updated", json::Value::object());
}

RouteReply retry_failed_assets(const std::shared_ptr<DaemonState>& state, const models::RetryBody& body) {
  if (!body.file_path) {
    const auto kind = body.kind ? services::parse_retry_kind(*body.kind) : services::RetryKind::all;
    if (kind == services::RetryKind::unknown) return {200, api_failure(std::string(kRetryKindRefused))};
    runtime::detail::post_blocking([events = state->event_emitter, slot = state->registry_index, kind] {
      try {
        retry_all_job(events, slot, kind);
      } catch (const std::exception& e) {
        log::error(kImportRoutesLog, "retry_all: the pass ended early: {}", e.what());
      }
    });
    return {200, codec::to_json_value(models::RetryReply{.message = "Bulk retry started"})};
  }

  const fs::path note(*body.file_path);
  // A note outside the vault is refused as every route that names one refuses it.
  if (auto inside = services::check_note_inside_vault(note); !inside && inside.error().outside_vault)
    return {kOutsideVaultStatus, api_failure(inside.error().text)};
  std::optional<std::int64_t> captured_at;
  {
    auto slot = state->registry_index->blocking_read();
    if (index::RegistryIndex* index = slot->get()) {
      if (auto at = index::captured_at_for_path(*index, *body.file_path)) captured_at = *at;
    }
  }
  Result<services::ResetOutcome> outcome = fail("");
  {
    auto slot = state->registry_index->blocking_read();
    outcome = services::reset_failed_asset(note, slot->get());
  }
  if (!outcome) return {200, api_failure(outcome.error().message())};
  if (*outcome == services::ResetOutcome::not_failed)
    return {200, codec::to_json_value(models::RetryReply{
                     .reset = 0, .already_pending = 1, .message = "Asset was not in a failed state"})};
  queue_transcription(*state, note, captured_at);
  json::Object reset;
  reset["file_path"] = *body.file_path;
  state->event_emitter->emit("asset-retry-reset", json::Value(std::move(reset)));
  state->event_emitter->emit("registry-updated", json::Value::object());
  return {200, codec::to_json_value(models::RetryReply{.reset = 1, .already_pending = 0})};
}

namespace {

http::Reply no_state() { return http::Reply::empty(503); }

http::Endpoint import_file_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::ImportFileBody>(r);
                     if (!body) return std::move(body.error());
                     if (!state) return no_state();
                     RouteReply reply = import_file_into_library(*state, body->path, body->language);
                     return json_value_reply(reply.body, reply.status);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

http::Endpoint retry_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::RetryBody>(r);
                     if (!body) return std::move(body.error());
                     if (!state) return no_state();
                     RouteReply reply = retry_failed_assets(state, *body);
                     return json_value_reply(reply.body, reply.status);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

constexpr RouteRow kImport[] = {
    {http::Method::post, "/transcriptions/import-file", import_file_endpoint},
    {http::Method::post, models::routes::kRetry.path, retry_endpoint},
};

}  // namespace

std::span<const RouteRow> import_routes() { return kImport; }

}  // namespace qm::daemon
