// The week-ahead work of the household edition: its area, its workstream
// and the weekly Saturday 09:00 wake-up that puts the coming week together.
// Other editions run no workstreams and are refused.
//
//   auto set_up = set_up_week_ahead(vault, Edition::Hearthly, local_now());
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core-lib/codec/json_value.h"
#include "core-lib/services/maps/wakeup_schedule.h"
#include "core-lib/utils/edition.h"
#include "core/models/wakeup_record.h"
#include "platform/error.h"

namespace qm::services {

struct WeekSetUp {
  bool area_added = false;
  bool workstream_made = false;
  models::Wakeup wakeup;
  bool wakeup_added = false;
};

Result<WeekSetUp> set_up_week_ahead(const std::filesystem::path& vault, utils::Edition edition, const LocalTime& now);

// {"area_added", "wakeup", "wakeup_added", "workstream_made"}.
json::Value week_setup_json(const WeekSetUp& set_up);

}  // namespace qm::services
