// POST /breadcrumbs/sync: the person's "import now", of one breadcrumb
// source or of every enabled source of the active identity. The route
// answers {"ok":true,"scheduled":<the id, or null for all>} at once; the
// imports run one after another (each importer on the blocking pool) and
// report through their own events and the log.
//
//   co_spawn(io, breadcrumb_sync_job(std::nullopt, run), detached);   // all sources, in the configuration's order
//
// Rules: a source named by its id is imported even when disabled (the
// person asked for it); a failing source is logged and the next one goes on.
// Included by Asio .cpp files only (the job is a coroutine).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <span>
#include <string>

#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/workers/breadcrumb_processor.h"

namespace qm::daemon {

// The whole job; it never fails, it logs.
boost::asio::awaitable<void> breadcrumb_sync_job(std::optional<std::string> source_id, workers::BreadcrumbRun run);

// The rows of this family of routes.
std::span<const RouteRow> breadcrumb_sync_routes();

}  // namespace qm::daemon
