// The reason of a wake-up: the one short line the person reads on Home about
// why a round will wake. Set from the scheduling tool's argument, checked
// for length, and stored with the wake-up.
//
//   auto stored = schedule_wakeup_with_reason(vault, std::move(wakeup), "check the invoices");
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/wakeup_record.h"
#include "platform/error.h"

namespace qm::services {

inline constexpr std::size_t kWakeupReasonLimit = 140;  // characters

// Trims the reason, puts a space for each line feed, refuses one over the
// limit (storing nothing), and stores the wake-up with it; an absent or blank
// reason stores the wake-up without one.
Result<models::Wakeup> schedule_wakeup_with_reason(const std::filesystem::path& vault, models::Wakeup wakeup,
                                                   std::optional<std::string_view> reason);

}  // namespace qm::services
