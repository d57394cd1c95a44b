#include "base/rfc3339.h"

#include <fmt/core.h>

#include <ctime>

#include "base/civil_days.h"

namespace qm::base {

namespace {

using namespace std::chrono;

// A small scanner over the text; each step fails with the parser's text for
// what it met.
class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  std::string_view rest() const { return text_.substr(pos_); }
  void skip(std::size_t n = 1) { pos_ += n; }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || (peek() >= '\t' && peek() <= '\r'))) ++pos_;
  }

  // Exactly `width` digits.
  Result<int> digits(int width) {
    int value = 0;
    for (int i = 0; i < width; ++i) {
      if (at_end()) return fail(std::string(kDateTooShort));
      if (peek() < '0' || peek() > '9') return fail(std::string(kDateInvalid));
      value = value * 10 + (peek() - '0');
      ++pos_;
    }
    return value;
  }
  Result<void> literal(char c) {
    if (at_end()) return fail(std::string(kDateTooShort));
    if (peek() != c) return fail(std::string(kDateInvalid));
    ++pos_;
    return {};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Civil {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
};

Result<void> read_date(Scan& s, Civil& c) {
  auto y = s.digits(4);
  if (!y) return std::unexpected(y.error());
  if (auto r = s.literal('-'); !r) return r;
  auto m = s.digits(2);
  if (!m) return std::unexpected(m.error());
  if (auto r = s.literal('-'); !r) return r;
  auto d = s.digits(2);
  if (!d) return std::unexpected(d.error());
  c.year = *y;
  c.month = *m;
  c.day = *d;
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31) return fail(std::string(kDateOutOfRange));
  return {};
}

Result<void> read_time(Scan& s, Civil& c) {
  auto h = s.digits(2);
  if (!h) return std::unexpected(h.error());
  if (auto r = s.literal(':'); !r) return r;
  auto m = s.digits(2);
  if (!m) return std::unexpected(m.error());
  if (auto r = s.literal(':'); !r) return r;
  auto sec = s.digits(2);
  if (!sec) return std::unexpected(sec.error());
  c.hour = *h;
  c.minute = *m;
  c.second = *sec;
  if (c.hour > 23 || c.minute > 59 || c.second > 60) return fail(std::string(kDateOutOfRange));
  if (!s.at_end() && s.peek() == '.') {
    s.skip();
    int count = 0;
    std::uint32_t nanos = 0;
    while (!s.at_end() && s.peek() >= '0' && s.peek() <= '9') {
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s.peek() - '0');
      ++count;
      s.skip();
    }
    if (count == 0) return fail(s.at_end() ? std::string(kDateTooShort) : std::string(kDateInvalid));
    for (int i = count; i < 9; ++i) nanos *= 10;
    c.nanos = nanos;
  }
  return {};
}

Result<UtcTime> to_utc(const Civil& c, std::int64_t offset_secs) {
  const year_month_day ymd{year{c.year}, month{static_cast<unsigned>(c.month)}, day{static_cast<unsigned>(c.day)}};
  if (!ymd.ok()) return fail(std::string(kDateImpossible));
  const std::int64_t days = sys_days(ymd).time_since_epoch().count();
  // A leap second (:60) counts as the first second of the next minute.
  const std::int64_t secs = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second - offset_secs;
  return UtcTime{secs, c.nanos};
}

Result<std::int64_t> read_offset(Scan& s, Rfc3339 form) {
  if (s.at_end()) return fail(std::string(kDateTooShort));
  if (form == Rfc3339::relaxed && s.rest().size() >= 3) {
    const std::string_view word = s.rest().substr(0, 3);
    if ((word[0] | 0x20) == 'u' && (word[1] | 0x20) == 't' && (word[2] | 0x20) == 'c') {
      s.skip(3);
      return 0;
    }
  }
  const char sign = s.peek();
  if (sign == 'Z' || sign == 'z') {
    s.skip();
    return 0;
  }
  if (sign != '+' && sign != '-') return fail(std::string(kDateInvalid));
  s.skip();
  auto h = s.digits(2);
  if (!h) return std::unexpected(h.error());
  if (form == Rfc3339::strict || (!s.at_end() && s.peek() == ':')) {
    if (auto r = s.literal(':'); !r) return std::unexpected(r.error());
  }
  auto m = s.digits(2);
  if (!m) return std::unexpected(m.error());
  if (*h > 23 || *m > 59) return fail(std::string(kDateOutOfRange));
  const std::int64_t secs = *h * 3600 + *m * 60;
  return sign == '-' ? -secs : secs;
}

}  // namespace

