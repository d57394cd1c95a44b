// The life-archive tools that read the month and the photos: a month laid
// out by day from the registry index, photos put into the conversation as
// images (fetched from the running daemon), and a rescan asked of it.
//
//   month_timeline(server, {.month = "2025-03"});          // the MonthTimeline as JSON
//   attach_photos(server, {.uuids = {"…"}});               // "Photo <id>:" and its image
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_calendar.h"
#include "core/models/tool_params_media.h"
#include "platform/error.h"

namespace qm::mcp::handlers {

extern const std::string_view kMonthTimelineDescription;
extern const std::string_view kAttachPhotosDescription;
extern const std::string_view kRescanPhotosDescription;

inline constexpr std::size_t kAttachPhotosCap = 10;

// A GET answered: its status and its body (or why the body did not read).
struct FetchedBytes {
  int status = 0;
  Result<std::string> body;
};
// GET `url` with a client of its own; the failure's text when no answer came.
Result<FetchedBytes> get_on_own_thread(const std::string& url, std::chrono::seconds timeout);

// One photo's bytes from the daemon's photo server, in Base64; or why not.
Result<std::string> fetch_photo_base64(std::string_view uuid);

ToolAnswer month_timeline(const ToolServer& server, const models::MonthTimelineParams& params);
ToolAnswer attach_photos(const ToolServer& server, const models::AttachPhotosParams& params);
ToolAnswer rescan_photos(const ToolServer& server);

}  // namespace qm::mcp::handlers
