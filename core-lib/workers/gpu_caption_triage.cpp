#include "core-lib/workers/gpu_caption_triage.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

#include <fmt/core.h>

#include "core-lib/integrations/ollama/swiftlm_sidecar.h"
#include "core-lib/integrations/ollama/vlm_client.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/entry_list_steps.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/log_rate.h"
#include "base/text.h"
#include "core-lib/workers/caption_processor.h"
#include "core-lib/workers/status_words.h"
#include "core-lib/workers/triage_processor.h"
#include "core-lib/workers/worker_task.h"
#include "core/models/vault_layout.h"

namespace qm::workers {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using runtime::Task;
using Kind = GpuJobOutcome::Kind;

namespace {

constexpr std::string_view kGpuCaptionTriageLog = "quillmoor::workers::gpu_scheduler_loop";

bool triage_contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

Result<models::AppConfig> load_triage_config(const GpuLoopContext& ctx) {
  return ctx.load_config ? ctx.load_config() : config::load_config();
}

std::string triage_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  return base::is_valid_utf8(name) ? name : std::string();
}

std::string ollama_url(const GpuLoopContext& ctx) {
  return ctx.caption && ctx.caption->ollama_url ? ctx.caption->ollama_url() : std::string("http://localhost:21434");
}

integrations::ollama::VlmClient caption_client(const GpuLoopContext& ctx, const models::AppConfig& config) {
  const std::string swiftlm = ctx.caption ? ctx.caption->swiftlm_url : integrations::ollama::swiftlm_base_url();
  integrations::ollama::OllamaTimeouts timeouts;
  if (ctx.caption) timeouts.images = ctx.caption->caption_request;
  return integrations::ollama::new_vlm_client(config.vlm_backend == models::VlmBackend::swiftlm, ollama_url(ctx),
                                              swiftlm, timeouts);
}

}  // namespace

GpuJobOutcome caption_error_outcome(const std::string& message) {
  if (is_local_engine_unavailable(message) || base::names_full_disk(message)) return {Kind::skipped, message};
  for (std::string_view t :
       {"still downloading", "no longer pending", "locked", "Failed to POST to SwiftLM", "SwiftLM API error",
        "Failed to fetch image", "Failed to fetch high-res", "Asset not found"})
    if (triage_contains(message, t)) return {Kind::skipped, message};
  return {Kind::failed, message};
}

std::optional<std::string> caption_breaker_step(std::uint32_t& count, const GpuJobOutcome& outcome) {
  if (outcome.kind == Kind::success) {
    count = 0;
    return std::nullopt;
  }
  if (outcome.kind != Kind::failed || !is_fatal_local_engine_error(outcome.reason)) return std::nullopt;
  if (count < UINT32_MAX) ++count;
  if (count < kCaptionTripCount) return std::nullopt;
  return fmt::format("VLM backend produced {} consecutive fatal errors \u2014 pausing captioning. Last: {}", count,
                     shorten_reason(outcome.reason, 200));
}

void note_caption_outcome(const GpuLoopContext& ctx, std::uint32_t& count, const GpuJobOutcome& outcome) {
  auto reason = caption_breaker_step(count, outcome);
  if (!reason || !ctx.caption || !ctx.caption->open_circuit) return;
  if (ctx.caption->open_circuit(*reason)) log::warn(kGpuCaptionTriageLog, "{}", *reason);
}

Task<GpuJobOutcome> dispatch_vlm_item(const GpuLoopContext& ctx, const GpuWorkItem& item) {
  auto config = load_triage_config(ctx);
  if (!config) {
    log::error(kGpuCaptionTriageLog, "VLM dispatch: failed to load config: {}", config.error().display());
    co_return GpuJobOutcome{Kind::failed, "config load: " + config.error().display()};
  }
  CaptionJob job;
  job.note = item.asset_path;
  job.model = config->vlm_model;
  job.client = caption_client(ctx, *config);
  job.emitter = ctx.emitter;
  job.photo_port = ctx.caption ? ctx.caption->photo_port : std::nullopt;
  job.pull_consent = config->vlm_model_pull_consent;
  job.sources = services::note_source_fence(ctx.registry, &*config);
  // Named before the await: g++ 12 may destroy an awaited temporary twice.
  auto caption = [job] { return process_visual_asset(job); };
  auto done = co_await runtime::run_blocking(std::move(caption));
  const std::string name = triage_file_name(item.asset_path);
  if (done) {
    log::info(kGpuCaptionTriageLog, "GPU scheduler: VLM completed {}", name);
    refresh_gpu_row(ctx, item.asset_path);
    if (ctx.emitter) ctx.emitter->emit("asset-status-updated", caption_status_payload(*done));
    co_return GpuJobOutcome{Kind::success, {}};
  }
  const std::string message = done.error().message();
  log::warn(kGpuCaptionTriageLog, "GPU scheduler: VLM failed {}: {}", name, message);
  refresh_gpu_row(ctx, item.asset_path);
  co_return caption_error_outcome(message);
}

