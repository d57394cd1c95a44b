// POST /docs/write: a document the desktop application syncs into the
// vault's Notes folder, announced as "synced-doc-updated" on the event
// stream. Every reply is 200 with `ok`.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::models {
struct DocWriteBody;
}  // namespace qm::models

namespace qm::daemon {

json::Value handle_docs_write(DaemonState& state, const models::DocWriteBody& body);

std::span<const RouteRow> docs_routes();

}  // namespace qm::daemon
