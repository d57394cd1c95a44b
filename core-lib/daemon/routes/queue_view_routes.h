// The read-only views of the daemon's work: GET /gpu-scheduler (the GPU queue
// with its recent results), GET /retry-counts (what a bulk retry would take
// up), GET /queue/positions (each waiting asset's place in line), GET
// /power-state and GET /resources/history. None changes anything; every reply
// is status 200 with its keys in byte order.
//
//   json::Value v = gpu_scheduler_view(*state);       // {"ok":true,"running":true,"queue_size":…}
//   {"audio":{path:1,…},"visual":{…}}: write_queue_positions(*state, false, out)
//
// Locks: the scheduler slot is read and released before the index slot is
// taken; never both at once.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

inline constexpr std::size_t kGpuViewItems = 50;

// The query of GET /queue/positions: `only` "audio" leaves captions out.
struct QueuePositionsQuery {
  std::optional<std::string> only;
};

json::Value gpu_scheduler_view(DaemonState& state);
json::Value retry_counts_view(DaemonState& state);
// GET /queue/positions: models::QueuePositionsView's bytes, written into
// `out` as the index's statement yields the places, in the paths' byte
// order (at 100k waiting assets about 9 MB, never held whole). A failed
// index query answers the queue's places alone in a reply of their own
// (without the whole answer's tag), or cuts the reply when part of it went
// out.
std::optional<http::Reply> write_queue_positions(DaemonState& state, bool audio_only, http::BodyWriter& out);
// The entity tag of GET /queue/positions as it would be answered now: the
// index's content tag with the GPU queue's mark and the maps asked for; none
// while the index is not open (the reply then has no tag).
std::optional<std::string> queue_positions_tag(DaemonState& state, bool audio_only);

// The rows of this family of routes.
std::span<const RouteRow> queue_view_routes();

}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::QueuePositionsQuery> = record<daemon::QueuePositionsQuery>(
    "QueuePositionsQuery", field(&daemon::QueuePositionsQuery::only, "only").defaulted());
}  // namespace qm::codec
