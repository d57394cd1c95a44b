// The GPU scheduler's long-lived tasks: the transcription scanner that fills
// the queue, the dispatch loop that runs one job at a time, the transcription
// dispatch that prepares a job for the processor and keeps the index in step
// afterwards, and the status logger. The daemon (which owns the state these
// tasks report into) hands them a GpuLoopContext.
//
//   GpuLoopContext ctx{.gpu = gpu, .registry = registry, .index = index, ...};
//   asio::co_spawn(executor, start_gpu_scheduler(ctx), asio::detached);
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
// Rules: a job is never interrupted; every dispatcher failure becomes a
// skipped or failed outcome and the loop goes on.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/workers/asset_status.h"
#include "core-lib/workers/caption_control.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core-lib/workers/whisper_candidates.h"
#include "core-lib/workers/worker_gate.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::workers {

struct GpuJobOutcome {
  enum class Kind : std::uint8_t { success = 0, skipped = 1, failed = 2 };
  Kind kind = Kind::success;
  std::string reason;
};
// "success", "skipped", "failed".
std::string_view outcome_word(GpuJobOutcome::Kind kind);

// One transcription job as the dispatch hands it to the processor.
struct WhisperJob {
  std::filesystem::path note;
  std::string note_text;  // the note path as text
  models::AssetFrontmatter frontmatter;
  bool is_video = false;
  std::string language;
  bool translate = false;
  // Where the job may write: a note or recording whose resolved path lies
  // outside is never changed. The default admits nothing.
  services::VaultFence fence;
  // The Registry folder the note lies in (setup cards wait on recordings
  // by their path below it).
  std::filesystem::path registry;
};
// The processor: the final status update, or the debug text of its
// transcription error (`Preempted`, `Stalled("…")`, `Failed("…")`).
using TranscribeAssetFn = std::function<boost::asio::awaitable<Result<AssetStatusUpdate>>(WhisperJob job)>;
// Whether the configured speech model is on disk and complete.
using ModelReadyFn = std::function<Result<bool>(std::string_view model)>;

struct GpuLoopContext {
  std::shared_ptr<GpuScheduler> gpu;
  std::filesystem::path registry;
  SharedIndex index;
  std::shared_ptr<runtime::EventEmitter> emitter;
  std::shared_ptr<std::atomic<bool>> transcription_active;
  std::shared_ptr<runtime::Notify> whisper_wake;
  TranscribeAssetFn transcribe_asset;
  ModelReadyFn model_ready;
  std::function<Result<models::AppConfig>()> load_config;
  // The daemon's bookkeeping, when a daemon runs the loop.
  std::function<void()> on_dispatch;                         // the time of the last dispatch
  std::function<boost::asio::awaitable<void>(models::GpuCompletion)> on_completion;  // counters, recent list
  // Closed while the daemon's workers are stopped: the scanner queues
  // nothing and the loop starts no new job (the running one finishes).
  std::shared_ptr<const WorkerGate> gate;
  // Caption and triage work; without it their items are skipped.
  std::shared_ptr<CaptionControl> caption;
  std::chrono::steady_clock::duration scan_interval = std::chrono::seconds(10);
  std::chrono::steady_clock::duration status_interval = std::chrono::seconds(60);
};

inline constexpr std::uint32_t kWhisperPassLimit = 10;

// One pass of the transcription scanner (blocking: the candidates scan reads
// notes). Returns how many items it queued.
std::uint32_t scan_whisper_pass(const GpuLoopContext& ctx, const models::AppConfig& config);

// The failure event of a transcription that ended without a transcript, and
// the outcome the loop records for it.
AssetStatusUpdate whisper_failure_update(const std::string& note_text, const std::string& error_text);
GpuJobOutcome whisper_failure_outcome(const std::string& error_text);

// Preview of a finished job: the transcript or caption with white space runs
// collapsed, cut after 160 characters with "…".
std::string completion_preview_text(std::string_view source);

// The status logger's line; none while idle.
std::optional<std::string> gpu_status_line(const GpuQueueCounts& counts);

// Refreshes the note's index row from the file, then tells the timeline.
void refresh_gpu_row(const GpuLoopContext& ctx, const std::filesystem::path& note);

boost::asio::awaitable<GpuJobOutcome> dispatch_whisper_item(const GpuLoopContext& ctx, const GpuWorkItem& item);
boost::asio::awaitable<void> whisper_scanner(GpuLoopContext ctx);
boost::asio::awaitable<void> gpu_dispatch_loop(GpuLoopContext ctx);
boost::asio::awaitable<void> gpu_status_logger(GpuLoopContext ctx);
// Starts the scanner, the loop and the status logger; returns when one ends.
boost::asio::awaitable<void> start_gpu_scheduler(GpuLoopContext ctx);

}  // namespace qm::workers