Task<GpuJobOutcome> dispatch_triage_item(const GpuLoopContext& ctx, const GpuWorkItem& item) {
  auto config = load_triage_config(ctx);
  if (!config) {
    log::error(kGpuCaptionTriageLog, "Triage dispatch: failed to load config: {}", config.error().display());
    co_return GpuJobOutcome{Kind::failed, "config load: " + config.error().display()};
  }
  if (!config->triage_enabled) co_return GpuJobOutcome{Kind::skipped, "triage disabled in config"};
  TriageJob job;
  job.model = config->triage_model;
  for (const auto& d : config->life_domains) job.domains.push_back(d.name);
  job.note = item.asset_path;
  job.client = std::make_shared<integrations::ollama::OllamaClient>(ollama_url(ctx));
  job.vault_root = ctx.caption ? ctx.caption->notes_root : fs::path();
  job.emitter = ctx.emitter;
  job.auto_reminders = config->triage_auto_reminders;
  // Named before the await: g++ 12 may destroy an awaited temporary twice.
  auto triage = [job] { return triage_asset(job); };
  auto done = co_await runtime::run_blocking(std::move(triage));
  const std::string name = triage_file_name(item.asset_path);
  if (done) {
    log::info(kGpuCaptionTriageLog, "GPU scheduler: Triage completed {}", name);
    refresh_gpu_row(ctx, item.asset_path);
    co_return GpuJobOutcome{Kind::success, {}};
  }
  log::warn(kGpuCaptionTriageLog, "GPU scheduler: Triage failed {}: {}", name, done.error().message());
  const std::string full = done.error().display();
  if (triage_contains(full, "Failed to send request") || triage_contains(full, "connection"))
    co_return GpuJobOutcome{Kind::skipped, full};
  refresh_gpu_row(ctx, item.asset_path);
  co_return GpuJobOutcome{Kind::failed, full};
}

namespace {

struct PendingCaption {
  fs::path note;
  std::optional<std::int64_t> captured_at;
};

// The notes waiting for a caption: the index's rows of the current account,
// or the notes themselves when the index cannot answer.
std::vector<PendingCaption> pending_captions(const GpuLoopContext& ctx) {
  constexpr std::string_view kTarget = "quillmoor::workers::vlm_processor";
  std::optional<Result<std::vector<index::PendingItem>>> rows;
  if (ctx.index) {
    auto guard = ctx.index->blocking_read();
    if (*guard) rows = index::pending_visual_items(**guard);
  }
  if (rows && *rows) {
    if ((*rows)->empty()) {
      log::debug(kTarget, "VLM processor: Registry index reports no pending visual assets");
      return {};
    }
    std::vector<PendingCaption> out;
    for (auto& [path, captured_at] :
         services::keep_identity_visual_assets(**rows, base::get_current_identity_folder(), ctx.registry))
      out.push_back({std::move(path), captured_at});
    log::info(kTarget, "VLM scan (via index): {} pending visual assets for current account", out.size());
    return out;
  }
  if (rows) log::warn(kTarget, "VLM: Failed to query registry index: {}", rows->error().display());
  log::warn(kTarget, "VLM: Registry index unavailable, falling back to full file scan");
  std::vector<PendingCaption> out;
  for (fs::path& p : find_vlm_candidates(ctx.registry)) out.push_back({std::move(p), std::nullopt});
  return out;
}

}  // namespace

Result<void> reload_swiftlm_for_captions() {
  // The SwiftLM program is built for macOS on Apple Silicon alone, so no
  // other platform has one to start.
  return fail("SwiftLM runs on Apple Silicon only");
}

