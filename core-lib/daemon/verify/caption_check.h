// The onboarding caption check (POST /verify/caption): can the local vision
// model describe one of the person's own photos? It takes the newest visible
// photo of the index, reads its bytes, asks the local model server for a
// one-sentence description and tells whether non-blank text came back. It
// never starts the server, never pulls a model and writes nothing.
//
//   models::CheckResult r = caption_check(*state, ollama_base_url());
//   // "Captioning works (photo 1a2b3c4d)", or why not, with `skipped` for
//   // what the person can put right by waiting or starting something
//
// Rules: blocking (the index, the photo read, the model request); the reply
// is always 200, every problem is inside the record.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core-lib/daemon/http/http_types.h"
#include "core/models/check_result.h"
#include "platform/error.h"

namespace qm::daemon {

struct DaemonState;

inline constexpr std::chrono::seconds kCaptionCheckPhotoLimit{105};

// The bytes of a library photo by its identifier (the demo library's image
// when a demo identity is active, else the file the index names).
Result<std::string> read_library_photo_bytes(const std::string& photo_uuid);

// The part before the first "/", cut to its first 8 characters.
std::string short_photo_id(const std::string& photo_uuid);

struct CaptionCheckSteps {
  std::string base_url;
  std::function<Result<std::string>(const std::string& photo_uuid)> read_photo = read_library_photo_bytes;
  std::chrono::milliseconds photo_limit = kCaptionCheckPhotoLimit;
};

models::CheckResult caption_check(DaemonState& state, const CaptionCheckSteps& steps);

// The whole route: the check against the local model server, logged under
// "caption".
http::Reply handle_verify_caption(DaemonState& state);

}  // namespace qm::daemon
