#include "core-lib/integrations/rounds/life_pieces.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core-lib/services/life/life_entries.h"
#include "core-lib/services/life/life_pieces.h"

namespace qm::rounds {

namespace fs = std::filesystem;
using decisions::CivilDate;
using decisions::LifePeriod;
using decisions::PeriodKind;

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

}  // namespace

// The life story's own titles, but for a stretch of months: the life story
// calls every stretch "12 months to ...", while a round's prompt counts the
// months it covers, so the agent is told what the stretch really spans.
std::string life_period_title(const LifePeriod& p) {
  if (p.kind != PeriodKind::window) return life::period_title(p);
  const int months =
      (p.last.year - p.first.year) * 12 + static_cast<int>(p.last.month) - static_cast<int>(p.first.month) + 1;
  return fmt::format("{} months to {} {}", months, kMonths[(p.last.month - 1) % 12], p.last.year);
}

// The file the life story reads the piece from, so that what a round writes
// is what the story shows.
std::optional<fs::path> life_piece_path(const fs::path& notes, const LifePeriod& p) {
  return life::life_entry_path(notes / "life", p);
}

std::vector<EventPiece> list_event_pieces(const fs::path& notes) {
  std::vector<EventPiece> out;
  for (life::LifeEvent& e : life::list_life_events(notes / "life")) out.push_back({std::move(e.period), e.path});
  return out;
}

std::vector<LifeChapter> read_life_chapters(const fs::path& notes, CivilDate today) {
  std::vector<LifeChapter> out;
  for (life::LifeEra& era : life::read_life_eras(notes / "life", today)) {
    const std::int32_t first = era.period.first.year;
    const std::int32_t last = era.period.last.year;
    out.push_back({std::move(era.period), std::move(era.title), first, last});
  }
  // The story lists its eras newest first; the chapters go in file order.
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace qm::rounds
