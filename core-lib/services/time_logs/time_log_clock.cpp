#include "core-lib/services/time_logs/time_log_clock.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/core.h>
#include <re2/re2.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <span>
#include <variant>

#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::time_logs {

namespace {

constexpr std::int64_t kReportDayShift = 6 * 3600;
constexpr std::int64_t kHundredYears = 3'153'600'000;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct StampForm {
  std::string_view pattern;
  std::string_view format;
};

// Tried in this order; the first whose pattern occurs anywhere wins.
constexpr std::array<StampForm, 11> kForms{{
    {R"((\d{4})-\d+-\d+T(\d+:\d+:\d+)(Z))", R"(Y-m-d\TH:i:s\Z)"},
    {R"((\d{4})-\d+-\d+T(\d+:\d+:\d+)((\+|\-)?\d\d:?\d\d))", R"(Y-m-d\TH:i:sP)"},
    {R"((\d{4})-\d+-\d+T(\d+:\d+:\d+)(\+UTC))", R"(Y-m-d\TH:i:s\Z)"},
    {R"((\d{4})-\d+-\d+ \(((\+|\-)?\d\d:?\d\d)\) (\d+:([^\s\-,:]*|ca|appr)))", R"(Y-m-d \(O\) H:i)"},
    {R"((\d{4})-\d+-\d+\s(\d+:([^\s\-,:]*|ca|appr)))", "Y-m-d H:i"},
    {R"((\d{4})-\d+-\d+,\s(\d+:([^\s\-,:]*|ca|appr)))", "Y-m-d, H:i"},
    {R"((\d{4})-\d+-\d+\s(\d+\.([^\s\-,:]*|ca|appr)))", "Y-m-d H.i"},
    {R"((\d{4})-\d+-\d+,\s(\d+\.([^\s\-,:]*|ca|appr)))", "Y-m-d, H.i"},
    {R"([^\s>]*-.*-(\d{4})\s(\d+:([^\s\-,:]*|ca|appr)))", "d-m-Y H:i"},
    {R"((\d+:[^\s\-,:]+))", "H:i"},
    {R"((\d+\.[^\s\-,:]+))", "H.i"},
}};

const std::vector<std::unique_ptr<RE2>>& form_patterns() {
  static const std::vector<std::unique_ptr<RE2>> compiled = [] {
    std::vector<std::unique_ptr<RE2>> out;
    for (const StampForm& f : kForms) out.push_back(std::make_unique<RE2>(f.pattern));
    return out;
  }();
  return compiled;
}

// ---------------------------------------------------------------------------
// Zones.

struct Zone {
  std::string name;
  const date::time_zone* tz = nullptr;  // null: a fixed offset
  std::int64_t fixed_offset = 0;

  std::int64_t offset_at(std::int64_t instant) const {
    if (!tz) return fixed_offset;
    return tz->get_info(date::sys_seconds{std::chrono::seconds{instant}}).offset.count();
  }
  // The instant at which this zone's clock shows `local` (seconds of a local
  // day count). A time shown twice maps to its first showing; a time skipped
  // by a change forward is read with the offset in force before the change.
  std::int64_t instant_of(std::int64_t local) const {
    if (!tz) return local - fixed_offset;
    const date::local_info info = tz->get_info(date::local_seconds{std::chrono::seconds{local}});
    return local - info.first.offset.count();
  }
};

std::string offset_name(std::int64_t offset) { return base::rfc3339_offset(offset); }

std::string alias_zone(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAliases{{
      {"GMT-6", "-06:00"},
      {"UTC-6", "-06:00"},
      {"UTC-06", "-06:00"},
      {"Orlando", "America/New_York"},
      {"Las Vegas/GMT-8", "-08:00"},
      {"Austin/GMT-6", "-06:00"},
      {"US/San Francisco", "America/Los_Angeles"},
  }};
  for (const auto& [written, means] : kAliases)
    if (name == written) return std::string(means);
  return std::string(name);
}

struct ZoneError {
  std::string message;
};

