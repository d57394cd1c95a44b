// The machine's power state as a client of the HTTP API last reported it: one
// process-wide value that starts as "ac" and is never saved.
#pragma once

#include <string_view>

#include "codec/describe.h"

namespace qm::models {

enum class PowerState { ac = 0, battery_high_power = 1, battery_auto_power = 2, battery_low_power = 3 };

// "ac", "battery_high_power", "battery_auto_power", "battery_low_power".
std::string_view power_state_text(PowerState state);

PowerState current_power_state();
void set_power_state(PowerState state);

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe_enum<models::PowerState> =
    enumeration<models::PowerState>("PowerState", word(models::PowerState::ac, "ac"),
                                    word(models::PowerState::battery_high_power, "battery_high_power"),
                                    word(models::PowerState::battery_auto_power, "battery_auto_power"),
                                    word(models::PowerState::battery_low_power, "battery_low_power"));
}  // namespace qm::codec
