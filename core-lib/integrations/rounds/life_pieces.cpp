#include "core-lib/integrations/rounds/life_pieces.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core-lib/utils/paths.h"
#include "core-lib/utils/text.h"
#include "decisions/card_frontmatter.h"

namespace qm::rounds {

namespace fs = std::filesystem;
using decisions::CivilDate;
using decisions::LifePeriod;
using decisions::PeriodKind;

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                      "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

std::string_view month_name(unsigned m) { return kMonths[(m - 1) % 12]; }

}  // namespace

std::string life_period_title(const LifePeriod& p) {
  switch (p.kind) {
    case PeriodKind::life: return "Your life";
    case PeriodKind::decade: return fmt::format("The {}s", p.first.year);
    case PeriodKind::year: return std::to_string(p.first.year);
    case PeriodKind::window: {
      const int months = (p.last.year - p.first.year) * 12 + static_cast<int>(p.last.month) - static_cast<int>(p.first.month) + 1;
      return fmt::format("{} months to {} {}", months, month_name(p.last.month), p.last.year);
    }
    case PeriodKind::quarter: return fmt::format("Q{} {}", (p.first.month - 1) / 3 + 1, p.first.year);
    case PeriodKind::month: return fmt::format("{} {}", month_name(p.first.month), p.first.year);
    case PeriodKind::week: {
      const auto [year, week] = decisions::iso_week(p.first);
      return fmt::format("Week {}, {}", week, year);
    }
    case PeriodKind::day:
      return fmt::format("{} {} {} {}", kWeekdays[decisions::weekday_index(p.first)], p.first.day,
                         month_name(p.first.month), p.first.year);
    case PeriodKind::range:
      if (p.first.year != p.last.year)
        return fmt::format("{} {} {} – {} {} {}", p.first.day, month_name(p.first.month), p.first.year, p.last.day,
                           month_name(p.last.month), p.last.year);
      return fmt::format("{} {} – {} {} {}", p.first.day, month_name(p.first.month), p.last.day,
                         month_name(p.last.month), p.last.year);
    case PeriodKind::era: return p.label;
  }
  return p.label;
}

std::optional<fs::path> life_piece_path(const fs::path& notes, const LifePeriod& p) {
  const fs::path life = notes / "life";
  switch (p.kind) {
    case PeriodKind::decade: return life / "decades" / (p.label + ".md");
    case PeriodKind::year: return life / "years" / (std::to_string(p.first.year) + ".md");
    case PeriodKind::month: return life / "months" / std::to_string(p.first.year) / fmt::format("{:02}.md", p.first.month);
    case PeriodKind::week: {
      const auto [year, week] = decisions::iso_week(p.first);
      return life / "weeks" / std::to_string(year) / fmt::format("W{:02}.md", week);
    }
    case PeriodKind::day:
      return life / "days" / std::to_string(p.first.year) / fmt::format("{:02}", p.first.month) /
             fmt::format("{:02}.md", p.first.day);
    case PeriodKind::window:
    case PeriodKind::quarter:
    case PeriodKind::range: return life / "periods" / (p.label + ".md");
    default: return std::nullopt;
  }
}

std::vector<EventPiece> list_event_pieces(const fs::path& notes) {
  std::vector<EventPiece> out;
  std::error_code ec;
  const fs::path root = notes / "life" / "events";
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".md" && it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    auto text = utils::read_text_without_bom(file);
    if (!text) continue;
    const auto start = decisions::frontmatter_field(*text, "start");
    const auto end = decisions::frontmatter_field(*text, "end");
    if (!start || !end) continue;
    auto period = decisions::parse_life_period(std::string(utils::trim(*start)) + ".." + std::string(utils::trim(*end)));
    if (period && period->kind == PeriodKind::range) out.push_back({std::move(*period), file});
  }
  return out;
}

std::vector<LifeChapter> read_life_chapters(const fs::path& notes, CivilDate today) {
  std::vector<LifeChapter> out;
  auto text = utils::read_text_without_bom(notes / "life" / "eras.md");
  if (!text) return out;
  std::istringstream in(*text);
  std::optional<std::string> heading;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("## ")) {
      heading = std::string(utils::trim(std::string_view(line).substr(3)));
      continue;
    }
    if (!heading || utils::trim(line).empty()) continue;
    if (auto span = decisions::year_span(line, today.year)) {
      const unsigned n = static_cast<unsigned>(out.size() + 1);
      LifePeriod period = decisions::era_period(n, CivilDate{span->first, 1, 1}, CivilDate{span->second, 12, 31});
      out.push_back({std::move(period), *heading, span->first, span->second});
    }
    heading.reset();
  }
  return out;
}

}  // namespace qm::rounds