std::variant<Zone, ZoneError> resolve_zone(std::string_view written) {
  std::string name = alias_zone(written);
  if (name == "-06:00") name = "Etc/GMT+6";
  if (name.empty()) return ZoneError{"Time zone not set"};
  static const RE2 fixed(R"(([+-])?(\d\d):?(\d\d)?)");
  std::string sign, hours, minutes;
  if (RE2::FullMatch(name, fixed, &sign, &hours, &minutes)) {
    std::int64_t offset = std::stoi(hours) * 3600 + (minutes.empty() ? 0 : std::stoi(minutes) * 60);
    if (sign == "-") offset = -offset;
    return Zone{offset_name(offset), nullptr, offset};
  }
  try {
    return Zone{name, date::locate_zone(name), 0};
  } catch (const std::exception&) {
    return ZoneError{fmt::format("Unknown time zone: {}", name)};
  }
}

Zone utc_zone() { return Zone{"UTC", nullptr, 0}; }

// ---------------------------------------------------------------------------
// Layouts.

struct Fields {
  std::optional<int> year, month, day, hour, minute, second;
  std::optional<std::int64_t> offset;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max digits at `at`.
std::optional<int> read_digits(std::string_view text, std::size_t& at, std::size_t max) {
  std::size_t n = 0;
  int value = 0;
  while (at + n < text.size() && n < max && is_digit(text[at + n])) value = value * 10 + (text[at + n++] - '0');
  if (n == 0) return std::nullopt;
  at += n;
  return value;
}

std::optional<std::int64_t> read_offset(std::string_view text, std::size_t& at) {
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
  const bool negative = text[at] == '-';
  std::size_t p = at + 1;
  auto two = [&](int& out) {
    if (p + 2 > text.size() || !is_digit(text[p]) || !is_digit(text[p + 1])) return false;
    out = (text[p] - '0') * 10 + (text[p + 1] - '0');
    p += 2;
    return true;
  };
  int h = 0, m = 0;
  if (!two(h)) return std::nullopt;
  if (p < text.size() && text[p] == ':') ++p;
  if (!two(m) || h > 23 || m > 59) return std::nullopt;
  at = p;
  const std::int64_t offset = h * 3600 + m * 60;
  return negative ? -offset : offset;
}

bool day_exists(int y, int m, int d) {
  return date::year_month_day{date::year{y}, date::month{unsigned(m)}, date::day{unsigned(d)}}.ok();
}

std::optional<Fields> read_layout(std::string_view text, std::string_view format) {
  Fields f;
  std::size_t at = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\\' && i + 1 < format.size()) {
      if (at >= text.size() || text[at] != format[++i]) return std::nullopt;
      ++at;
      continue;
    }
    std::optional<int> v;
    switch (c) {
      case 'Y':
        if (!(f.year = read_digits(text, at, 4))) return std::nullopt;
        break;
      case 'm':
        if (!(v = f.month = read_digits(text, at, 2)) || *v < 1 || *v > 12) return std::nullopt;
        break;
      case 'd':
        if (!(v = f.day = read_digits(text, at, 2)) || *v < 1) return std::nullopt;
        break;
      case 'H':
        if (!(v = f.hour = read_digits(text, at, 2)) || *v > 23) return std::nullopt;
        break;
      case 'i':
        if (!(v = f.minute = read_digits(text, at, 2)) || *v > 59) return std::nullopt;
        break;
      case 's':
        if (!(v = f.second = read_digits(text, at, 2)) || *v > 59) return std::nullopt;
        break;
      case 'P':
      case 'O':
        if (!(f.offset = read_offset(text, at))) return std::nullopt;
        break;
      default:
        if (at >= text.size() || text[at] != c) return std::nullopt;
        ++at;
    }
  }
  for (; at < text.size(); ++at)
    if (text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != '\r') return std::nullopt;
  return f;
}

bool names_zone(std::string_view format) {
  return format.find('P') != std::string_view::npos || format.find('O') != std::string_view::npos ||
         format.ends_with("\\Z");
}

