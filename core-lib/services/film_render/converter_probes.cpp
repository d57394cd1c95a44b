#include "core-lib/services/film_render/converter_probes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>

#include "core-lib/services/film_render/film_files.h"
#include "base/text.h"
#include "decisions/text_rules.h"
#include "platform/child_process.h"

namespace qm::film {

namespace fs = std::filesystem;

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(60);

Result<platform::CapturedRun> run_probe(const fs::path& converter, std::vector<std::string> args) {
  platform::SpawnOptions o;
  o.program = converter;
  o.args = std::move(args);
  o.in = platform::Stdio::null;
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(o, kProbeLimit);
  if (!ran) return fail(fmt::format("could not run ffmpeg ({}): {}", path_text(converter), ran.error().message()));
  return ran;
}

std::optional<double> decimal(std::string_view s) {
  s = base::trim(s);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The converter's words are read by hand, in one pass over each line: a
// regular expression's backtracking costs stack in the length of a line,
// and a converter may print a line of any length.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
std::size_t digits_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  return at;
}

// "1920x1080": the line's first size, two to five digits each side of an
// "x", standing as a word of its own.
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(std::string_view line) {
  const auto number = [](std::string_view digits) {
    std::uint32_t v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return v;
  };
  for (std::size_t i = 0; i < line.size();) {
    if (!is_digit(line[i])) {
      ++i;
      continue;
    }
    const std::size_t end = digits_end(line, i);
    const bool starts_word = i == 0 || !is_word(line[i - 1]);
    if (starts_word && end - i >= 2 && end - i <= 5 && end < line.size() && line[end] == 'x') {
      const std::size_t high_end = digits_end(line, end + 1);
      const std::size_t high = high_end - end - 1;
      if (high >= 2 && high <= 5 && (high_end == line.size() || !is_word(line[high_end])))
        return std::pair{number(line.substr(i, end - i)), number(line.substr(end + 1, high))};
    }
    i = end;
  }
  return std::nullopt;
}

// "rotation of -90.00 degrees": the first such angle of the line.
std::optional<double> rotation_of(std::string_view line) {
  constexpr std::string_view kLead = "rotation of ";
  for (std::size_t at = line.find(kLead); at != std::string_view::npos; at = line.find(kLead, at + 1)) {
    const std::size_t start = at + kLead.size();
    std::size_t i = start < line.size() && line[start] == '-' ? start + 1 : start;
    const std::size_t whole = digits_end(line, i);
    if (whole == i) continue;
    i = whole;
    if (i + 1 < line.size() && line[i] == '.' && is_digit(line[i + 1])) i = digits_end(line, i + 1);
    if (line.substr(i, 8) != " degrees") continue;
    double angle = 0;
    const auto [end, ec] = std::from_chars(line.data() + start, line.data() + i, angle);
    if (ec == std::errc() && end == line.data() + i) return angle;
  }
  return std::nullopt;
}

}  // namespace

bool holds_name(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

std::vector<std::string> converter_items_from_listing(std::string_view listing) {
  std::vector<std::string> names;
  for (std::string_view line : decisions::split_lines(listing)) {
    std::size_t words = 0;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_blank(line[i])) ++i;
      if (i >= line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && !is_blank(line[i])) ++i;
      if (++words == 2) {
        names.emplace_back(line.substr(start, i - start));
        break;
      }
    }
  }
  return names;
}

Result<std::vector<std::string>> list_converter_items(const fs::path& converter, std::string_view flag) {
  auto ran = run_probe(converter, {"-hide_banner", std::string(flag)});
  if (!ran) return fail(ran.error());
  return converter_items_from_listing(base::lossy_utf8(ran->out));
}

bool version_reads_file_options(std::string_view version_text) {
  // "ffmpeg version 5.1.9", "ffmpeg version n7.1": the major number; a
  // version read otherwise ("N-112233-gabc", a build from the source) is new.
  constexpr std::string_view kLead = "ffmpeg version ";
  for (std::size_t at = version_text.find(kLead); at != std::string_view::npos; at = version_text.find(kLead, at + 1)) {
    std::size_t start = at + kLead.size();
    if (start < version_text.size() && version_text[start] == 'n') ++start;
    const std::size_t end = digits_end(version_text, start);
    if (end == start || end >= version_text.size() || version_text[end] != '.') continue;
    std::uint64_t major = 0;
    const auto [stop, ec] = std::from_chars(version_text.data() + start, version_text.data() + end, major);
    return ec != std::errc() || major >= 7;  // beyond any counter: new
  }
  return true;
}

