#include "core-lib/daemon/routes/access_routes.h"

#include <fmt/core.h>

#include <filesystem>
#include <system_error>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/daemon/routes/state_view.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/photos/photo_access.h"
#include "core/models/photo_records.h"
#include "core-lib/services/transcription/live_watcher.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log.h"
#include "core-lib/workers/media_watcher.h"
#include "core/models/vault_layout.h"
#include "platform/system.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAccessRoutesLog = "quillmoor::daemon::access";
constexpr std::string_view kWatcherNotRunning =
    "the voice watcher is not running for this vault (Voice Memos capture is off, or there is no Voice Memos folder)";

// Voice memos of the active identity (all of them when there is none) among
// the rows.
template <class Row>
std::uint64_t own_voice_memos(const Result<std::vector<Row>>& rows, const fs::path& registry, bool any_identity) {
  if (!rows) return 0;
  std::uint64_t n = 0;
  for (const Row& row : *rows)
    if (row.item_type == "voice_memo" &&
        (any_identity || base::path_is_under_current_identity(row.file_path, registry)))
      ++n;
  return n;
}

}  // namespace

VoiceMemosAccess check_voice_memos_access() {
  const std::optional<std::string> configured = services::configured_recordings_dir();
  if (!configured) return {"Voice memos only available on macOS", false, false};
  const fs::path dir(*configured);
  std::error_code ec;
  const bool exists = fs::is_directory(dir, ec);
  if (!exists) return {"Voice memos folder not found: " + dir.string(), false, false};
  fs::directory_iterator listing(dir, ec);
  if (ec) return {"Voice memos folder cannot be read: " + ec.message(), false, true};
  return {"Voice memos folder is readable", true, true};
}

runtime::Notify& media_rescan_signal() { return workers::media_rescan_signal(); }

json::Value fda_status_view(DaemonState& state) {
  const VoiceMemosAccess access = check_voice_memos_access();
  std::uint64_t pending = 0, failed = 0;
  {
    auto slot = state.registry_index->blocking_read();
    if (index::RegistryIndex* index = slot->get()) {
      auto config = config::load_config();
      const fs::path registry = config ? models::registry_dir(*config) : fs::path();
      const bool any_identity = !base::get_current_identity_folder().has_value();
      pending = own_voice_memos(index::pending_audio_items(*index, false), registry, any_identity);
      failed = own_voice_memos(index::failed_audio_items(*index), registry, any_identity);
    }
  }
  json::Object o;
  o["directory_exists"] = access.directory_exists;
  o["has_access"] = access.has_access;
  o["message"] = access.message;
  o["ok"] = true;
  o["voice_memo_failed"] = failed;
  o["voice_memo_pending"] = pending;
  return json::Value(std::move(o));
}

json::Value photo_probe_view(bool with_data) {
  // The helper process and this process each say what they see of the photo
  // library; here neither has one.
  json::Object o;
  o["ok"] = true;
  o["probe"] = codec::to_json_value(photos::probe_photo_grant(with_data));
  return json::Value(std::move(o));
}

json::Value voice_memo_recording_view(DaemonState& state) {
  json::Object o;
  o["ok"] = true;
  o["file_path"] = json::Value();
  o["is_recording"] = false;
  auto config = config::load_config();
  if (!config || !models::effective_features(*config).capture_voice_memos) return json::Value(std::move(o));
  std::optional<fs::path> found;
  {
    auto live = state.voice_memos_live->blocking_lock();
    services::LiveWatcher watcher(services::LiveWatcher::capture_dir_for(services::configured_recordings_dir()));
    found = watcher.find_active_recording();
  }
  if (!found) return json::Value(std::move(o));
  const std::string shown = found->string();
  log::info(kAccessRoutesLog, "check_active_recording: detected at {}", shown);
  o["file_path"] = shown;
  o["is_recording"] = true;
  return json::Value(std::move(o));
}

namespace {

http::Endpoint photo_probe_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
    auto query = http::read_query<PhotoProbeQuery>(r);
    if (!query) return std::move(query.error());
    return json_value_reply(photo_probe_view(query->data == "true" || query->data == "1"));
  }};
  e.blocking = true;
  return e;
}

http::Endpoint photos_rescan_endpoint(const HandlerContext&) {
  return http::Endpoint{[](http::Request&) -> http::Reply {
    media_rescan_signal().notify_one();
    log::info(kAccessRoutesLog,
              "Photo rescan requested via /photos/rescan: the media watcher looks through the folders now");
    return json_value_reply(codec::to_json_value(models::RescanReply{.scans = "folders"}));
  }};
}

// The voice-memo watcher does not run on this platform (its folder is read by
// the capture routes instead), so a rescan has nothing to wait for.
http::Endpoint voice_memos_rescan_endpoint(const HandlerContext&) {
  return http::Endpoint{[](http::Request&) -> http::Reply {
    json::Object o;
    o["ok"] = true;
    o["ran"] = false;
    o["reason"] = std::string(kWatcherNotRunning);
    return json_value_reply(json::Value(std::move(o)));
  }};
}

constexpr RouteRow kAccess[] = {
    {http::Method::get, "/fda/status", state_view_endpoint<fda_status_view>},
    {http::Method::get, "/photos/probe", photo_probe_endpoint},
    {http::Method::post, models::routes::kPhotosRescan.path, photos_rescan_endpoint, http::kDefaultBodyLimit,
     RoundReach::served},
    {http::Method::get, "/voice-memos/recording", state_view_endpoint<voice_memo_recording_view>},
    {http::Method::post, "/voice-memos/rescan", voice_memos_rescan_endpoint},
};

}  // namespace

std::span<const RouteRow> access_routes() { return kAccess; }

}  // namespace qm::daemon
