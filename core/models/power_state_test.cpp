#include "core/models/power_state.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

namespace qm::models {
namespace {

TEST(PowerState, StartsOnMainsAndTheLastReportWins) {
  EXPECT_EQ(current_power_state(), PowerState::ac);
  set_power_state(PowerState::battery_low_power);
  set_power_state(PowerState::battery_high_power);
  EXPECT_EQ(current_power_state(), PowerState::battery_high_power);
  EXPECT_EQ(power_state_text(current_power_state()), "battery_high_power");
  set_power_state(static_cast<PowerState>(9));
  EXPECT_EQ(current_power_state(), PowerState::battery_auto_power);
  set_power_state(PowerState::ac);
}

TEST(PowerState, ReadFromTheReportedText) {
  EXPECT_EQ(codec::read_from_text<PowerState>(R"("battery_low_power")"), PowerState::battery_low_power);
  EXPECT_FALSE(codec::read_from_text<PowerState>(R"("AC")"));
}

}  // namespace
}  // namespace qm::models