namespace {

// What a converter program tells of itself changes only when the program
// does: the answer is kept per program file, its size and its time.
struct CapsKey {
  fs::path program;
  std::uintmax_t size = 0;
  fs::file_time_type changed;
  friend bool operator==(const CapsKey&, const CapsKey&) = default;
};

std::optional<CapsKey> caps_key(const fs::path& converter) {
  std::error_code ec;
  const fs::path program = fs::canonical(converter, ec);
  if (ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(program, ec);
  if (ec) return std::nullopt;
  const fs::file_time_type changed = fs::last_write_time(program, ec);
  if (ec) return std::nullopt;
  return CapsKey{program, size, changed};
}

std::mutex g_caps_mutex;
std::vector<std::pair<CapsKey, ConverterCaps>> g_caps;

Result<ConverterCaps> ask_converter(const fs::path& converter) {
  // The three listings are independent runs: started together, the wait
  // is that of the slowest rather than of all three.
  auto encoders = std::async(std::launch::async, [&] { return list_converter_items(converter, "-encoders"); });
  auto filters = std::async(std::launch::async, [&] { return list_converter_items(converter, "-filters"); });
  auto version = std::async(std::launch::async, [&] { return run_probe(converter, {"-hide_banner", "-version"}); });
  auto encoder_list = encoders.get();
  auto filter_list = filters.get();
  auto version_run = version.get();
  if (!encoder_list) return fail(encoder_list.error());
  if (!filter_list) return fail(filter_list.error());
  ConverterCaps caps;
  caps.encoders = std::move(*encoder_list);
  caps.filters = std::move(*filter_list);
  if (version_run) caps.file_options = version_reads_file_options(base::lossy_utf8(version_run->out));
  return caps;
}

}  // namespace

Result<ConverterCaps> probe_converter(const fs::path& converter) {
  const std::optional<CapsKey> key = caps_key(converter);
  if (key) {
    std::lock_guard lock(g_caps_mutex);
    for (const auto& [known, caps] : g_caps)
      if (known == *key) return caps;
  }
  auto caps = ask_converter(converter);
  if (!caps || !key) return caps;
  // A converter that lists no filter could not say what it has; it is asked
  // again next time.
  if (caps->filters.empty()) return caps;
  std::lock_guard lock(g_caps_mutex);
  std::erase_if(g_caps, [&](const auto& entry) { return entry.first.program == key->program; });
  g_caps.emplace_back(*key, *caps);
  return caps;
}

MediaProbe media_probe_from_text(std::string_view stderr_text) {
  MediaProbe probe;
  std::uint64_t best_area = 0;
  bool picture_seen = false;
  for (std::string_view raw : decisions::split_lines(stderr_text)) {
    const std::string_view line = base::trim(raw);
    if (line.starts_with("Duration:")) {
      std::string_view rest = base::trim(line.substr(9));
      rest = rest.substr(0, rest.find(','));
      probe.duration.reset();
      std::vector<std::string_view> parts;
      for (std::size_t at = 0;;) {
        const auto colon = rest.find(':', at);
        parts.push_back(rest.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
        if (colon == std::string_view::npos) break;
        at = colon + 1;
      }
      if (parts.size() == 3) {
        auto h = decimal(parts[0]), m = decimal(parts[1]), s = decimal(parts[2]);
        if (h && m && s) probe.duration = *h * 3600 + *m * 60 + *s;
      }
    }
    if (line.find("Audio:") != std::string_view::npos) probe.has_audio = true;
    const bool picture =
        line.find("Video:") != std::string_view::npos || line.find("Tile Grid:") != std::string_view::npos;
    if (picture) {
      picture_seen = true;
      if (const auto size = picture_size(line)) {
        const auto [w, h] = *size;
        const std::uint64_t area = std::uint64_t{w} * h;
        if (area > best_area) {
          best_area = area;
          probe.width = w;
          probe.height = h;
          probe.picture_line = std::string(line);
        }
      }
    }
    if (picture_seen && probe.rotation == 0) {
      if (const auto angle = rotation_of(line)) {
        const double r = std::round(*angle);
        probe.rotation = static_cast<std::int32_t>(std::clamp(r, double(std::numeric_limits<std::int32_t>::min()),
                                                              double(std::numeric_limits<std::int32_t>::max())));
      }
    }
  }
  return probe;
}

Result<MediaProbe> probe_media(const fs::path& converter, const fs::path& file) {
  auto ran = run_probe(converter, {"-hide_banner", "-noautorotate", "-i", file.string()});
  if (!ran) return fail(ran.error());
  return media_probe_from_text(base::lossy_utf8(ran->err));
}

}  // namespace qm::film
