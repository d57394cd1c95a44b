#include "core-lib/workers/gpu_scheduler_loop.h"

// g++ 12 pairs Asio's recycling frame allocator with the global delete when a
// coroutine awaits a std::function's awaitable, and warns about a mismatch
// that is not there (the frame's own operator delete is the one called).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <fmt/core.h>

#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/optional_words.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/workers/gpu_caption_triage.h"
#include "core-lib/vault/setup_answer.h"
#include "core-lib/workers/held_transcripts.h"
#include "core-lib/workers/worker_task.h"
#include "core/models/vault_layout.h"

namespace qm::workers {

namespace asio = boost::asio;
using runtime::Task;

namespace {

constexpr std::string_view kGpuSchedulerLoopLog = "quillmoor::workers::gpu_scheduler_loop";

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::string file_name_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return base::is_valid_utf8(name) ? name : std::string();
}

// The runtime's duration form: seconds with a fraction, or ms, µs, ns.
std::string waited_text(std::chrono::steady_clock::duration d) {
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  if (ns >= 1e9) return fmt::format("{}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{}\u00b5s", ns / 1e3);
  return fmt::format("{}ns", ns);
}

std::uint64_t millis_since(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

Result<models::AppConfig> load(const GpuLoopContext& ctx) {
  return ctx.load_config ? ctx.load_config() : config::load_config();
}

void emit(const GpuLoopContext& ctx, std::string_view name, json::Value payload) {
  if (ctx.emitter) ctx.emitter->emit(name, std::move(payload));
}

void remove_row(const GpuLoopContext& ctx, const std::filesystem::path& note, const std::string& note_text) {
  if (!ctx.index) return;
  auto guard = ctx.index->blocking_read();
  if (!*guard) return;
  if (auto gone = index::delete_registry_item(**guard, note); !gone) {
    log::warn(kGpuSchedulerLoopLog, "Failed to remove registry index entry for {}: {}", note_text,
              gone.error().display());
    return;
  }
  log::debug(kGpuSchedulerLoopLog, "Removed registry index entry for {}", note_text);
  emit(ctx, "timeline-updated", json::Value::object());
}

}  // namespace

std::uint32_t scan_whisper_pass(const GpuLoopContext& ctx, const models::AppConfig& config) {
  const models::AppFeatures features = models::effective_features(config);
  if (!features.transcribe_audio) return 0;
  const bool app_recorded_only = !features.capture_voice_memos;
  const std::string model = "whisper-" + config.whisper_model;
  const auto candidates = find_whisper_candidates(ctx.registry, ctx.index, app_recorded_only, ctx.pending_rows.get());
  const services::VaultFence fence = services::VaultFence::for_registry(ctx.registry, &config);
  // Outcomes that could not be written yet are offered on every pass, so
  // they reach their notes as soon as the disk takes them.
  for (const std::filesystem::path& note : held_transcripts().notes()) {
    if (!fence.admit(note, services::FenceAct::change)) continue;  // another vault's
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(note, ec))) {
      if (held_transcripts().release(note))
        log::info(kGpuSchedulerLoopLog, "Whisper: {} is gone; its held outcome is let go", base::display_path(note));
      continue;
    }
    if (!ctx.gpu->is_queued(note))
      ctx.gpu->enqueue_with_priority(std::nullopt, model, note, models::GpuWorkType::whisper, GpuPriority::High);
  }
  std::uint32_t queued = 0;
  for (const WhisperCandidate& c : candidates) {
    if (queued >= kWhisperPassLimit) break;
    if (!features.capture_voice_memos && !c.is_app_recorded) continue;
    if (fence.notes_inside({c.file_path}, kGpuSchedulerLoopLog).empty()) continue;
    if (ctx.gpu->is_queued(c.file_path)) continue;
    const auto priority = static_cast<GpuPriority>(static_cast<std::uint8_t>(GpuPriority::High) |
                                                   static_cast<std::uint8_t>(c.is_app_recorded ? 1 : 0));
    ctx.gpu->enqueue_with_priority(c.captured_at, model, c.file_path, models::GpuWorkType::whisper, priority);
    ++queued;
  }
  return queued;
}