UtcTime UtcTime::from(system_clock::time_point time) {
  const auto ns = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --secs;
  }
  return UtcTime{secs, static_cast<std::uint32_t>(rest)};
}

system_clock::time_point UtcTime::time_point() const {
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds * 1s + nanos * 1ns));
}

Result<UtcTime> parse_rfc3339(std::string_view text, Rfc3339 form) {
  auto zoned = parse_rfc3339_zoned(text, form);
  if (!zoned) return std::unexpected(std::move(zoned.error()));
  return zoned->utc;
}

Result<ZonedTime> parse_rfc3339_zoned(std::string_view text, Rfc3339 form) {
  Scan s(text);
  Civil c;
  if (auto r = read_date(s, c); !r) return std::unexpected(r.error());
  if (s.at_end()) return fail(std::string(kDateTooShort));
  if (s.peek() != 'T' && s.peek() != 't' && s.peek() != ' ') return fail(std::string(kDateInvalid));
  s.skip();
  if (auto r = read_time(s, c); !r) return std::unexpected(r.error());
  if (form == Rfc3339::relaxed) s.skip_blanks();
  auto offset = read_offset(s, form);
  if (!offset) return std::unexpected(offset.error());
  if (form == Rfc3339::relaxed) s.skip_blanks();
  if (!s.at_end()) return fail(std::string(kDateTooLong));
  auto utc = to_utc(c, *offset);
  if (!utc) return std::unexpected(std::move(utc.error()));
  return ZonedTime{*utc, *offset};
}

Result<UtcTime> parse_naive_utc(std::string_view text) {
  Scan s(text);
  Civil c;
  if (auto r = read_date(s, c); !r) return std::unexpected(r.error());
  if (auto r = s.literal('T'); !r) return std::unexpected(r.error());
  if (auto r = read_time(s, c); !r) return std::unexpected(r.error());
  if (!s.at_end()) return fail(std::string(kDateTooLong));
  return to_utc(c, 0);
}

Result<UtcTime> parse_date_utc(std::string_view text) {
  Scan s(text);
  Civil c;
  if (auto r = read_date(s, c); !r) return std::unexpected(r.error());
  if (!s.at_end()) return fail(std::string(kDateTooLong));
  return to_utc(c, 0);
}

std::string now_utc_text() { return format_rfc3339(UtcTime::from(std::chrono::system_clock::now()), "+00:00"); }

namespace {

// "YYYY-MM-DDThh:mm:ss" of whole seconds in UTC.
std::string utc_date_and_clock(std::int64_t seconds) { return civil_time_text(civil_time_of(seconds)); }

}  // namespace

std::string utc_micros_text(std::chrono::system_clock::time_point time) {
  const UtcTime t = UtcTime::from(time);
  return fmt::format("{}.{:06}Z", utc_date_and_clock(t.seconds), t.nanos / 1000);
}

namespace {

std::string offset_in(std::int64_t offset, std::string_view colon) {
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{}{:02}{}{:02}", offset < 0 ? '-' : '+', magnitude / 3600, colon, magnitude % 3600 / 60);
}

}  // namespace

std::string rfc3339_offset(std::int64_t offset_seconds) { return offset_in(offset_seconds, ":"); }
std::string compact_offset(std::int64_t offset_seconds) { return offset_in(offset_seconds, ""); }

