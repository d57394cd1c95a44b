#include "core-lib/workers/rollup_notes.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <limits>

#include "codec/yaml_scalar.h"
#include "base/civil_days.h"
#include "base/frontmatter.h"
#include "base/rfc3339.h"
#include "platform/system.h"

namespace qm::workers::rollups {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};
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
    case RollupKind::day:
      return "daily-rollup";
    case RollupKind::week:
      return "weekly-rollup";
    case RollupKind::month:
      return "monthly-rollup";
    case RollupKind::year:
      return "yearly-rollup";
  }
  return "";
}

std::string_view rollup_period_word(RollupKind kind) {
  switch (kind) {
    case RollupKind::day:
      return "day";
    case RollupKind::week:
      return "week";
    case RollupKind::month:
      return "month";
    case RollupKind::year:
      return "year";
  }
  return "";
}

std::string_view rollup_folder(RollupKind kind) {
  switch (kind) {
    case RollupKind::day:
      return "life/days";
    case RollupKind::week:
      return "life/weeks";
    case RollupKind::month:
      return "life/months";
    case RollupKind::year:
      return "life/years";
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
    case RollupKind::day:
      return std::pair{period.day, period.day};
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
  return fmt::format("{}, {} {}, {}", kWeekdayNames[decisions::weekday_index(date)], month_name(date.month), date.day,
                     date.year);
}

std::string short_date_text(CivilDate date) { return fmt::format("{} {}", short_month(date.month), date.day); }

std::string weekday_short_date_text(CivilDate date) {
  return fmt::format("{}, {}", kWeekdayNames[decisions::weekday_index(date)], short_date_text(date));
}

std::string rollup_note_relative(const RollupPeriod& p) {
  switch (p.kind) {
    case RollupKind::day:
      return fmt::format("life/days/{}/{:02}/{:02}.md", p.day.year, p.day.month, p.day.day);
    case RollupKind::week:
      return fmt::format("life/weeks/{}/W{:02}.md", p.year, p.number);
    case RollupKind::month:
      return fmt::format("life/months/{}/{:02}.md", p.year, p.number);
    case RollupKind::year:
      return fmt::format("life/years/{}.md", p.year);
  }
  return {};
}

fs::path rollup_note_path(const fs::path& notes_dir, const RollupPeriod& period) {
  return notes_dir / fs::path(rollup_note_relative(period));
}

std::string rollup_note_title(const RollupPeriod& p) {
  switch (p.kind) {
    case RollupKind::day:
      return "Daily Entry - " + long_date_text(p.day);
    case RollupKind::week: {
      const auto bounds = period_bounds(p);
      if (!bounds) return fmt::format("Week {}, {}", p.number, p.year);
      return fmt::format("Week {}, {} ({} - {})", p.number, p.year, short_date_text(bounds->first),
                         short_date_text(bounds->second));
    }
    case RollupKind::month:
      return fmt::format("{} {}", month_name(p.number), p.year);
    case RollupKind::year:
      return fmt::format("{}", p.year);
  }
  return {};
}

namespace {

// `value` in `width` digits, zeros in front.
char* put_digits(char* at, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

}  // namespace

// Each note takes two or three of these stamps, so the usual years are
// written digit by digit; the rest go the general way.
std::string rollup_timestamp(std::chrono::system_clock::time_point now) {
  const base::UtcTime t = base::UtcTime::from(now);
  const base::CivilTime c = base::civil_time_of(t.seconds);
  if (c.day.year < 0 || c.day.year > 9999) return base::format_rfc3339(t, "+00:00");
  char text[48];
  char* at = put_digits(text, static_cast<std::uint64_t>(c.day.year), 4);
  *at++ = '-';
  at = put_digits(at, c.day.month, 2);
  *at++ = '-';
  at = put_digits(at, c.day.day, 2);
  *at++ = 'T';
  at = put_digits(at, static_cast<std::uint64_t>(c.hour), 2);
  *at++ = ':';
  at = put_digits(at, static_cast<std::uint64_t>(c.minute), 2);
  *at++ = ':';
  at = put_digits(at, static_cast<std::uint64_t>(c.second), 2);
  if (t.nanos != 0) {
    *at++ = '.';
    if (t.nanos % 1'000'000 == 0) {
      at = put_digits(at, t.nanos / 1'000'000, 3);
    } else if (t.nanos % 1'000 == 0) {
      at = put_digits(at, t.nanos / 1'000, 6);
    } else {
      at = put_digits(at, t.nanos, 9);
    }
  }
  for (char z : std::string_view("+00:00")) *at++ = z;
  return std::string(text, at);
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
    case RollupKind::day:
      fm.date = decisions::format_ymd(period.day);
      break;
    case RollupKind::week:
      fm.week = period.number;
      fm.year = period.year;
      break;
    case RollupKind::month:
      fm.year = period.year;
      fm.month = period.number;
      break;
    case RollupKind::year:
      fm.year = period.year;
      break;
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

namespace {

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A text the YAML writer puts down plain and the reader takes back as that
// same text. Starting and ending on a letter or digit, with no blank, keeps
// clear of every YAML indicator ("- ", ": ", " #", quotes, brackets, "---");
// the scalar rules then rule out the words and numbers that would read back
// as something else ("true", "null", "2019", "1e5", "0x1F", "007").
bool is_plain_word(std::string_view text) {
  if (text.empty() || !is_letter_or_digit(text.front()) || !is_letter_or_digit(text.back())) return false;
  for (char c : text) {
    if (!is_letter_or_digit(c) && c != '-' && c != '.' && c != '_' && c != ':' && c != '+') return false;
  }
  return codec::yaml::text_style(text) == codec::yaml::ScalarStyle::Any;
}

// Hands each key of the record to `keys`, in the order the YAML has them.
template <class Record, class Keys>
void each_key(Record& fm, Keys& keys) {
  keys.text("type", fm.type);
  keys.maybe_text("date", fm.date);
  keys.number("week", fm.week);
  keys.number("year", fm.year);
  keys.number("month", fm.month);
  keys.maybe_text("date_start", fm.date_start);
  keys.maybe_text("date_end", fm.date_end);
  keys.text("period", fm.period);
  keys.text("rollup_status", fm.rollup_status);
  keys.text("rollup_version", fm.rollup_version);
  keys.lock(fm.lock);
  keys.maybe_text("lock_acquired_at", fm.lock_acquired_at);
  keys.text("created_at", fm.created_at);
  keys.maybe_text("updated_at", fm.updated_at);
}

class PlainWriter {
 public:
  PlainWriter() { out_.reserve(352); }

  void text(std::string_view key, const std::string& value) {
    plain_ = plain_ && is_plain_word(value);
    if (plain_) line(key, value);
  }
  void maybe_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  template <class Number>
  void number(std::string_view key, const std::optional<Number>& value) {
    if (!value) return;
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, *value);
    line(key, std::string_view(digits, written.ptr));
  }
  void lock(const std::optional<std::string>& value) {
    if (value) return text("lock", *value);
    line("lock", "null");
  }

  std::optional<std::string> take() && {
    if (!plain_) return std::nullopt;
    return std::move(out_);
  }

 private:
  void line(std::string_view key, std::string_view value) {
    out_.append(key).append(": ").append(value).push_back('\n');
  }

  std::string out_;
  bool plain_ = true;
};

// Takes the lines of a plain block in order; once a line is not of the
// plain layout, the whole block is not.
class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : rest_(text) {}

  void text(std::string_view key, std::string& into) {
    if (!plain_) return;
    const auto value = next(key);
    plain_ = value && is_plain_word(*value);
    if (plain_) into.assign(*value);
  }
  void maybe_text(std::string_view key, std::optional<std::string>& into) {
    if (!plain_) return;
    const auto value = next(key);
    if (!value) return;
    plain_ = is_plain_word(*value);
    if (plain_) into.emplace(*value);
  }
  // Only the digits the writer writes: no sign but a leading "-", no leading
  // zero, within the field's range.
  template <class Number>
  void number(std::string_view key, std::optional<Number>& into) {
    if (!plain_) return;
    const auto value = next(key);
    if (!value) return;
    Number n{};
    const char* end = value->data() + value->size();
    const auto parsed = std::from_chars(value->data(), end, n);
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, n);
    plain_ = parsed.ec == std::errc() && parsed.ptr == end && std::string_view(digits, written.ptr) == *value;
    if (plain_) into = n;
  }
  // Always written, `null` when nobody holds it.
  void lock(std::optional<std::string>& into) {
    if (!plain_) return;
    const auto value = next("lock");
    plain_ = value && (*value == "null" || is_plain_word(*value));
    if (plain_ && *value != "null") into.emplace(*value);
  }

  bool plain_to_the_end() const { return plain_ && rest_.empty(); }

 private:
  // The value of the next line when that line is "<key>: <value>"; none
  // (and the line left) otherwise.
  std::optional<std::string_view> next(std::string_view key) {
    if (!rest_.starts_with(key) || rest_.substr(key.size(), 2) != ": ") return std::nullopt;
    const std::size_t from = key.size() + 2;
    const std::size_t end = rest_.find('\n', from);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = rest_.substr(from, end - from);
    rest_.remove_prefix(end + 1);
    return value;
  }

  std::string_view rest_;
  bool plain_ = true;
};

}  // namespace

std::optional<std::string> plain_rollup_frontmatter_yaml(const RollupFrontmatter& fm) {
  PlainWriter writer;
  each_key(fm, writer);
  return std::move(writer).take();
}

std::optional<RollupFrontmatter> read_plain_rollup_frontmatter(std::string_view yaml) {
  PlainReader reader(yaml);
  RollupFrontmatter fm;
  each_key(fm, reader);
  if (!reader.plain_to_the_end()) return std::nullopt;
  return fm;
}

// Nearly every block is one this system wrote, in the plain layout; any
// other goes to the YAML library.
Result<RollupFrontmatter> read_rollup_frontmatter(std::string_view yaml) {
  if (auto plain = read_plain_rollup_frontmatter(yaml)) return std::move(*plain);
  return codec::read_from_yaml<RollupFrontmatter>(yaml);
}

Result<std::string> serialize_rollup_frontmatter(const RollupFrontmatter& frontmatter) {
  if (auto plain = plain_rollup_frontmatter_yaml(frontmatter)) return std::move(*plain);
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
  auto block = base::find_frontmatter(note);
  if (!block) return std::nullopt;
  auto fm = read_rollup_frontmatter(*block);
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
