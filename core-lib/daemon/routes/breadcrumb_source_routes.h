// The breadcrumb sources and trails of the local API: list, add or replace,
// switch and remove sources; list the trails and hand out the setup note of a
// trail that an agent session connects.
//
// Every reply is status 200 and a JSON object: `ok` true with the route's own
// keys, or exactly `ok` false and `error`. The reply functions below are the
// handlers' bodies; they block (configuration and vault files).
//
// Rules a caller must know:
// - Changes to the configuration go through config::update_config, so the
//   hourly import stamping a source never undoes one of them.
// - A posted source's id must be one safe file name (it names the source's
//   data folder); the iPhone's reserved id is refused by every changing route.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/breadcrumb_bodies.h"
#include "core/models/config_sources.h"

namespace qm::daemon {

inline constexpr std::string_view kPhoneHealthIsSwitchedOnThePhone =
    "Apple Health from the iPhone is turned on and off on the iPhone (Settings > Health > Data Access & Devices > "
    "Quillmoor).";

// Starts the first import of a source that was just saved (in the background).
using StartImport = std::function<void(const std::string& source_id)>;

std::string sources_get_reply();
std::string sources_post_reply(models::BreadcrumbSource source, const StartImport& start_import);
std::string source_toggle_reply(std::string_view id, bool enabled);
std::string source_remove_reply(std::string_view id);
std::string trails_reply();
std::string setup_note_reply(std::string_view kind);

// POST /breadcrumbs/apple-health/days, once the days are written and the
// data file indexed: {"days","entries","ok","refused"} or the failure.
// `index_data` hands the written data file to the registry index.
std::string phone_health_days_reply(const std::vector<models::PhoneHealthDay>& days,
                                    const std::function<void(const std::filesystem::path&)>& index_data);
// Its endpoint (breadcrumb_health_routes.cpp): the reply above, with the
// data file indexed on the runtime while the handler's thread waits.
http::Endpoint phone_health_days_endpoint(const HandlerContext& c);

std::span<const RouteRow> breadcrumb_source_routes();

}  // namespace qm::daemon
