// The onboarding photos check (POST /verify/photos): can the daemon see the
// person's photos and read the text on one of them? It counts the photos of
// the index, and tries the newest five one after another, 30 seconds each,
// until one is read. The reply is always 200; every problem is an outcome
// with its own key.
//
// Here the photos are files in the media folders: a photo is read when its
// file lies in a folder the daemon reads and the text engine reads it. With
// photos indexed and readable the check passes ("verify_photos_read_text" or
// "verify_photos_read_no_text"); with none indexed it answers
// "verify_photos_denied" (no photo library here) unless a demo identity is
// active ("verify_photos_empty").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/services/photos/photo_access.h"
#include "core-lib/services/photos/text_recognition.h"
#include "core/models/check_result.h"
#include "platform/error.h"

namespace qm::daemon {

struct DaemonState;

// Words split at white space, joined by single spaces, cut to `limit`
// characters followed by "…"; none for a text without words.
std::optional<std::string> text_preview(std::string_view text, std::size_t limit);

// What the check learnt from the index: none when no index is open yet.
struct PhotoIndexView {
  std::int64_t count = 0;
  Result<std::vector<std::string>> recent = std::vector<std::string>{};
};

struct PhotosCheckSteps {
  std::function<photos::PhotoAccessState()> access_state;
  // One read, within its limit; the "timed out" case is an empty optional.
  std::function<std::optional<Result<photos::OcrOutcome>>(const std::string& photo_uuid)> read_text;
};

models::CheckResult photos_check(const std::optional<PhotoIndexView>& index, const PhotosCheckSteps& steps);

// The whole route: reads the state's index, runs the check with this
// platform's steps, logs it under "photos".
http::Reply handle_verify_photos(DaemonState& state);

// The log line of one finished check: "verify <step>: passed in <n> ms (model
// <m>): <detail>" at info, "verify <step>: failed|skipped after <n> ms ..." at
// warn; the detail is the error (else the message), words single-spaced, cut
// to 300 characters.
void record_check_result(std::string_view step, const models::CheckResult& result);

}  // namespace qm::daemon