AssetStatusUpdate whisper_failure_update(const std::string& note_text, const std::string& error_text) {
  AssetStatusUpdate u;
  u.file_path = note_text;
  u.item_type = base::path_has_component(note_text, "voice") ? "voice_memo" : "video";
  if (error_text == "Cancelled") {
    // Cancelled under the running job: the claim left it processing.
    u.status = "processing", u.audio_status = "cancelled", u.detail = "cancelled";
  } else if (contains(error_text, "Preempted")) {
    u.status = "pending", u.audio_status = "pending", u.detail = "preempted";
  } else if (contains(error_text, "Stalled")) {
    u.status = "pending", u.audio_status = "pending", u.detail = "stalled";
  } else if (contains(error_text, "NotApplicable")) {
    u.status = "done", u.audio_status = "not_applicable", u.detail = "not_applicable";
  } else {
    u.status = "failed", u.audio_status = "failed", u.detail = "failed";
  }
  return u;
}

GpuJobOutcome whisper_failure_outcome(const std::string& error_text) {
  if (error_text == "Cancelled") return {GpuJobOutcome::Kind::skipped, error_text};
  for (std::string_view word : {"Preempted", "Stalled", "no longer pending", "locked"})
    if (contains(error_text, word)) return {GpuJobOutcome::Kind::skipped, error_text};
  return {GpuJobOutcome::Kind::failed, error_text};
}

std::string completion_preview_text(std::string_view source) {
  std::string collapsed;
  std::size_t i = 0;
  while (i < source.size()) {
    const auto c = base::decode_utf8_at(source, i);
    const std::size_t next = i + (c.len == 0 ? 1 : c.len);
    if (base::is_white_space(c.cp)) {
      if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
    } else {
      collapsed.append(source.substr(i, next - i));
    }
    i = next;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  if (base::utf8_length(collapsed) <= 160) return collapsed;
  std::string out(base::utf8_prefix(collapsed, 160));
  out += "\u2026";
  return out;
}

std::optional<std::string> gpu_status_line(const GpuQueueCounts& counts) {
  if (counts.queue_size == 0 && !counts.running) return std::nullopt;
  const std::string active = base::quoted_or_none(counts.running);
  return fmt::format("GPU scheduler: queue={} (whisper={}, vlm={}, triage={}), processed={}, active={}",
                     counts.queue_size, counts.whisper, counts.vlm, counts.triage, counts.processed, active);
}

Task<GpuJobOutcome> dispatch_whisper_item(const GpuLoopContext& ctx, const GpuWorkItem& item) {
  using Kind = GpuJobOutcome::Kind;
  const std::string shown = base::display_path(item.asset_path);
  auto config = load(ctx);
  if (!config) {
    log::error(kGpuSchedulerLoopLog, "Whisper dispatch: failed to load config: {}", config.error().display());
    co_return GpuJobOutcome{Kind::failed, "config load: " + config.error().display()};
  }
  if (ctx.model_ready) {
    auto ready = ctx.model_ready(config->whisper_model);
    if (!ready) {
      log::warn(kGpuSchedulerLoopLog, "Whisper dispatch: model readiness check failed ({}) \u2014 skipping to be safe",
                ready.error().display());
      co_return GpuJobOutcome{Kind::skipped, "model readiness check failed: " + ready.error().display()};
    }
    if (!*ready) {
      log::info(kGpuSchedulerLoopLog,
                "Whisper dispatch: model '{}' not ready yet (downloading/missing) \u2014 leaving asset pending, will "
                "retry when ready",
                config->whisper_model);
      co_return GpuJobOutcome{Kind::skipped, "whisper model not downloaded yet"};
    }
  }
  const services::VaultFence fence = services::VaultFence::for_registry(ctx.registry, &*config);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(item.asset_path, ec))) {
    log::debug(kGpuSchedulerLoopLog,
               "Whisper dispatch: {} is already gone \u2014 transcribed and cleaned up, or deleted since it was queued",
               shown);
    co_return GpuJobOutcome{Kind::skipped, "asset no longer on disk"};
  }
  // A note that leads outside the vault is neither read nor written.
  auto admitted = fence.admit(item.asset_path, services::FenceAct::change);
  if (!admitted) {
    log::warn(kGpuSchedulerLoopLog, "Whisper dispatch: {}", admitted.error().message());
    co_return GpuJobOutcome{Kind::failed, admitted.error().message()};
  }
  auto text = base::read_bounded(*admitted, base::FileKind::note);
  if (!text) {
    log::error(kGpuSchedulerLoopLog, "Whisper dispatch: failed to read {}: {}", shown, text.error().display());
    co_return GpuJobOutcome{Kind::failed, "read: " + text.error().display()};
  }
  auto fm = models::read_asset_note(*text);
  if (!fm) {
    log::error(kGpuSchedulerLoopLog, "Whisper dispatch: failed to parse {}: {}", shown, fm.error().display());
    co_return GpuJobOutcome{Kind::failed, "parse: " + fm.error().display()};
  }
  WhisperJob job;
  job.note = item.asset_path;
  job.note_text = shown;
  // `item_type` is not a key of the record; it travels with the unknown keys.
  job.is_video = false;
  for (const auto& entry : fm->other_keys.entries)
    if (entry.first == "item_type") job.is_video = entry.second.is_string() && entry.second.as_string() == "video";
  job.frontmatter = std::move(*fm);
  job.language = config->whisper_language;
  job.translate = config->whisper_translate;
  job.use_apple_speech_beta = config->use_apple_speech_beta;
  job.fence = fence;
  job.sources = services::note_source_fence(ctx.registry, &*config);
  job.registry = ctx.registry;
  if (!ctx.transcribe_asset) co_return GpuJobOutcome{Kind::skipped, "speech engine not available"};
  const std::string name = file_name_of(item.asset_path);
  auto transcribe = ctx.transcribe_asset;
  auto pending = transcribe(std::move(job));
  auto result = co_await std::move(pending);
  if (result) {
    log::info(kGpuSchedulerLoopLog, "GPU scheduler: Whisper completed {}", name);
    if (!std::filesystem::exists(std::filesystem::symlink_status(item.asset_path, ec)))
      remove_row(ctx, item.asset_path, shown);
    else
      refresh_gpu_row(ctx, item.asset_path);
    if (ctx.emitter) publish_asset_status(*ctx.emitter, *result);
    co_return GpuJobOutcome{Kind::success, {}};
  }
  const std::string& error_text = result.error().message();
  log::warn(kGpuSchedulerLoopLog, "GPU scheduler: Whisper failed {}: {}", name, error_text);
  refresh_gpu_row(ctx, item.asset_path);
  if (ctx.emitter) {
    const AssetStatusUpdate update = whisper_failure_update(shown, error_text);
    json::Object payload;
    payload["file_path"] = json::Value(update.file_path);
    payload["status"] = json::Value(update.status);
    payload["audio_status"] = json::Value(*update.audio_status);
    payload["visual_status"] = json::Value();
    payload["item_type"] = json::Value(update.item_type);
    payload["detail"] = json::Value(*update.detail);
    ctx.emitter->emit(kAssetStatusEvent, json::Value(std::move(payload)));
  }
  co_return whisper_failure_outcome(error_text);
}

