// Captions one photo or video note with the local vision model and writes the
// caption into the note: the pending and lock gates, the model check, the
// picture (a file, the first frame of a video, a HEIC converted to JPEG), the
// request, and what each outcome leaves in the note, including the retry
// schedule of pictures that cannot be had.
//
//   CaptionJob job{.note = path, .model = config.vlm_model, .client = vlm, .emitter = emitter,
//                  .photo_port = read_daemon_port(), .pull_consent = config.vlm_model_pull_consent};
//   auto update = process_visual_asset(job);   // the final statuses, or the error text
//
// Rules: blocking (file reads, the converter, the model request); the GPU
// dispatch runs it on the blocking pool, one at a time. The note carries this
// process's lock while the model works; every written outcome removes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/integrations/ollama/vlm_client.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core/models/asset_frontmatter.h"
#include "platform/error.h"

namespace qm::workers {

inline constexpr std::string_view kPhotoCaptionPrompt =
    "Describe this photo in one detailed sentence. Include what you see, the setting, and any notable details.";
inline constexpr std::string_view kVideoCaptionPrompt =
    "Describe this video in one detailed sentence. Include what you see, the setting, and any notable details.";

struct CaptionJob {
  std::filesystem::path note;
  std::string model;
  integrations::ollama::VlmClient client;
  std::shared_ptr<runtime::EventEmitter> emitter;
  std::optional<std::uint16_t> photo_port;  // the daemon's port, for library photo links
  bool pull_consent = false;                // the person agreed to fetch a missing model
  // Where the picture a note names may be read from: a source whose path,
  // links followed, lies outside is refused before it is read. The default
  // admits nothing.
  services::VaultFence sources;
};

// The caption form of the status event.
struct CaptionStatus {
  std::string file_path;
  std::string status;
  std::optional<std::string> audio_status;
  std::optional<std::string> visual_status;
  std::string media_type;
};
json::Value caption_status_payload(const CaptionStatus& status);

Result<CaptionStatus> process_visual_asset(const CaptionJob& job);

// Records one failed picture fetch: attempts counted, the next try scheduled
// (1800, 7200, 28800, 86400, 86400 s; from the 6th failure on the caption is
// failed, tried again a day later). Answers "Failed to fetch image: <error>".
Result<void> record_image_fetch_failure(const std::filesystem::path& note, models::AssetFrontmatter frontmatter,
                                        const std::string& error);

// "file://" and the path with everything but unreserved bytes and '/' escaped.
std::string file_url(const std::filesystem::path& path);

}  // namespace qm::workers

namespace qm::workers {

// The current account's notes whose caption is pending and not under a live
// lock, read from the notes themselves (the index's fallback): notes under a
// "media" folder first, then newest first by capture or creation time.
std::vector<std::filesystem::path> find_vlm_candidates(const std::filesystem::path& registry);

}  // namespace qm::workers
