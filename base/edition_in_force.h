// The edition this build serves, and the folder word under which each
// edition keeps its notes (Notes/<folder word>/ in the vault).
//
//   const Edition e = edition_in_force();                       // Tallyfern
//   fs::path areas = vault / "Notes" / std::string(edition_folder_word(e)) / "areas.md";
//
// Every caller that hands an edition to the area, workstream and set-up
// services hands `edition_in_force()`. The services made for Hearthly (the
// set-up, the work-streams pass, creating workstreams, set-up set cards, the
// area routes) answer that there is nothing to do for any other edition, so
// under this build they stay dormant; their tests call them with Hearthly.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/edition.h"

namespace qm::base {

constexpr Edition edition_in_force() { return Edition::Tallyfern; }

inline constexpr std::array<std::string_view, 7> kEditionFolderWords = {
    "quillmoor", "dezozodirud", "fennickai", "hearthly", "pennyrook", "lurewell", "tallyfern"};

constexpr std::string_view edition_folder_word(Edition edition) {
  return kEditionFolderWords[static_cast<std::size_t>(edition)];
}

}  // namespace qm::base
