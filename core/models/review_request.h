// A request to the desktop application to show files in its review pane
// (`ReviewRequest`): drafts to review, or the transcription viewer on one
// library note. The daemon keeps the most recent ones in memory; the desktop
// application polls them and opens those it has not opened yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

struct ReviewRequest {
  std::uint64_t id = 0;  // 1 for the first request of a daemon run
  std::string kind;      // "review" or "transcription"
  std::optional<std::string> title;
  std::vector<std::string> files;
  std::optional<std::string> preview;
  std::string at;  // RFC 3339 in UTC, offset "+00:00"
  friend bool operator==(const ReviewRequest&, const ReviewRequest&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::ReviewRequest> = record<models::ReviewRequest>(
    "ReviewRequest", field(&models::ReviewRequest::id, "id"), field(&models::ReviewRequest::kind, "kind"),
    field(&models::ReviewRequest::title, "title"), field(&models::ReviewRequest::files, "files"),
    field(&models::ReviewRequest::preview, "preview"), field(&models::ReviewRequest::at, "at"));

QM_CODEC_COMPILED_ONCE(models::ReviewRequest);

}  // namespace qm::codec
