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

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core-lib/workers/asset_status.h"
#include "core-lib/workers/gpu_loop_context.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::workers {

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

boost::asio::awaitable<GpuJobOutcome> dispatch_whisper_item(const GpuLoopContext& ctx, const GpuWorkItem& item);
boost::asio::awaitable<void> whisper_scanner(GpuLoopContext ctx);
boost::asio::awaitable<void> gpu_dispatch_loop(GpuLoopContext ctx);
boost::asio::awaitable<void> gpu_status_logger(GpuLoopContext ctx);
// Starts the scanner, the loop and the status logger; returns when one ends.
boost::asio::awaitable<void> start_gpu_scheduler(GpuLoopContext ctx);

}  // namespace qm::workers