Task<void> whisper_scanner(GpuLoopContext ctx) {
  for (;;) {
    const auto deadline = std::chrono::steady_clock::now() + ctx.scan_interval;
    if (ctx.whisper_wake) {
      const bool woken = co_await runtime::notified_until(*ctx.whisper_wake, deadline);
      if (woken) log::debug(kGpuSchedulerLoopLog, "Whisper scanner: woken by notify");
    } else {
      co_await runtime::sleep_for(ctx.scan_interval);
    }
    co_await wait_until_open(ctx.gate.get());
    auto config = load(ctx);
    if (!config) continue;
    auto pass = [&ctx, cfg = std::move(*config)] { return scan_whisper_pass(ctx, cfg); };
    co_await runtime::run_blocking(std::move(pass));
  }
}

namespace {

// The preview, photo identifier and media type of a successful job's note.
void add_preview(models::GpuCompletion& record, const GpuWorkItem& item) {
  auto text = base::read_bounded(item.asset_path, base::FileKind::note);
  if (!text) return;
  auto fm = models::read_asset_note(*text);
  if (!fm) return;
  record.photo_uuid = fm->photo_uuid;
  record.media_type = fm->media_type;
  const std::optional<std::string>* source = nullptr;
  if (item.work_type == models::GpuWorkType::whisper)
    source = &fm->transcription;
  else if (item.work_type == models::GpuWorkType::vlm)
    source = &fm->caption;
  if (source && *source) record.preview = completion_preview_text(**source);
}

}  // namespace

