#include "core-lib/mcp/handlers/life_tools.h"

#include <optional>
#include <thread>

#include <fmt/format.h>

#include "codec/codec.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/daemon_requests.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/services/life/month_timeline.h"
#include "base/http_client.h"
#include "base/text.h"
#include "core/models/life_story.h"
#include "platform/base64.h"

namespace qm::mcp::handlers {

const std::string_view kMonthTimelineDescription =
    "Lays a month (YYYY-MM) out by day and hour from the index: photos, videos, voice memos, work-log entries, "
    "places, first and last moments and gaps.";
const std::string_view kAttachPhotosDescription =
    "Puts up to 10 photos (by photo_uuid) into the conversation as images.";
const std::string_view kRescanPhotosDescription =
    "Asks the running app to look through the Media folder and the photo folders it reads now.";

Result<FetchedBytes> get_on_own_thread(const std::string& url, std::chrono::seconds timeout) {
  std::optional<Result<FetchedBytes>> outcome;
  // The client runs on a thread of its own, outside the tool server's runtime.
  std::thread request([&] {
    try {
      base::HttpClient client({.connect_timeout = std::nullopt, .timeout = timeout});
      auto sent = client.send(base::HttpRequest::get(url));
      if (!sent) {
        outcome = fail(sent.error().display());
        return;
      }
      const int status = sent->status();
      outcome = FetchedBytes{status, sent->text()};
    } catch (...) {}
  });
  request.join();
  if (!outcome) return fail(std::string("the request failed"));
  return std::move(*outcome);
}

Result<std::string> fetch_photo_base64(std::string_view uuid) {
  auto port = locate_vault_daemon();
  if (!port) return fail(port.error());
  const std::string url = fmt::format("http://127.0.0.1:{}/photos/{}", *port, uuid);
  auto got = get_on_own_thread(url, std::chrono::seconds(30));
  if (!got)
    return fail(
        fmt::format("Daemon not reachable at {}: {} \u2014 is the Quillmoor app running? Start it with "
                    "`quillmoor_daemon app start`",
                    url, got.error().message()));
  if (got->status < 200 || got->status > 299)
    return fail(fmt::format("Daemon returned {} for {}: {}", base::http_status_text(got->status), url,
                            got->body.value_or(std::string())));
  if (!got->body) return fail("Failed to read photo bytes: " + got->body.error().display());
  return platform::base64_encode(*got->body);
}

ToolAnswer month_timeline(const ToolServer& server, const models::MonthTimelineParams& params) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  auto timeline = life::build_month_timeline(*db, base::trim(params.month));
  if (!timeline) return tool_error(timeline.error().display());
  return reply(codec::to_json_text(*timeline, json::Layout::pretty));
}

ToolAnswer attach_photos(const ToolServer&, const models::AttachPhotosParams& params) {
  if (params.uuids.empty()) return tool_error("attach_photos requires at least one UUID");
  if (params.uuids.size() > kAttachPhotosCap)
    return tool_error(fmt::format("attach_photos cap is 10 UUIDs per call (received {})", params.uuids.size()));
  json::Value result = json::Value::object();
  json::Value& content = result["content"];
  content = json::Value::array();
  for (const std::string& uuid : params.uuids) {
    json::Value label = json::Value::object();
    label["type"] = "text";
    auto image = fetch_photo_base64(uuid);
    if (!image) {
      label["text"] = fmt::format("Photo {}: ERROR \u2014 {}", uuid, image.error().message());
      content.push_back(std::move(label));
      continue;
    }
    label["text"] = fmt::format("Photo {}:", uuid);
    content.push_back(std::move(label));
    json::Value part = json::Value::object();
    part["type"] = "image";
    part["mimeType"] = "image/jpeg";
    part["data"] = std::move(*image);
    content.push_back(std::move(part));
  }
  return result;
}

ToolAnswer rescan_photos(const ToolServer&) {
  auto text = post_to_vault_daemon("/photos/rescan", json::Value::object(), std::chrono::seconds(30));
  if (!text) return std::unexpected(text.error());
  return reply(fmt::format(
      "Asked the app to look through the Media folder and the photo folders it reads now. This says a scan was "
      "STARTED, not that anything was found \u2014 check with search_ocr in a minute or two. Daemon: {}",
      base::trim(*text)));
}

}  // namespace qm::mcp::handlers
