// The household edition's set-up routes of the desktop application: POST
// /sets (a new set of workstreams and its list card), GET and POST
// /hy/help-list (the help list), POST /week/setup (the week-ahead work).
// Every reply is 200 with `ok`; other editions answer their refusals.
#pragma once

#include <span>
#include <string>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "base/edition.h"

namespace qm::models {
struct AddSetBody;
}  // namespace qm::models

namespace qm::daemon {

json::Value handle_sets_post(const models::AddSetBody& body, base::Edition edition);
json::Value handle_hy_help_list(base::Edition edition);
// The reply text: the set-up keeps its keys in its own order.
std::string handle_week_setup(base::Edition edition);

std::span<const RouteRow> setup_routes();

}  // namespace qm::daemon
