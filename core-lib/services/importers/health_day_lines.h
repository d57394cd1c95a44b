// One local day of health data in words, and as a table: the day's summary
// line, one line per stretch of walking, riding, swimming, daylight, loud
// surroundings, headphones and a raised heart rate at rest, one per sleep,
// nap, workout, mood and other event, and the "Every 5 minutes" table that
// closes the day's note.
//
//   std::vector<BreadcrumbEntry> lines = health_day_entries(day);   // sorted by time
//   std::string table = five_minute_table(day);                    // "" when nothing was measured
//
// Both are pure: they read the day and log nothing. A day whose date does
// not read gives no lines and no table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/importers/apple_health_export.h"
#include "core/models/breadcrumb_data.h"

namespace qm::services::importers {

// "1,234,567"; "-1,234"; "999".
std::string group_thousands(std::int64_t n);

// An entry of the day: source "Health", the category as its detail.
models::BreadcrumbEntry health_entry(const HealthDay& day, std::int64_t ts, std::string_view category, double hours,
                                     std::string text);

std::vector<models::BreadcrumbEntry> health_day_entries(const HealthDay& day);

std::string five_minute_table(const HealthDay& day);

}  // namespace qm::services::importers
