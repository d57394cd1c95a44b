#include "core-lib/daemon/state/local_model_server.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

#include <fmt/core.h>

#include "codec/json_writer.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/state/local_model_use.h"
#include "core-lib/integrations/ollama/ollama_client.h"
#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/integrations/ollama/vlm_client.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/lookups.h"
#include "base/log.h"
#include "base/optional_words.h"
#include "base/text.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core/models/asset_bodies.h"

namespace qm::daemon {

namespace ollama = integrations::ollama;
using runtime::Task;

namespace {

constexpr std::string_view kStateTarget = "quillmoor::daemon::state";
constexpr std::string_view kLocalTarget = "quillmoor::daemon::local_llm";

struct LocalLlmUnloadBody {
  std::optional<std::uint64_t> hold_minutes;
  std::optional<std::string> reason;
};

}  // namespace
}  // namespace qm::daemon

template <>
inline constexpr auto qm::codec::describe<qm::daemon::LocalLlmUnloadBody> =
    qm::codec::record<qm::daemon::LocalLlmUnloadBody>("LocalLlmUnloadBody",
                                                      field(&qm::daemon::LocalLlmUnloadBody::hold_minutes,
                                                            "hold_minutes"),
                                                      field(&qm::daemon::LocalLlmUnloadBody::reason, "reason"));

