// What a triggered round is about: the page the person's note names, the
// growth map that page belongs to, and the map or studio the round works on,
// checked against what exists in the vault.
//
//   auto about = about_from_note("About Notes/lurewell/maps/shop/ideas.md: more of this");
//   auto map = map_from_about(vault, *about);                // "shop"
//   auto target = resolve_studio_map(vault, models::DreamerCadence::GrowthRound, map, std::nullopt);
//   if (!target) reply_error(target.error());                 // a sentence for the person
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/dreamer_cadence.h"
#include "platform/error.h"

namespace qm::rounds {

// The page of a note "About <path>.md: ..." (or "About <path>.md").
std::optional<std::string> about_from_note(const std::optional<std::string>& note);
// The growth map slug of an about path under Notes/lurewell/maps/.
std::optional<std::string> map_from_about(const std::filesystem::path& vault, std::string_view about);
// The map or studio the round of `cadence` works on (none for a cadence
// that is not known); none when it works on none; the failure is a sentence
// for the person.
Result<std::optional<std::string>> resolve_studio_map(const std::filesystem::path& vault,
                                                      std::optional<models::DreamerCadence> cadence,
                                                      const std::optional<std::string>& map,
                                                      const std::optional<std::string>& books);

}  // namespace qm::rounds
