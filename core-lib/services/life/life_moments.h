// Two small views of the life story: on this day (earlier years with captures
// on a calendar day, and captures near a time of day), and the clues the
// person adds to a period.
//
//   auto view = build_on_this_day(life_dir, db, "03-05", "7:30", today, 15);   // none: 404
//   auto path = write_life_clue(life_dir, "2024-03", "We moved then", now);  // life/clues/2024/...
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/life/life_pieces.h"
#include "base/rfc3339.h"
#include "platform/error.h"

namespace qm::life {

std::optional<models::OnThisDayView> build_on_this_day(const std::filesystem::path& life_dir, index::Connection& db,
                                                       std::string_view date, std::string_view time, CivilDate today,
                                                       int window_minutes);

// Letters, digits and "-" kept; every other character one "_".
std::string file_safe_label(std::string_view label);
// Writes one clue note under <life>/clues/<year>; a clue never replaces
// another: a name already taken gets "-2", "-3", ... before ".md".
Result<std::filesystem::path> write_life_clue(const std::filesystem::path& life_dir, std::string_view label,
                                              std::string_view text, base::UtcTime now);

}  // namespace qm::life
