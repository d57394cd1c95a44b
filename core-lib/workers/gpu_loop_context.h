// What the GPU scheduler's tasks share: the context the daemon hands them
// (GpuLoopContext), one job's outcome, the transcription job as the dispatch
// hands it to the processor, and the index refresh after a job. The tasks
// themselves are in gpu_scheduler_loop.h (transcription) and
// gpu_caption_triage.h (caption and triage).
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/workers/asset_status.h"
#include "core-lib/workers/caption_control.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core-lib/workers/whisper_candidates.h"
#include "core-lib/workers/worker_gate.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/config_record.h"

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
  // Voice memos go to the speech recognition helper first, when there is one.
  bool use_apple_speech_beta = false;
  // Where the job may write: a note or recording whose resolved path lies
  // outside is never changed. The default admits nothing.
  services::VaultFence fence;
  // Where the job may read the recording (or video) from: a source whose
  // resolved path lies outside is refused before any engine hears it. The
  // default admits nothing.
  services::VaultFence sources;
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
  std::function<void()> on_dispatch;                                                 // the time of the last dispatch
  std::function<boost::asio::awaitable<void>(models::GpuCompletion)> on_completion;  // counters, recent list
  // Closed while the daemon's workers are stopped: the scanner queues
  // nothing and the loop starts no new job (the running one finishes).
  std::shared_ptr<const WorkerGate> gate;
  // Caption and triage work; without it their items are skipped.
  std::shared_ptr<CaptionControl> caption;
  // The whisper scanner's last rows of the index, shared by the context's copies.
  std::shared_ptr<PendingRowsMemo> pending_rows = std::make_shared<PendingRowsMemo>();
  std::chrono::steady_clock::duration scan_interval = std::chrono::seconds(10);
  std::chrono::steady_clock::duration status_interval = std::chrono::seconds(60);
};

// Refreshes the note's index row from the file, then tells the timeline.
void refresh_gpu_row(const GpuLoopContext& ctx, const std::filesystem::path& note);

}  // namespace qm::workers