ZonedTime local_fields(std::int64_t instant, std::int64_t offset, std::string zone) {
  ZonedTime z;
  z.instant = instant;
  z.offset_seconds = offset;
  z.zone = std::move(zone);
  const std::int64_t local = instant + offset;
  std::int64_t days = local / 86400, secs = local % 86400;
  if (secs < 0) secs += 86400, --days;
  const base::CivilDay cd = base::civil_from_days(days);
  z.year = int(cd.year);
  z.month = int(cd.month);
  z.day = int(cd.day);
  z.hour = int(secs / 3600);
  z.minute = int(secs % 3600 / 60);
  z.second = int(secs % 60);
  return z;
}

// JavaScript's Number() of a text: blank is 0, anything else must be a whole
// decimal number.
double js_number(std::string_view text) {
  const std::string t = trim_text(text);
  if (t.empty()) return 0;
  if (t == "Infinity" || t == "+Infinity") return std::numeric_limits<double>::infinity();
  if (t == "-Infinity") return -std::numeric_limits<double>::infinity();
  for (char c : t)
    if (!(is_digit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
      return std::numeric_limits<double>::quiet_NaN();
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return std::numeric_limits<double>::quiet_NaN();
  return v;
}

// The clock fields of a zoned reading, to be written.
base::CivilTime clock_of(const ZonedTime& z) {
  return {{z.year, static_cast<unsigned>(z.month), static_cast<unsigned>(z.day)}, z.hour, z.minute, z.second};
}

}  // namespace

// ---------------------------------------------------------------------------
// Text helpers.

std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;  // a lead byte or ASCII starts a code point
    if ((c & 0xF8) == 0xF0) ++n;  // four-byte sequences are surrogate pairs
  }
  return n;
}

std::string trim_text(std::string_view text) { return std::string(base::trim(text)); }

std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
  if (what.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size()) {
    out.append(text.substr(from, at - from));
    out.append(with);
  }
  out.append(text.substr(from));
  return out;
}

std::vector<std::string> split_all(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + separator.size())
    out.emplace_back(text.substr(from, at - from));
  out.emplace_back(text.substr(from));
  return out;
}

std::string join(const std::vector<std::string>& pieces, std::size_t first, std::string_view separator) {
  std::string out;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (i > first) out += separator;
    out += pieces[i];
  }
  return out;
}

double round_hundredths(double value) { return std::floor(value * 100 + 0.5) / 100; }

// ---------------------------------------------------------------------------
// Line forms.

std::optional<std::string> starts_with_token(std::string_view text, TokenKind kind, std::string_view suffix) {
  static constexpr std::array<std::string_view, 2> kApprox{"ca", "appr"};
  static constexpr std::array<std::string_view, 2> kPause{"pause", "paus"};
  static constexpr std::array<std::string_view, 1> kStart{"start"};
  static constexpr std::array<std::string_view, 2> kStartStop{"start", "stop"};
  std::span<const std::string_view> words = kind == TokenKind::approx  ? std::span<const std::string_view>(kApprox)
                                            : kind == TokenKind::pause ? std::span<const std::string_view>(kPause)
                                            : kind == TokenKind::start ? std::span<const std::string_view>(kStart)
                                                                       : std::span<const std::string_view>(kStartStop);
  const std::string t = trim_text(text);
  for (std::string_view w : words) {
    if (t.starts_with(w) && std::string_view(t).substr(w.size()).starts_with(suffix)) return std::string(w);
  }
  return std::nullopt;
}

bool is_probable_commit_log_line(std::string_view line) {
  const std::string t = trim_text(line);
  return t.starts_with("+ ") || t.starts_with("* ") || t.starts_with("^ ") || t.starts_with("! ");
}

bool is_probable_start_stop_line(std::string_view line) {
  const std::string t = trim_text(line);
  const bool shaped = starts_with_token(t, TokenKind::pause, " ") || starts_with_token(t, TokenKind::start_stop, " ") ||
                      starts_with_token(t, TokenKind::pause, "->") || starts_with_token(t, TokenKind::start_stop, "->");
  return shaped && !t.starts_with("[") && t.find("_start") == std::string::npos &&
         t.find("_pause") == std::string::npos && t.find(" | ") == std::string::npos &&
         !is_probable_commit_log_line(t) && !t.starts_with("#");
}

