#include "core-lib/utils/asset_note_names.h"

#include <chrono>
#include <cstdint>

#include <fmt/core.h>

#include "core-lib/utils/log.h"

namespace qm::utils {
namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

constexpr std::string_view kLogTarget = "utils::asset_note_names";

using Seconds = chr::sys_seconds;

bool digits_at(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// An RFC 3339 date-time, to the whole second. `lenient` also takes 't' or a
// blank between date and time, a lower-case 'z', and "UTC" (any case, after an
// optional blank) as the offset.
std::optional<Seconds> parse_rfc3339(std::string_view s, bool lenient) {
  int year, month, day, hour, minute, second;
  if (!digits_at(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits_at(s, 5, 2, month) || s[7] != '-' ||
      !digits_at(s, 8, 2, day))
    return std::nullopt;
  const char sep = s[10];
  if (!(sep == 'T' || (lenient && (sep == 't' || sep == ' ')))) return std::nullopt;
  if (!digits_at(s, 11, 2, hour) || s[13] != ':' || !digits_at(s, 14, 2, minute) || s[16] != ':' ||
      !digits_at(s, 17, 2, second))
    return std::nullopt;
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  const chr::year_month_day date{chr::year(year), chr::month(static_cast<unsigned>(month)),
                                 chr::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  const std::string_view offset = s.substr(pos);
  int offset_minutes = 0;
  if (offset == "Z" || (lenient && (offset == "z" || ascii_iequals(offset, "utc") || ascii_iequals(offset, " utc")))) {
    offset_minutes = 0;
  } else if (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':') {
    int oh, om;
    if (!digits_at(offset, 1, 2, oh) || !digits_at(offset, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offset_minutes = (offset[0] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  return chr::sys_days(date) + chr::hours(hour) + chr::minutes(minute) + chr::seconds(second) -
         chr::minutes(offset_minutes);
}

Seconds now_utc() { return chr::floor<chr::seconds>(chr::system_clock::now()); }

struct CivilTime {
  int year;
  unsigned month, day;
  long hour, minute, second;
};

CivilTime civil(Seconds t) {
  const auto days = chr::floor<chr::days>(t);
  const chr::year_month_day ymd{days};
  const chr::hh_mm_ss hms{t - days};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
          static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
          static_cast<long>(hms.seconds().count())};
}

Seconds capture_time_for_path(std::string_view captured_at) {
  if (auto t = parse_rfc3339(captured_at, true)) return *t;
  log::warn(kLogTarget, "Failed to parse date '{}', using current date", captured_at);
  return now_utc();
}

fs::path dated_note_path(fs::path dir, std::string_view captured_at, std::string_view stem) {
  const CivilTime c = civil(capture_time_for_path(captured_at));
  dir /= fmt::format("{:04}", c.year);
  dir /= fmt::format("{:02}", c.month);
  dir /= fmt::format("{:02}", c.day);
  dir /= fmt::format("{}.md", stem);
  return dir;
}

// The first `n` characters (UTF-8 code points) of `text`.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

std::string asset_note_stem(std::string_view captured_at, std::string_view content_hash) {
  const Seconds t = parse_rfc3339(captured_at, true).value_or(now_utc());
  const CivilTime c = civil(t);
  std::string hash(first_chars(content_hash, 8));
  for (char& ch : hash)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return fmt::format("{:04}{:02}{:02} {:02}{:02}{:02}-{}", c.year, c.month, c.day, c.hour, c.minute, c.second, hash);
}

std::optional<ParsedAssetNoteStem> parse_asset_note_stem(std::string_view stem) {
  if (stem.size() <= 16 || stem[8] != ' ') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (stem[i] < '0' || stem[i] > '9') return std::nullopt;
  const std::size_t dash = stem.find('-');
  if (dash == std::string_view::npos || dash < 15) return std::nullopt;
  std::string_view rest = stem.substr(dash + 1);
  if (rest.empty()) return std::nullopt;
  std::string timestamp = fmt::format("{}-{}-{}T{}:{}:{}Z", stem.substr(0, 4), stem.substr(4, 2), stem.substr(6, 2),
                                      stem.substr(9, 2), stem.substr(11, 2), stem.substr(13, 2));
  if (!parse_rfc3339(timestamp, false)) return std::nullopt;
  return ParsedAssetNoteStem{std::move(timestamp), std::string(rest)};
}

fs::path voice_asset_path(const fs::path& base, std::string_view captured_at, std::string_view stem) {
  return dated_note_path(base / "voice", captured_at, stem);
}

fs::path identity_voice_asset_path(const fs::path& base, std::string_view identity_folder,
                                   std::string_view captured_at, std::string_view stem) {
  return dated_note_path(base / identity_folder / "voice", captured_at, stem);
}

fs::path identity_media_asset_path(const fs::path& base, std::string_view identity_folder,
                                   std::string_view captured_at, std::string_view stem) {
  return dated_note_path(base / identity_folder / "media", captured_at, stem);
}

}  // namespace qm::utils
