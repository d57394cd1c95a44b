// Apple Health into the vault, by its two roads: a configured export file
// (the whole history each time), and the days the iPhone uploads (each day
// replaces what the vault held for that date). Both write under the source
// word "health"; a day's five-minute table closes its note.
//
//   Result<std::uint64_t> n = import_apple_health_export(source, kind, folders);
//   Result<PhoneDaysWritten> w = write_iphone_health_days(body.days, identity, folders);
//
// Blocking; run on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core-lib/services/breadcrumb_writer.h"
#include "core-lib/services/importers/apple_health_export.h"
#include "core/models/breadcrumb_bodies.h"
#include "core/models/config_sources.h"

namespace qm::services::importers {

// A day of the second form as a HealthDay; none for another form, an offset
// that is not five bytes or a date that does not read.
std::optional<HealthDay> phone_day_to_health_day(const models::PhoneHealthDay& day);

Result<std::uint64_t> import_apple_health_export(const models::BreadcrumbSource& source,
                                                 const models::breadcrumb::AppleHealthExport& kind,
                                                 const BreadcrumbFolders& folders);

struct PhoneDaysWritten {
  std::uint64_t entries = 0;
  std::uint64_t refused = 0;
};
// The entries of the uploaded days in upload order, and the day tables.
struct PhoneDayEntries {
  std::vector<models::BreadcrumbEntry> entries;
  BreadcrumbDayExtras tables;
  std::uint64_t refused = 0;
};
PhoneDayEntries iphone_day_entries(const std::vector<models::PhoneHealthDay>& days);
Result<PhoneDaysWritten> write_iphone_health_days(const std::vector<models::PhoneHealthDay>& days,
                                                  std::string_view identity_id, const BreadcrumbFolders& folders);

}  // namespace qm::services::importers
