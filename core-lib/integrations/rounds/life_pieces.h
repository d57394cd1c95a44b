// What the life-story prompts read of the vault's life pieces: a period's
// title in words, the file that holds a period's piece, the event pieces
// under Notes/life/events and the chapters of Notes/life/eras.md. Each is
// the life story's own reader, so a round and the story agree on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decisions/life_periods.h"

namespace qm::rounds {

// "Your life", "The 1990s", "2024", "6 months to June 2024", "Week 3, 2025",
// "Monday 3 March 2025", "3 March – 9 March 2025", ...
std::string life_period_title(const decisions::LifePeriod& period);

// The file under <notes>/life that holds the period's piece; none for a
// kind that has no file of its own.
std::optional<std::filesystem::path> life_piece_path(const std::filesystem::path& notes,
                                                     const decisions::LifePeriod& period);

struct EventPiece {
  decisions::LifePeriod period;  // a date range from `start` to `end`
  std::filesystem::path file;
};
// Every note under <notes>/life/events whose front matter has a `start` day
// (its `end` the same day when it has none), the latest first.
std::vector<EventPiece> list_event_pieces(const std::filesystem::path& notes);

struct LifeChapter {
  decisions::LifePeriod period;  // kind era, label "era-<n>"
  std::string name;
  std::int32_t first_year = 0;
  std::int32_t last_year = 0;
};
// The "## " chapters of <notes>/life/eras.md in file order, each with the
// years of the first line under its heading; a chapter "to the present"
// ends in today's year.
std::vector<LifeChapter> read_life_chapters(const std::filesystem::path& notes, decisions::CivilDate today);

}  // namespace qm::rounds
