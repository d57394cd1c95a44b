#include "base/room_text.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace qm::base {

std::string room_text(std::uint64_t bytes, RoomRounding rounding) {
  if (bytes < 1000) return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
  constexpr std::array<std::string_view, 4> kUnits = {"kB", "MB", "GB", "TB"};
  std::uint64_t unit = 1000;
  for (std::size_t i = 0; i < kUnits.size(); ++i, unit *= 1000) {
    // Tenths below ten of the unit, whole ones above, in integers so that
    // rounding goes exactly the way asked.
    const bool tenths = bytes < 10 * unit;
    const std::uint64_t step = tenths ? unit / 10 : unit;
    std::uint64_t steps = bytes / step;
    if (rounding == RoomRounding::up && bytes % step != 0) ++steps;
    // Rounded up to a thousand of this unit: said in the next one.
    if (!tenths && steps >= 1000 && i + 1 < kUnits.size()) continue;
    if (!tenths || steps % 10 == 0) return fmt::format("{} {}", tenths ? steps / 10 : steps, kUnits[i]);
    return fmt::format("{}.{} {}", steps / 10, steps % 10, kUnits[i]);
  }
  return {};
}

}  // namespace qm::base