namespace qm::daemon {

std::uint64_t hold_secs_for(std::optional<std::uint64_t> minutes) {
  if (!minutes) return kDefaultHoldSecs;
  if (*minutes > kLongestHoldSecs / 60) return kLongestHoldSecs;
  return *minutes * 60;
}

std::uint64_t extend_hold(DaemonState& state, std::uint64_t now, std::uint64_t secs) {
  const std::uint64_t wanted = now + std::min(secs, kLongestHoldSecs);
  std::uint64_t current = state.local_engine.held_until.load();
  while (current < wanted && !state.local_engine.held_until.compare_exchange_weak(current, wanted)) {}
  return std::max(current, wanted);
}

Task<bool> start_ollama_on_demand(std::shared_ptr<DaemonState> state) {
  std::shared_ptr<OllamaSidecar> held;
  {
    auto slot = co_await runtime::read(state->ollama_sidecar);
    held = *slot;
  }
  if (held) {
    // Named before the await: g++ 12 may destroy an awaited temporary twice.
    auto probe = [held] { return ollama::ollama_server_alive(*held); };
    auto alive = co_await runtime::run_blocking(std::move(probe));
    if (alive && *alive) co_return true;
    log::warn(kStateTarget, "ollama: the server this daemon was using is gone; starting another");
    auto slot = co_await runtime::write(state->ollama_sidecar);
    if (*slot == held) slot->reset();
  }
  held.reset();
  auto program = ollama::locate_ollama_binary();
  if (!program) co_return false;
  auto fresh = std::make_shared<OllamaSidecar>();
  const std::string path = base::lossy_utf8(program->string());
  auto start = [fresh, path] { return ollama::start_ollama_sidecar(*fresh, path); };
  auto started = co_await runtime::run_blocking(std::move(start));
  if (!started) {
    log::warn(kStateTarget, "ollama: could not start on demand: {}", started.error().display());
    co_return false;
  }
  log::info(kStateTarget, "ollama: started on demand for the local engine");
  {
    auto slot = co_await runtime::write(state->ollama_sidecar);
    if (!*slot) *slot = fresh;
  }
  co_return true;
}

json::Value build_local_llm_status(DaemonState& state) {
  const std::uint64_t now = unix_now_secs();
  ollama::OllamaClient client(ollama::ollama_base_url());
  json::Array loaded;
  if (auto running = client.list_running_models())
    for (const auto& m : *running) {
      json::Object o;
      o["name"] = json::Value(m.name);
      o["size_mb"] = json::Value(m.size / 1048576);
      loaded.emplace_back(std::move(o));
    }
  std::optional<std::uint32_t> pid;
  bool held_swiftlm = false;
  {
    auto slot = state.swiftlm_sidecar.blocking_read();
    if (*slot) {
      held_swiftlm = true;
      pid = ollama::swiftlm_sidecar_pid(**slot);
    }
  }
  json::Object swiftlm;
  swiftlm["loaded"] = json::Value(held_swiftlm);
  swiftlm["pid"] = pid ? json::Value(std::uint64_t{*pid}) : json::Value();
  swiftlm["warming"] = json::Value(state.swiftlm_warming.load());
  swiftlm["idle_secs"] = json::Value(local_model_idle_secs(state.local_engine, now));
  swiftlm["idle_unload_secs"] = json::Value(std::uint64_t{300});
  swiftlm["unloaded_by_daemon"] = json::Value(local_model_unloaded_by_daemon(state.local_engine));
  json::Value last_unload;
  if (auto note = last_local_model_unload(state.local_engine)) {
    json::Object u;
    u["at"] = json::Value(note->at_secs);
    u["reason"] = json::Value(note->reason);
    last_unload = json::Value(std::move(u));
  }
  swiftlm["last_unload"] = std::move(last_unload);
  const bool any = !loaded.empty();
  json::Object ollama_part;
  ollama_part["loaded"] = json::Value(std::move(loaded));
  ollama_part["keep_alive"] = json::Value(std::string("5m"));
  json::Object out;
  out["loaded"] = json::Value(any);
  out["swiftlm"] = json::Value(std::move(swiftlm));
  out["ollama"] = json::Value(std::move(ollama_part));
  out["held_secs"] = json::Value(local_model_held_secs(state.local_engine, now));
  return json::Value(std::move(out));
}

json::Value local_llm_unload(DaemonState& state, const std::string& body_text) {
  LocalLlmUnloadBody body;
  if (auto read = codec::read_from_text<LocalLlmUnloadBody>(body_text)) body = std::move(*read);
  const std::uint64_t secs = hold_secs_for(body.hold_minutes);
  const std::uint64_t now = unix_now_secs();
  const std::uint64_t held_until = secs != 0 ? extend_hold(state, now, secs) : 0;
  std::string reason(base::trim(body.reason.value_or("")));
  if (reason.empty()) reason = "asked to unload";
  std::shared_ptr<SwiftLmSidecar> swift;
  swift.swap(*state.swiftlm_sidecar.blocking_write());
  const bool swift_stopped = swift != nullptr;
  if (swift) {
    const auto pid = ollama::swiftlm_sidecar_pid(*swift);
    if (auto stopped = ollama::stop_swiftlm_sidecar(*swift); !stopped)
      log::warn(kLocalTarget, "local-llm: stopping SwiftLM failed: {}", stopped.error().display());
    swift.reset();
    state.swiftlm_warming.store(false);
    record_local_model_unload(state.local_engine, unix_now_secs(), reason);
    log::info(kLocalTarget, "local-llm: SwiftLM unloaded (pid {}): {}", base::number_or_none(pid), reason);
    json::Object payload;
    payload["reason"] = json::Value(reason);
    payload["pid"] = pid ? json::Value(std::uint64_t{*pid}) : json::Value();
    state.event_emitter->emit("swiftlm-unloaded", json::Value(std::move(payload)));
  }
  ollama::OllamaClient client(ollama::ollama_base_url());
  json::Array unloaded_names;
  if (auto running = client.list_running_models())
    for (const auto& m : *running) {
      if (auto done = client.unload_model(m.name); done)
        unloaded_names.emplace_back(m.name);
      else
        log::warn(kLocalTarget, "local-llm: ollama would not unload {}: {}", m.name, done.error().message());
    }
  json::Value status = build_local_llm_status(state);
  json::Object unloaded;
  unloaded["swiftlm"] = json::Value(swift_stopped);
  unloaded["ollama"] = json::Value(std::move(unloaded_names));
  status.as_object()["ok"] = json::Value(true);
  status.as_object()["unloaded"] = json::Value(std::move(unloaded));
  status.as_object()["held_until"] = json::Value(held_until);
  return status;
}

json::Value local_llm_release(DaemonState& state) {
  state.local_engine.held_until.store(0);
  json::Value status = build_local_llm_status(state);
  status.as_object()["ok"] = json::Value(true);
  return status;
}

json::Value vlm_resume(DaemonState& state) {
  const bool was_open = state.vlm_circuit_open.exchange(false);
  state.vlm_circuit_reason.blocking_write()->reset();
  if (was_open) state.event_emitter->emit("vlm-circuit-reset", json::Value::object());
  json::Object o;
  o["ok"] = json::Value(true);
  o["was_open"] = json::Value(was_open);
  return json::Value(std::move(o));
}

json::Value queue_caption_work(DaemonState& state, const std::vector<std::string>& uuids, const std::string& model) {
  auto gpu_slot = state.gpu_scheduler.blocking_read();
  json::Object o;
  if (!*gpu_slot) {
    o["ok"] = json::Value(false);
    o["reason"] = json::Value(std::string("scheduler_unavailable"));
    return json::Value(std::move(o));
  }
  std::uint64_t queued = 0;
  json::Array missing;
  for (const std::string& uuid : uuids) {
    std::optional<index::PhotoMatch> match;
    if (state.registry_index) {
      auto index = state.registry_index->blocking_read();
      if (*index)
        if (auto found = index::find_by_photo_uuid(**index, uuid); found && *found) match = **found;
    }
    if (!match) {
      missing.emplace_back(uuid);
      continue;
    }
    (*gpu_slot)->enqueue(match->captured_at, model, match->file_path, models::GpuWorkType::vlm);
    ++queued;
  }
  o["ok"] = json::Value(true);
  o["queued"] = json::Value(queued);
  o["missing"] = json::Value(std::move(missing));
  o["model"] = json::Value(model);
  return json::Value(std::move(o));
}

std::shared_ptr<workers::CaptionControl> caption_control_for(const std::shared_ptr<DaemonState>& state,
                                                             std::filesystem::path notes_root,
                                                             std::optional<std::uint16_t> photo_port) {
  auto c = std::make_shared<workers::CaptionControl>();
  std::weak_ptr<DaemonState> weak = state;
  c->circuit_is_open = [weak] {
    auto s = weak.lock();
    return s && s->vlm_circuit_open.load();
  };
  c->open_circuit = [weak](const std::string& reason) {
    auto s = weak.lock();
    if (!s || s->vlm_circuit_open.exchange(true)) return false;
    *s->vlm_circuit_reason.blocking_write() = reason;
    json::Object payload;
    payload["reason"] = json::Value(reason);
    s->event_emitter->emit("vlm-circuit-tripped", json::Value(std::move(payload)));
    return true;
  };
  c->held_secs = [weak]() -> std::uint64_t {
    auto s = weak.lock();
    if (!s) return 0;
    return local_model_held_secs(s->local_engine, unix_now_secs());
  };
  c->ollama_url = [] { return ollama::ollama_base_url(); };
  c->start_on_demand = [weak]() -> Task<bool> {
    auto s = weak.lock();
    if (!s) co_return false;
    auto starting = start_ollama_on_demand(s);
    co_return co_await std::move(starting);
  };
  c->swiftlm_recorded = [weak] {
    auto s = weak.lock();
    return s && *s->swiftlm_sidecar.blocking_read() != nullptr;
  };
  c->swiftlm_unloaded = [weak] {
    auto s = weak.lock();
    return s && local_model_unloaded_by_daemon(s->local_engine);
  };
  c->swiftlm_loading = [weak] {
    auto s = weak.lock();
    return s && s->swiftlm_warming.load();
  };
  c->photo_port = photo_port;
  c->notes_root = std::move(notes_root);
  return c;
}

}  // namespace qm::daemon
