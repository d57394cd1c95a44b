#include "core-lib/workers/rollup_notes.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <limits>

#include "core-lib/utils/civil_days.h"
#include "core-lib/utils/frontmatter.h"
#include "core-lib/utils/rfc3339.h"
#include "platform/system.h"

namespace qm::workers::rollups {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                           "Friday", "Saturday", "Sunday"};

std::string_view short_month(unsigned month) { return month_name(month).substr(0, 3); }

}  // namespace

RollupPeriod RollupPeriod::day_of(CivilDate date) {
  return {.kind = RollupKind::day, .day = date, .year = date.year, .number = 0};
}
RollupPeriod RollupPeriod::week_of(CivilDate date) {
  const auto [y, w] = decisions::iso_week(date);
  return iso_week(y, w);
}
RollupPeriod RollupPeriod::month_of(CivilDate date) { return month(date.year, date.month); }
RollupPeriod RollupPeriod::year_of(CivilDate date) { return whole_year(date.year); }
RollupPeriod RollupPeriod::iso_week(std::int32_t iso_year, unsigned week) {
  return {.kind = RollupKind::week, .day = {}, .year = iso_year, .number = week};
}
RollupPeriod RollupPeriod::month(std::int32_t year, unsigned month) {
  return {.kind = RollupKind::month, .day = {}, .year = year, .number = month};
}
RollupPeriod RollupPeriod::whole_year(std::int32_t year) {
  return {.kind = RollupKind::year, .day = {}, .year = year, .number = 0};
}

std::string_view rollup_type(RollupKind kind) {
  switch (kind) {
    case RollupKind::day: return "daily-rollup";
    case RollupKind::week: return "weekly-rollup";
    case RollupKind::month: return "monthly-rollup";
    case RollupKind::year: return "yearly-rollup";
  }
  return "";
}

std::string_view rollup_period_word(RollupKind kind) {
  switch (kind) {
    case RollupKind::day: return "day";
    case RollupKind::week: return "week";
    case RollupKind::month: return "month";
    case RollupKind::year: return "year";
  }
  return "";
}

std::string_view rollup_folder(RollupKind kind) {
  switch (kind) {
    case RollupKind::day: return "life/days";
    case RollupKind::week: return "life/weeks";
    case RollupKind::month: return "life/months";
    case RollupKind::year: return "life/years";
  }
  return "";
}

std::optional<CivilDate> iso_week_monday(std::int32_t iso_year, unsigned week) {
  if (week < 1 || week > 53) return std::nullopt;
  const auto jan4 = decisions::make_civil_date(iso_year, 1, 4);
  if (!jan4) return std::nullopt;
  const CivilDate week_one = decisions::add_days(*jan4, -static_cast<std::int64_t>(decisions::weekday_index(*jan4)));
  const CivilDate monday = decisions::add_days(week_one, 7 * (static_cast<std::int64_t>(week) - 1));
  if (decisions::iso_week(monday) != std::pair{iso_year, week}) return std::nullopt;
  return monday;
}

Result<std::pair<CivilDate, CivilDate>> period_bounds(const RollupPeriod& period) {
  switch (period.kind) {
    case RollupKind::day: return std::pair{period.day, period.day};
    case RollupKind::week: {
      const auto monday = iso_week_monday(period.year, period.number);
      if (!monday) return fail(std::string(kInvalidIsoWeek));
      return std::pair{*monday, decisions::add_days(*monday, 6)};
    }
    case RollupKind::month: {
      // December of the last year a year number holds has no month after it.
      if (period.number == 12 && period.year == std::numeric_limits<std::int32_t>::max())
        return fail(std::string(kInvalidDate));
      const auto first = decisions::make_civil_date(period.year, period.number, 1);
      const auto next = period.number == 12 ? decisions::make_civil_date(period.year + 1, 1, 1)
                                            : decisions::make_civil_date(period.year, period.number + 1, 1);
      if (!first || !next) return fail(std::string(kInvalidDate));
      return std::pair{*first, decisions::add_days(*next, -1)};
    }
    case RollupKind::year: {
      const auto first = decisions::make_civil_date(period.year, 1, 1);
      const auto last = decisions::make_civil_date(period.year, 12, 31);
      if (!first || !last) return fail(std::string(kInvalidDate));
      return std::pair{*first, *last};
    }
  }
  return fail(std::string(kInvalidDate));
}

std::string_view month_name(unsigned month) {
  return month >= 1 && month <= 12 ? kMonthNames[month - 1] : std::string_view{};
}

std::string long_date_text(CivilDate date) {
  return fmt::format("{}, {} {}, {}", kWeekdayNames[decisions::weekday_index(date)], month_name(date.month),
                     date.day, date.year);
}

std::string short_date_text(CivilDate date) { return fmt::format("{} {}", short_month(date.month), date.day); }

std::string weekday_short_date_text(CivilDate date) {
  return fmt::format("{}, {}", kWeekdayNames[decisions::weekday_index(date)], short_date_text(date));
}