Task<void> gpu_dispatch_loop(GpuLoopContext ctx) {
  std::uint32_t fatal_captions = 0;  // fatal caption failures since the last success
  for (;;) {
    co_await wait_until_open(ctx.gate.get());
    auto item = ctx.gpu->next();
    if (!item) {
      if (!ctx.gpu->has_work()) co_await runtime::notified(ctx.gpu->wake());
      continue;
    }
    if (ctx.on_dispatch) ctx.on_dispatch();
    log::info(kGpuSchedulerLoopLog, "GPU scheduler: dispatching {} item {} (model: {}, waited {})",
              models::gpu_work_type_name(item->work_type), file_name_of(item->asset_path), item->model_name,
              waited_text(std::chrono::steady_clock::now() - item->enqueued_at));
    GpuJobOutcome outcome;
    switch (item->work_type) {
      case models::GpuWorkType::whisper: {
        if (ctx.transcription_active) ctx.transcription_active->store(true);
        outcome = co_await dispatch_whisper_item(ctx, *item);
        if (ctx.transcription_active) ctx.transcription_active->store(false);
        break;
      }
      case models::GpuWorkType::vlm:
        outcome = co_await dispatch_vlm_item(ctx, *item);
        break;
      case models::GpuWorkType::triage:
        outcome = co_await dispatch_triage_item(ctx, *item);
        break;
    }
    ctx.gpu->finish();
    if (item->work_type == models::GpuWorkType::vlm) note_caption_outcome(ctx, fatal_captions, outcome);
    if (ctx.on_completion) {
      models::GpuCompletion record;
      record.work_type = std::string(models::gpu_work_type_name(item->work_type));
      record.model_name = item->model_name;
      record.asset_path = base::display_path(item->asset_path);
      record.completed_at = models::gpu_completion_time(base::UtcTime::from(std::chrono::system_clock::now()));
      record.wall_ms = millis_since(item->enqueued_at);
      record.outcome = std::string(outcome_word(outcome.kind));
      if (outcome.kind != GpuJobOutcome::Kind::success)
        record.reason = outcome.reason;
      else
        add_preview(record, *item);
      json::Object payload;
      payload["work_type"] = json::Value(record.work_type);
      payload["asset_path"] = json::Value(record.asset_path);
      payload["wall_ms"] = json::Value(record.wall_ms);
      payload["outcome"] = json::Value(record.outcome);
      payload["reason"] = record.reason ? json::Value(*record.reason) : json::Value();
      auto record_it = ctx.on_completion;
      auto recording = record_it(std::move(record));
      co_await std::move(recording);
      emit(ctx, "gpu-scheduler-completed", json::Value(std::move(payload)));
    }
    if (ctx.gpu->head_is_immediate())
      log::info(kGpuSchedulerLoopLog, "GPU scheduler: immediate item detected, switching");
  }
}

Task<void> gpu_status_logger(GpuLoopContext ctx) {
  for (;;) {
    co_await runtime::sleep_for(ctx.status_interval);
    if (auto line = gpu_status_line(ctx.gpu->counts())) log::info(kGpuSchedulerLoopLog, "{}", *line);
  }
}

Task<void> start_gpu_scheduler(GpuLoopContext ctx) {
  log::info(kGpuSchedulerLoopLog, "Starting GPU scheduler...");
  // Setup cards whose recording was transcribed while no one waited.
  vault::resolve_answer_clips(ctx.registry);
  auto executor = co_await asio::this_coro::executor;
  // Each task runs on its own; one that ends is reported and the others go on.
  auto report = [](std::string_view text) {
    return [text](std::exception_ptr) { log::error(kGpuSchedulerLoopLog, "{}", text); };
  };
  asio::co_spawn(executor, whisper_scanner(ctx), report("Whisper scanner exited unexpectedly"));
  asio::co_spawn(executor, gpu_dispatch_loop(ctx), report("GPU dispatch loop exited unexpectedly"));
  asio::co_spawn(executor, gpu_status_logger(ctx), [](std::exception_ptr) {});
  if (ctx.caption) {
    asio::co_spawn(executor, vlm_scanner(ctx), report("VLM scanner exited unexpectedly"));
    asio::co_spawn(executor, triage_scanner(ctx), report("Triage scanner exited unexpectedly"));
  }
}

}  // namespace qm::workers
