// Whether the daemon can read the recordings and photos it would capture, and
// the "look now" requests: GET /fda/status, GET /photos/probe, POST
// /photos/rescan, GET /voice-memos/recording and POST /voice-memos/rescan.
// Every reply is status 200 with its keys in byte order.
//
// On this platform there is no photo library to be granted: the probe's own
// view says "unsupported_on_linux" and the helper is absent. Voice memos come
// from the folder QM_VOICE_MEMOS_DIR names; without it the access check says
// "Voice memos only available on macOS".
#pragma once

#include <optional>
#include <span>
#include <string>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/runtime/sync.h"

namespace qm::daemon {

struct VoiceMemosAccess {
  std::string message;
  bool has_access = false;
  bool directory_exists = false;
};

// The recordings folder's access, as the platform allows.
VoiceMemosAccess check_voice_memos_access();

// The media watcher's wake-up: raised once per request, kept for its next
// wait when it is not waiting.
runtime::Notify& media_rescan_signal();

// The query of GET /photos/probe: `data` "true" or "1" asks for the photo data.
struct PhotoProbeQuery {
  std::optional<std::string> data;
};

json::Value fda_status_view(DaemonState& state);
json::Value photo_probe_view(bool with_data);
json::Value voice_memo_recording_view(DaemonState& state);

// The rows of this family of routes.
std::span<const RouteRow> access_routes();

}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::PhotoProbeQuery> =
    record<daemon::PhotoProbeQuery>("PhotoProbeQuery", field(&daemon::PhotoProbeQuery::data, "data").defaulted());
}  // namespace qm::codec