std::optional<DetectedStamp> detect_timestamp(std::string_view text) {
  const auto& patterns = form_patterns();
  for (std::size_t i = 0; i < kForms.size(); ++i) {
    re2::StringPiece whole;
    if (patterns[i]->Match(text, 0, text.size(), RE2::UNANCHORED, &whole, 1))
      return DetectedStamp{std::string(kForms[i].format), std::string(whole)};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Readings.

Reading TimeLogReader::interpret(std::string_view text_in, std::string_view format_in) {
  std::string text(text_in);
  std::string format(format_in);
  if (text.empty()) {
    last_error_message = "Found no timestamp to parse";
    return {};
  }
  if (utf16_length(text) > 50) {
    last_error_message = "Invalidate strings that are clearly too large to be a timestamp";
    return {};
  }
  if (std::ranges::none_of(text, is_digit)) {
    last_error_message = "Invalidate strings that do not contain numbers, since they can not be a timestamp";
    return {};
  }
  if (utf16_length(text) < 8) {
    text = last_known_date + " " + text;
    if (!format.empty()) format = "Y-m-d " + format;
  }
  text = trim_text(replace_all(replace_all(text, "ca", ""), "appr", ""));
  return read(std::move(text), format);
}

Reading TimeLogReader::read(std::string text, std::string_view format) {
  auto resolved = resolve_zone(alias_zone(last_known_time_zone));
  const ZoneError* zone_error = std::get_if<ZoneError>(&resolved);
  const Zone zone = zone_error ? utc_zone() : std::get<Zone>(resolved);

  std::optional<ZonedTime> reading;
  std::string used_format;
  for (std::size_t row = 0; row < kForms.size() && !reading; ++row) {
    const std::string_view row_format = kForms[row].format;
    if (!format.empty() && row_format != format) continue;
    if (row == 2) text = replace_all(text, "+UTC", "Z");
    const std::optional<Fields> f = read_layout(text, row_format);
    if (!f) continue;
    const bool dated = f->year.has_value();
    if (dated && !day_exists(*f->year, *f->month, *f->day)) continue;
    const int hour = f->hour.value_or(0), minute = f->minute.value_or(0), second = f->second.value_or(0);
    if (f->offset) {
      const std::int64_t local = base::days_from_civil(*f->year, unsigned(*f->month), unsigned(*f->day)) * 86400 +
                                 hour * 3600 + minute * 60 + second;
      reading = local_fields(local - *f->offset, *f->offset, offset_name(*f->offset));
    } else {
      const Zone z = row_format.ends_with("\\Z") ? utc_zone() : zone;
      int y = 0, m = 0, d = 0;
      if (dated) {
        y = *f->year, m = *f->month, d = *f->day;
      } else {
        const std::int64_t now = now_seconds();
        const ZonedTime today = local_fields(now, z.offset_at(now), z.name);
        y = today.year, m = today.month, d = today.day;
      }
      const std::int64_t local =
          base::days_from_civil(y, unsigned(m), unsigned(d)) * 86400 + hour * 3600 + minute * 60 + second;
      const std::int64_t instant = z.instant_of(local);
      reading = local_fields(instant, z.offset_at(instant), z.name);
    }
    used_format = row_format;
  }
  if (zone_error) {
    last_error_message = zone_error->message;
    last_error_class = std::string(kInvalidZoneClass);
    last_used_time_zone = "UTC";
  } else if (reading) {
    last_used_time_zone = reading->zone;
    if (last_used_time_zone.empty()) {
      last_error_message = "Empty last used time zone encountered";
      last_error_class = std::string(kInvalidZoneClass);
    }
  }
  if (!reading) {
    last_error_message = fmt::format(
        "No successful date parsing for '{}'. Maybe the dateRaw string did not exactly match formatToUse ('{}')?", text,
        format);
    return {};
  }
  if (reading->instant > 0 && reading->instant < now_seconds() - kHundredYears) {
    last_error_message = "Timestamp found was more than 100 years old, not reasonably correct";
    return {};
  }
  last_known_date = base::civil_day_text(reading->year, reading->month, reading->day);
  if (names_zone(used_format) && !zone_error) last_known_time_zone = reading->zone;
  return Reading{reading->instant, utc_date(reading->instant - kReportDayShift), reading};
}

LogComment TimeLogReader::check_comment(std::string date_raw, std::string rest) {
  last_error_message.clear();
  last_error_class.clear();
  last_comment_error.clear();
  LogComment out;
  out.date_raw = std::move(date_raw);
  out.line_without_date = std::move(rest);
  static const RE2 run(R"([\d.,]+)");
  re2::StringPiece found;
  if (!run.Match(out.date_raw, 0, out.date_raw.size(), RE2::UNANCHORED, &found, 1)) {
    last_comment_error = "Invalidate lines without any number or comma or period at all";
    return out;
  }
  auto bare = [](std::string_view s) { return replace_all(replace_all(s, ".", ""), ",", ""); };
  if (bare(std::string_view(found.data(), found.size())) == bare(trim_text(out.date_raw)) &&
      trim_text(out.line_without_date).empty()) {
    last_comment_error =
        "Invalidate pure numbers (including those with fractional parts) if there is no comment on the other side - "
        "probably not a real log comment";
    return out;
  }
  out.detected = detect_timestamp(out.date_raw);
  const Reading r = interpret(out.date_raw, out.detected ? std::string_view(out.detected->format) : "");
  out.instant = r.instant;
  out.report_date = r.report_date;
  out.zoned = r.zoned;
  out.is_log_comment = !r.report_date.empty();
  return out;
}

LogComment TimeLogReader::parse_log_comment(std::string_view line) {
  LogComment last;
  for (std::string_view sep : {std::string_view(","), std::string_view(" -"), std::string_view(": ")}) {
    const std::vector<std::string> pieces = split_all(line, sep);
    LogComment c = check_comment(pieces[0], join(pieces, 1, sep));
    if (!c.is_log_comment && pieces.size() >= 3)
      c = check_comment(pieces[0] + std::string(sep) + pieces[1], join(pieces, 2, sep));
    if (c.is_log_comment) return c;
    last = std::move(c);
  }
  return last;
}

// ---------------------------------------------------------------------------
// Forms of instants and durations.

std::string utc_text(std::int64_t instant, bool with_seconds) {
  return base::civil_time_text(clock_of(local_fields(instant, 0, "UTC")),
                               with_seconds ? base::kSpacedLayout : base::kSpacedMinuteLayout);
}

std::string local_text_in_zone(std::int64_t instant, std::string_view zone) {
  auto resolved = resolve_zone(zone);
  const Zone z = std::holds_alternative<Zone>(resolved) ? std::get<Zone>(resolved) : utc_zone();
  return base::civil_time_text(clock_of(local_fields(instant, z.offset_at(instant), z.name)),
                               base::kSpacedMinuteLayout);
}

std::string utc_date(std::int64_t instant) {
  const ZonedTime z = local_fields(instant, 0, "UTC");
  return base::civil_day_text(z.year, z.month, z.day);
}

std::string iso_utc(std::int64_t instant) {
  return base::civil_time_text(clock_of(local_fields(instant, 0, "UTC"))) + ".000Z";
}

std::string seconds_to_duration(double seconds) {
  const double weeks = seconds / 86400 / 7;
  const double days = std::fmod(seconds / 86400, 7);
  const double hours = std::fmod(seconds / 3600, 24);
  const double minutes = std::fmod(seconds / 60, 60);
  std::string out;
  bool started = false;
  auto unit = [&](double value, std::string_view letter) {
    if (!started && value < 1) return;
    started = true;
    out += fmt::format("{}{}", std::int64_t(std::floor(value)), letter);
  };
  unit(weeks, "w");
  unit(days, "d");
  unit(hours, "h");
  out += fmt::format("{}min", std::int64_t(std::floor(minutes)));
  return out;
}

double duration_to_seconds(std::string_view text_in) {
  std::string text(text_in);
  double total = 0;
  auto take = [&](std::string_view letter, double factor) {
    if (text.find(letter) == std::string::npos) return;
    const std::vector<std::string> pieces = split_all(text, letter);
    total += js_number(pieces[0]) * factor;
    text = pieces[1];
  };
  take("w", 604800);
  take("d", 86400);
  take("h", 3600);
  take("m", 60);
  text = replace_all(text, "in", "");
  take("s", 1);
  return total;
}

}  // namespace qm::time_logs