std::string format_rfc3339(UtcTime time, std::string_view zone) {
  std::string out = utc_date_and_clock(time.seconds);
  if (time.nanos % 1'000'000 == 0) {
    if (time.nanos != 0) out += fmt::format(".{:03}", time.nanos / 1'000'000);
  } else if (time.nanos % 1'000 == 0) {
    out += fmt::format(".{:06}", time.nanos / 1'000);
  } else {
    out += fmt::format(".{:09}", time.nanos);
  }
  out += zone;
  return out;
}

namespace {

// The C library's calendar reading of an instant, in UTC or in the
// computer's zone; none where it has none (or time_t cannot hold it).
std::optional<std::tm> calendar_reading(std::int64_t seconds, bool local) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (static_cast<std::int64_t>(t) != seconds) return std::nullopt;
  if ((local ? ::localtime_r(&t, &tm) : ::gmtime_r(&t, &tm)) == nullptr) return std::nullopt;
  return tm;
}

std::string strftime_stamp(std::int64_t seconds, bool local, const char* pattern) {
  const std::optional<std::tm> tm = calendar_reading(seconds, local);
  if (!tm) return {};
  char out[64];
  const std::size_t n = std::strftime(out, sizeof out, pattern, &*tm);
  return std::string(out, n);
}

constexpr bool kLocalZone = true;
constexpr bool kUtcZone = false;

}  // namespace

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  return static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(time));
}

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string utc_seconds_text(std::int64_t seconds) { return format_rfc3339(UtcTime{seconds, 0}); }

std::string now_utc_seconds_text() { return utc_seconds_text(unix_now()); }

std::string local_rfc3339_seconds(std::int64_t seconds) {
  std::string out = strftime_stamp(seconds, kLocalZone, "%Y-%m-%dT%H:%M:%S%z");
  // One character put in by position: GCC 12 warns falsely (-Wstringop-overflow)
  // of the same insert given as a C string.
  if (out.size() > 2) out.insert(out.end() - 2, ':');
  return out;
}

std::string local_day_text(std::int64_t seconds) { return strftime_stamp(seconds, kLocalZone, "%Y-%m-%d"); }
std::string local_minute_text(std::int64_t seconds) { return strftime_stamp(seconds, kLocalZone, "%Y-%m-%d %H:%M"); }
std::string local_clock_text(std::int64_t seconds) { return strftime_stamp(seconds, kLocalZone, "%H:%M:%S"); }
std::string local_hour_minute_text(std::int64_t seconds) { return strftime_stamp(seconds, kLocalZone, "%H:%M"); }
std::string local_month_day_text(std::int64_t seconds) { return strftime_stamp(seconds, kLocalZone, "%m-%d"); }
std::string local_file_stamp(std::int64_t seconds) { return strftime_stamp(seconds, kLocalZone, "%Y%m%d-%H%M%S"); }
std::string utc_file_stamp(std::int64_t seconds) { return strftime_stamp(seconds, kUtcZone, "%Y%m%d-%H%M%S"); }
std::string utc_dashed_stamp(std::int64_t seconds) { return strftime_stamp(seconds, kUtcZone, "%Y-%m-%dT%H-%M-%S"); }
std::string utc_day_folder(std::int64_t seconds) { return strftime_stamp(seconds, kUtcZone, "%Y/%m/%d"); }
std::string local_day_folder(std::int64_t seconds) { return strftime_stamp(seconds, kLocalZone, "%Y/%m/%d"); }

std::string format_local_timestamp(std::int64_t seconds) {
  std::string out = strftime_stamp(seconds, kLocalZone, "%Y-%m-%d %H:%M:%S %z");
  return out.empty() ? std::to_string(seconds) : out;
}

std::int64_t LocalReading::days() const { return days_from_civil(year, month, day); }

namespace {

LocalReading reading_of(const std::tm& tm) {
  return LocalReading{.year = tm.tm_year + std::int64_t{1900},
                      .month = static_cast<unsigned>(tm.tm_mon + 1),
                      .day = static_cast<unsigned>(tm.tm_mday),
                      .hour = tm.tm_hour,
                      .minute = tm.tm_min,
                      .second = tm.tm_sec,
                      .offset_seconds = tm.tm_gmtoff};
}

}  // namespace

std::optional<LocalReading> local_reading(std::int64_t seconds) {
  const std::optional<std::tm> tm = calendar_reading(seconds, kLocalZone);
  if (!tm) return std::nullopt;
  return reading_of(*tm);
}

LocalReading local_reading_or_zero(std::int64_t seconds) {
  return reading_of(calendar_reading(seconds, kLocalZone).value_or(std::tm{}));
}

std::int64_t local_offset_at(std::int64_t seconds) {
  const std::optional<LocalReading> r = local_reading(seconds);
  return r ? r->offset_seconds : 0;
}

}  // namespace qm::base
