// The bookkeeping screen's routes over the period close: the run's status,
// closing a period handled outside the app, a line item's verdict, the
// thread with the accountant, how a favour ask was answered, and the views
// of runs, the sweep round and the sets of books. Every answer is 200 with
// `ok`; a refusal or failure carries `error`.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/bookkeeping_bodies.h"

namespace qm::daemon {

json::Value handle_period_close_run_status(const models::RunStatusBody& body);
json::Value handle_period_close_run_close(const models::RunCloseBody& body);
json::Value handle_period_close_material_status(const models::MaterialStatusBody& body);
json::Value handle_period_close_run_correspondence(const models::CorrespondenceBody& body);
json::Value handle_fennick_asks_outcome(const models::AskOutcomeBody& body);
json::Value handle_period_close_runs();
json::Value handle_period_close_round();
json::Value handle_period_close_books();
json::Value handle_sets_get();
json::Value handle_week();

std::span<const RouteRow> period_close_routes();

}  // namespace qm::daemon
