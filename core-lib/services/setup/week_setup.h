// The week-ahead work of the household edition: its area, its workstream
// and the weekly Saturday 09:00 wake-up that puts the coming week together
// on the orientation board. Other editions run no workstreams and are
// refused. Running it again adds nothing: each part is looked for first.
//
//   auto set_up = set_up_week_ahead(vault, Edition::Hearthly, local_now());
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "codec/codec.h"
#include "core-lib/services/maps/wakeup_schedule.h"
#include "base/edition.h"
#include "core/models/setup_replies.h"
#include "core/models/wakeup_record.h"
#include "platform/error.h"

namespace qm::services {

using WeekSetUp = models::WeekSetUp;

Result<WeekSetUp> set_up_week_ahead(const std::filesystem::path& vault, base::Edition edition, const LocalTime& now);

// {"area_added", "workstream_made", "wakeup", "wakeup_added"}, in that order,
// the wake-up's keys in its file's order.
std::string week_setup_text(const WeekSetUp& set_up);

}  // namespace qm::services
