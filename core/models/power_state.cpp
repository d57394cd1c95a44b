#include "core/models/power_state.h"

#include <atomic>

#include "codec/codec.h"

namespace qm::models {
namespace {

// Readers and writers need no ordering with other data: the last write wins.
std::atomic<int>& power_state_cell() {
  static std::atomic<int> cell{static_cast<int>(PowerState::ac)};
  return cell;
}

}  // namespace

std::string_view power_state_text(PowerState state) { return codec::word_of(state); }

PowerState current_power_state() {
  const int v = power_state_cell().load(std::memory_order_relaxed);
  if (v < 0 || v > static_cast<int>(PowerState::battery_low_power)) return PowerState::battery_auto_power;
  return static_cast<PowerState>(v);
}

void set_power_state(PowerState state) { power_state_cell().store(static_cast<int>(state), std::memory_order_relaxed); }

}  // namespace qm::models
