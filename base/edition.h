// The product editions one build serves, in their fixed order, with the
// display names that messages use.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qm::base {

enum class Edition { Quillmoor, Tonewell, FennickAi, Hearthly, Pennyrook, Lurewell, Tallyfern };

inline constexpr std::array<std::string_view, 7> kEditionDisplayNames = {
    "Quillmoor", "Tonewell", "Fennick.AI", "Hearthly", "Pennyrook", "Lurewell", "Tallyfern"};

constexpr std::string_view edition_display_name(Edition edition) {
  return kEditionDisplayNames[static_cast<std::size_t>(edition)];
}

}  // namespace qm::base
