// One calendar month of the person's life laid out by day and by hour from the
// registry index: per day the counts of photos, videos, voice memos and
// work-log entries, breadcrumbs by source, main places, first and last trace,
// a 24-letter hour strip and the waking stretches of two hours or more
// without a capture, with what the other trails say about them.
//
//   auto db = index::Connection::open_read_only(path);
//   Result<models::MonthTimeline> t = build_month_timeline(*db, "2024-03");
//
// Reads only. A month text that is not "YYYY-MM" fails with "not a month: ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core/models/config_record.h"
#include "core/models/life_story.h"
#include "platform/error.h"

namespace qm::life {

Result<models::MonthTimeline> build_month_timeline(index::Connection& db, std::string_view month);
// As above with the configuration and the Apple Health flag given.
Result<models::MonthTimeline> build_month_timeline_with(index::Connection& db, std::string_view month,
                                                        const models::AppConfig& config, bool apple_health_data);

// The breadcrumb kinds this person has connected, sorted, without repeats.
std::vector<std::string> connected_breadcrumb_kinds(const models::AppConfig& config, bool apple_health_data);
// Whether the parsed Apple Health breadcrumb data of the phone exists.
bool apple_health_data_exists(const models::AppConfig& config);
// "HH:MM" of a Unix time shifted by `offset` seconds east of UTC.
std::string local_clock_text(std::int64_t unix_time, std::int64_t offset);

}  // namespace qm::life