Task<std::uint32_t> vlm_scan_pass(const GpuLoopContext& ctx) {
  auto config = load_triage_config(ctx);
  if (!config) co_return 0;
  if (!models::effective_features(*config).caption_photos) co_return 0;
  if (ctx.caption) {
    if (ctx.caption->circuit_is_open && ctx.caption->circuit_is_open()) {
      log::debug(kGpuCaptionTriageLog, "VLM scanner: circuit open, skipping scan");
      co_return 0;
    }
    if (ctx.caption->held_secs && ctx.caption->held_secs() > 0) co_return 0;
  }
  const auto client = caption_client(ctx, *config);
  // Named before the await: g++ 12 may destroy an awaited temporary twice.
  auto list = [client] { return client.available_models(); };
  auto check = co_await runtime::run_blocking(std::move(list));
  if (!check) {
    const std::string message = fmt::format("{} unreachable ({})", client.backend_name(), check.error().message());
    if (base::should_log_again("vlm.scanner.backend", message))
      log::warn(kGpuCaptionTriageLog, "VLM scanner: not queueing captions: {}", message);
    if (!client.swiftlm && ctx.caption && ctx.caption->start_on_demand) {
      auto starting = ctx.caption->start_on_demand();
      co_await std::move(starting);
    }
    co_return 0;
  }
  const std::string model = config->vlm_model;
  auto pending = co_await runtime::run_blocking([&ctx] { return pending_captions(ctx); });
  if (!pending) co_return 0;
  // SwiftLM is loaded again only for captions that wait, once the daemon
  // unloaded it and no hold keeps it down; while it loads, nothing is queued.
  if (client.swiftlm && ctx.caption) {
    const CaptionControl& c = *ctx.caption;
    const bool recorded = c.swiftlm_recorded && c.swiftlm_recorded();
    const bool unloaded = c.swiftlm_unloaded && c.swiftlm_unloaded();
    const bool held = c.held_secs && c.held_secs() > 0;
    if (!pending->empty() && !recorded && unloaded && !held) {
      if (auto reloaded = reload_swiftlm_for_captions(); !reloaded) {
        const std::string why = reloaded.error().message();
        if (base::should_log_again("vlm.scanner.reload", why))
          log::warn(kGpuCaptionTriageLog, "VLM scanner: SwiftLM not reloaded: {}", why);
      }
      co_return 0;
    }
    if (c.swiftlm_loading && c.swiftlm_loading()) co_return 0;
  }
  std::uint32_t queued = 0;
  for (std::size_t i = 0; i < pending->size() && i < kCaptionLookLimit; ++i) {
    if (queued >= kCaptionPassLimit) break;
    const PendingCaption& p = (*pending)[i];
    if (ctx.gpu->is_queued(p.note)) continue;
    ctx.gpu->enqueue_with_priority(p.captured_at, model, p.note, models::GpuWorkType::vlm, GpuPriority::Low);
    ++queued;
  }
  co_return queued;
}

std::uint32_t triage_scan_pass(const GpuLoopContext& ctx, const models::AppConfig& config) {
  if (!config.triage_enabled) return 0;
  if (ctx.gpu->counts().triage >= kTriagePassLimit) return 0;
  Result<std::vector<std::string>> paths = fail("Registry index not initialized");
  if (ctx.index) {
    auto guard = ctx.index->blocking_read();
    if (*guard) paths = index::items_pending_triage(**guard);
  }
  if (!paths) {
    log::debug(kGpuCaptionTriageLog, "Triage scanner: failed to find pending: {}", paths.error().display());
    return 0;
  }
  std::uint32_t queued = 0;
  for (const std::string& p : *paths) {
    if (queued >= kTriagePassLimit) break;
    if (ctx.gpu->is_queued(p)) continue;
    ctx.gpu->enqueue_with_priority(std::nullopt, config.triage_model, p, models::GpuWorkType::triage,
                                   GpuPriority::Normal);
    ++queued;
  }
  return queued;
}

Task<void> vlm_scanner(GpuLoopContext ctx) {
  for (;;) {
    co_await wait_until_open(ctx.gate.get());
    auto pass = vlm_scan_pass(ctx);
    co_await std::move(pass);
    co_await runtime::sleep_for(ctx.caption->caption_scan);
  }
}

Task<void> triage_scanner(GpuLoopContext ctx) {
  for (;;) {
    co_await wait_until_open(ctx.gate.get());
    auto config = load_triage_config(ctx);
    if (config) {
      auto pass = [&ctx, cfg = std::move(*config)] { return triage_scan_pass(ctx, cfg); };
      co_await runtime::run_blocking(std::move(pass));
    }
    co_await runtime::sleep_for(ctx.caption->triage_scan);
  }
}

}  // namespace qm::workers
