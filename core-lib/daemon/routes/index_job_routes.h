// The jobs over the whole registry index that clients start: POST
// /index/rebuild (a full rebuild, reported on the event bus and so on
// GET /progress) and POST /generate-entities. Both answer at once and run on
// the daemon's runtime, the heavy work on the blocking pool.
//
//   co_await index_rebuild_job(state);
//   // "index-rebuild-started" {}, "index-rebuild-progress" {progress_percent, message}…,
//   // "index-rebuild-complete" {total_items} or "index-rebuild-error" {error}
//
// Rules: one rebuild at a time. While a rebuild runs (this job's or the
// start-up's) POST /index/rebuild answers 409 with kRebuildRunning. A failed
// rebuild leaves the previous index in use: the new tables are built beside
// the live ones and swapped in only at the end. A daemon killed during a
// rebuild keeps its old index, which opens, and rebuilds at its next start.
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <span>
#include <string_view>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

inline constexpr std::string_view kRebuildRunning = "An index rebuild is already running";
inline constexpr std::string_view kIndexNotInitialized = "Index not initialized";

// The rebuild and its events. Clears the state's index_rebuild_running at its end.
boost::asio::awaitable<void> index_rebuild_job(std::shared_ptr<DaemonState> state);

// The entity generation for the active identity and its events:
// "entity-generation-started", then "entity-generation-complete" with the five
// counts or "entity-generation-error" ("No active identity", "Index not
// initialized", or the failure's own text).
boost::asio::awaitable<void> entity_generation_job(std::shared_ptr<DaemonState> state);

// The rows of this family of routes.
std::span<const RouteRow> index_job_routes();

}  // namespace qm::daemon
