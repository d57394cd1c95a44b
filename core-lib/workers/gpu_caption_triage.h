// The GPU loop's caption and triage work: the two scanners that queue notes
// waiting for a caption or a triage, the two dispatchers that run one item
// each, and the caption circuit breaker that pauses captioning after repeated
// fatal failures of the local model server.
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
// Rules: nothing here blocks the runtime: note reads, the model requests and
// the folder scans run on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/workers/gpu_loop_context.h"
#include "platform/error.h"
#include "core-lib/workers/status_words.h"

namespace qm::workers {

inline constexpr std::uint32_t kCaptionTripCount = 5;
inline constexpr std::size_t kCaptionLookLimit = 40;
inline constexpr std::uint32_t kCaptionPassLimit = 20;
inline constexpr std::uint32_t kTriagePassLimit = 10;

// The outcome of a caption error message: skipped or failed.
GpuJobOutcome caption_error_outcome(const std::string& message);

// Counts fatal caption failures (a success resets the count); the reason to
// open the breaker with, when this outcome makes the count reach 5 or more.
std::optional<std::string> caption_breaker_step(std::uint32_t& count, const GpuJobOutcome& outcome);
// Runs the step and opens the daemon's breaker when it says so.
void note_caption_outcome(const GpuLoopContext& ctx, std::uint32_t& count, const GpuJobOutcome& outcome);

boost::asio::awaitable<GpuJobOutcome> dispatch_vlm_item(const GpuLoopContext& ctx, const GpuWorkItem& item);
boost::asio::awaitable<GpuJobOutcome> dispatch_triage_item(const GpuLoopContext& ctx, const GpuWorkItem& item);

// Loads SwiftLM again for captions that wait; fails at once where there is
// no SwiftLM to load ("SwiftLM runs on Apple Silicon only").
Result<void> reload_swiftlm_for_captions();

// One pass of each scanner; the number of items queued. With SwiftLM it
// reloads only when captions wait, the daemon had unloaded it and no hold is
// on (that pass queues nothing), and queues nothing while SwiftLM loads.
boost::asio::awaitable<std::uint32_t> vlm_scan_pass(const GpuLoopContext& ctx);
std::uint32_t triage_scan_pass(const GpuLoopContext& ctx, const models::AppConfig& config);

boost::asio::awaitable<void> vlm_scanner(GpuLoopContext ctx);
boost::asio::awaitable<void> triage_scanner(GpuLoopContext ctx);

}  // namespace qm::workers