std::string rollup_note_relative(const RollupPeriod& p) {
  switch (p.kind) {
    case RollupKind::day: return fmt::format("life/days/{}/{:02}/{:02}.md", p.day.year, p.day.month, p.day.day);
    case RollupKind::week: return fmt::format("life/weeks/{}/W{:02}.md", p.year, p.number);
    case RollupKind::month: return fmt::format("life/months/{}/{:02}.md", p.year, p.number);
    case RollupKind::year: return fmt::format("life/years/{}.md", p.year);
  }
  return {};
}

fs::path rollup_note_path(const fs::path& notes_dir, const RollupPeriod& period) {
  return notes_dir / fs::path(rollup_note_relative(period));
}

std::string rollup_note_title(const RollupPeriod& p) {
  switch (p.kind) {
    case RollupKind::day: return "Daily Entry - " + long_date_text(p.day);
    case RollupKind::week: {
      const auto bounds = period_bounds(p);
      if (!bounds) return fmt::format("Week {}, {}", p.number, p.year);
      return fmt::format("Week {}, {} ({} - {})", p.number, p.year, short_date_text(bounds->first),
                         short_date_text(bounds->second));
    }
    case RollupKind::month: return fmt::format("{} {}", month_name(p.number), p.year);
    case RollupKind::year: return fmt::format("{}", p.year);
  }
  return {};
}

std::string rollup_timestamp(std::chrono::system_clock::time_point now) {
  return utils::format_rfc3339(utils::UtcTime::from(now), "+00:00");
}

std::string rollup_lock_holder(std::chrono::system_clock::time_point now) {
  auto host = platform::host_name();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return fmt::format("{}:{}:{}", host ? *host : std::string(), ::getpid(), secs);
}

Result<RollupFrontmatter> new_rollup_frontmatter(const RollupPeriod& period,
                                                 std::chrono::system_clock::time_point now) {
  RollupFrontmatter fm;
  fm.type = std::string(rollup_type(period.kind));
  fm.period = std::string(rollup_period_word(period.kind));
  switch (period.kind) {
    case RollupKind::day: fm.date = decisions::format_ymd(period.day); break;
    case RollupKind::week:
      fm.week = period.number;
      fm.year = period.year;
      break;
    case RollupKind::month:
      fm.year = period.year;
      fm.month = period.number;
      break;
    case RollupKind::year: fm.year = period.year; break;
  }
  if (period.kind != RollupKind::day) {
    auto bounds = period_bounds(period);
    if (!bounds) return fail(std::move(bounds.error()));
    fm.date_start = decisions::format_ymd(bounds->first);
    fm.date_end = decisions::format_ymd(bounds->second);
  }
  fm.rollup_status = "pending";
  fm.rollup_version = std::string(kRollupVersion);
  fm.created_at = rollup_timestamp(now);
  return fm;
}

Result<RollupFrontmatter> read_rollup_frontmatter(std::string_view yaml) {
  return codec::read_from_yaml<RollupFrontmatter>(yaml);
}

Result<std::string> serialize_rollup_frontmatter(const RollupFrontmatter& frontmatter) {
  auto yaml = codec::to_yaml_text(frontmatter);
  if (yaml && (yaml->empty() || yaml->back() != '\n')) yaml->push_back('\n');
  return yaml;
}

Result<std::string> render_rollup_note(const RollupFrontmatter& frontmatter, std::string_view title) {
  auto yaml = serialize_rollup_frontmatter(frontmatter);
  if (!yaml) return fail(std::move(yaml.error()));
  return fmt::format("---\n{}---\n\n# {}\n\n{}\n", *yaml, title, kRollupPlaceholder);
}

std::optional<RollupFrontmatter> rollup_frontmatter_of_text(std::string_view note) {
  auto split = utils::split_frontmatter(note);
  if (!split) return std::nullopt;
  auto fm = read_rollup_frontmatter(split->frontmatter);
  if (!fm) return std::nullopt;
  return std::move(*fm);
}

bool period_is_complete(const RollupPeriod& period, CivilDate today, std::int64_t seconds_since_midnight) {
  const bool grace = seconds_since_midnight <= 14399;
  switch (period.kind) {
    case RollupKind::day:
      return period.day < today && !(decisions::add_days(period.day, 1) == today && grace);
    case RollupKind::week: {
      const auto [ty, tw] = decisions::iso_week(today);
      const bool before = std::pair{period.year, period.number} < std::pair{ty, tw};
      const bool monday = decisions::weekday_index(today) == 0;
      return before && !(period.year == ty && period.number + 1 == tw && monday && grace);
    }
    case RollupKind::month: {
      const bool before = std::pair{period.year, period.number} < std::pair{today.year, today.month};
      return before && !(period.year == today.year && period.number + 1 == today.month && today.day == 1 && grace);
    }
    case RollupKind::year:
      return period.year < today.year &&
             !(period.year + 1 == today.year && today.month == 1 && today.day == 1 && grace);
  }
  return false;
}

}  // namespace qm::workers::rollups
