// The text of a running transcription as it grows: every progress report or
// segment of the speech engine is published as "asset-status-updated", and
// the text so far is stored in the note's `transcription` at the first
// segments and every 20th, so a transcription that dies half-way leaves its
// words behind.
//
//   auto on_progress = make_partial_transcript_callback(note, false, emitter, fence);
//   on_progress(PartialProgress{.partial_text = "Hello", .segments = 1});
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/workers/asset_status.h"

namespace qm::workers {

// One report of the speech engine client (the same fields as its progress
// record).
struct PartialProgress {
  std::optional<double> transcribed_secs;
  std::string segment_text;
  std::string partial_text;
  std::uint64_t segments = 0;
  float progress = 0;  // 0 to 1
};

// Whether a report with this segment count stores the text so far.
bool stores_partial_text(std::uint64_t segments);

// The event of one report.
AssetStatusUpdate partial_status_update(const std::string& file_path, bool is_video, const PartialProgress& report);

// The callback of one engine call; `emitter` may be null (no events). The
// text is stored only where `fence` admits the note's resolved path.
std::function<void(const PartialProgress&)> make_partial_transcript_callback(
    std::filesystem::path note, bool is_video, std::shared_ptr<runtime::EventEmitter> emitter,
    services::VaultFence fence);

}  // namespace qm::workers
