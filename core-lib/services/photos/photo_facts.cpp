#include "core-lib/services/photos/photo_facts.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <fmt/format.h>

#include "core-lib/services/photos/exif_reader.h"
#include "base/civil_days.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/files.h"

namespace qm::photos {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPhotoFactsLog = "quillmoor::services::image_exif";
constexpr std::size_t kXmpWithoutEnd = 0x80000;

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<std::int64_t> to_int(std::string_view text) {
  std::int64_t v = 0;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> coordinate(const std::optional<std::vector<ExifRational>>& parts) {
  if (!parts || parts->size() < 3) return std::nullopt;
  double sum = 0;
  const double scale[3] = {1, 60, 3600};
  for (int i = 0; i < 3; ++i) {
    const ExifRational& r = (*parts)[static_cast<std::size_t>(i)];
    if (r.denominator == 0) return std::nullopt;
    sum += (static_cast<double>(r.numerator) / static_cast<double>(r.denominator)) / scale[i];
  }
  return sum;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(from, at);
    if (next == std::string_view::npos) return out.append(text.substr(at));
    out.append(text.substr(at, next - at)).append(to);
    at = next + from.size();
  }
}

std::string lower(std::string_view text) { return base::unicode_lower(text); }

}  // namespace

std::optional<std::string> exif_date_to_rfc3339(std::string_view date, std::optional<std::string_view> offset,
                                                std::int64_t fallback_offset) {
  date = base::trim(date);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  const std::string text(date);
  // Cameras write the date with colons; some writers use hyphens instead.
  if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 &&
      std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return std::nullopt;
  if (y < 1971 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::int64_t off = fallback_offset;
  if (offset) {
    if (auto parsed = parse_utc_offset(*offset)) off = *parsed;
  }
  if (off <= -86400 || off >= 86400) return std::nullopt;
  // The calendar must hold the day (no 31 February).
  const base::CivilDay back =
      base::civil_from_days(base::days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)));
  if (back.day != static_cast<unsigned>(d) || back.month != static_cast<unsigned>(mo)) return std::nullopt;
  const base::CivilTime clock{{y, back.month, back.day}, h, mi, s};
  return base::civil_time_text(clock) + base::rfc3339_offset(off);
}

std::optional<std::string> read_exif_capture_date(const fs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  auto fields = read_exif(*bytes);
  if (!fields) return std::nullopt;
  if (fields->faulty_entries > 0)
    log::debug(kPhotoFactsLog, "image_exif: {} tolerated error(s) in {}", fields->faulty_entries, path.string());
  const std::int64_t fallback = base::local_offset_at(base::unix_now());
  if (fields->date_time_original) {
    return exif_date_to_rfc3339(*fields->date_time_original, fields->offset_time_original, fallback);
  }
  if (fields->date_time_digitized) {
    return exif_date_to_rfc3339(*fields->date_time_digitized, fields->offset_time_digitized, fallback);
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_utc_offset(std::string_view text) {
  text = base::trim(text);
  if (text.empty()) return std::nullopt;
  const std::int64_t sign = text.front() == '+' ? 1 : text.front() == '-' ? -1 : 0;
  if (sign == 0) return std::nullopt;
  text.remove_prefix(1);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto signed_int = [](std::string_view part) -> std::optional<std::int64_t> {
    if (part.starts_with('-')) {
      auto v = to_int(part.substr(1));
      return v && !part.substr(1).starts_with('+') ? std::optional<std::int64_t>(-*v) : std::nullopt;
    }
    return to_int(part);
  };
  auto hours = signed_int(text.substr(0, colon));
  auto minutes = signed_int(text.substr(colon + 1));
  if (!hours || !minutes) return std::nullopt;
  return sign * (*hours * 3600 + *minutes * 60);
}

std::vector<std::string> xmp_person_names(std::string_view bytes) {
  std::vector<std::string> names;
  if (bytes.size() < 10) return names;
  const std::size_t start = bytes.find("<x:xmpmeta");
  if (start == std::string_view::npos) return names;
  std::size_t end = bytes.find("</x:xmpmeta>", start);
  if (end == std::string_view::npos) end = std::min(bytes.size(), start + kXmpWithoutEnd);
  const std::string packet = base::lossy_utf8(bytes.substr(start, end - start));
  for (std::string_view element : {"mwg-rs:Name", "MPReg:PersonDisplayName"}) {
    for (std::size_t at = packet.find(element); at != std::string::npos;
         at = packet.find(element, at + element.size())) {
      const std::size_t after = at + element.size();
      std::string_view rest = std::string_view(packet).substr(after);
      std::string_view value;
      if (rest.starts_with("=\"")) {
        rest.remove_prefix(2);
        value = rest.substr(0, rest.find('"'));
      } else if (rest.starts_with(">")) {
        rest.remove_prefix(1);
        value = rest.substr(0, rest.find('<'));
      } else {
        continue;
      }
      std::string name(base::trim(value));
      if (name.empty()) continue;
      name = replace_all(replace_all(replace_all(name, "&amp;", "&"), "&apos;", "'"), "&quot;", "\"");
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
  }
  return names;
}

PhotoOrigin photo_origin(const fs::path& path, bool has_camera_make) {
  const std::string raw_name = path.filename().string();
  const std::string name = base::is_valid_utf8(raw_name) ? raw_name : std::string();
  auto whatsapp = [] { return PhotoOrigin{.app = "WhatsApp", .kind = "whatsapp", .received = true}; };
  if (name.size() >= 17 && (name.starts_with("IMG-") || name.starts_with("VID-"))) {
    bool digits = true;
    for (std::size_t i = 4; i < 12; ++i) digits = digits && name[i] >= '0' && name[i] <= '9';
    if (digits && name.compare(12, 3, "-WA") == 0) return whatsapp();
  }
  const std::string lower_path = lower(base::lossy_utf8(path.string()));
  if (lower_path.find("whatsapp") != std::string::npos) return whatsapp();
  const std::string lower_name = lower(name);
  for (std::string_view prefix : {"screenshot", "sk\xc3\xa4rmbild", "n\xc3\xa4ytt\xc3\xb6kuva"})
    if (lower_name.starts_with(prefix))
      return PhotoOrigin{.app = std::nullopt, .kind = "screenshot", .received = false};
  if (lower_path.find("\\screenshots\\") != std::string::npos || lower_path.find("/screenshots/") != std::string::npos)
    return PhotoOrigin{.app = std::nullopt, .kind = "screenshot", .received = false};
  return PhotoOrigin{.app = std::nullopt, .kind = has_camera_make ? "camera" : "unknown", .received = false};
}

std::optional<fs::path> live_photo_video(const fs::path& path) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !base::is_valid_utf8(stem) || !path.has_parent_path()) return std::nullopt;
  for (std::string_view ext : {"MOV", "mov"}) {
    fs::path candidate = path.parent_path() / (stem + "." + std::string(ext));
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool is_live_photo_video(const fs::path& path) {
  if (lower(path.extension().string()) != ".mov") return false;
  const std::string stem = path.stem().string();
  if (!base::is_valid_utf8(stem)) return false;
  for (std::string_view ext : {"HEIC", "heic", "JPG", "jpg", "JPEG", "jpeg"})
    if (is_file(path.parent_path() / (stem + "." + std::string(ext)))) return true;
  return false;
}

bool is_online_only_placeholder(const fs::path&) { return false; }

PhotoFacts collect_photo_facts(const fs::path& path, std::optional<std::string_view> bytes) {
  PhotoFacts facts;
  bool has_make = false;
  std::string owned;
  if (!bytes) {
    if (auto read = platform::read_file(path)) {
      owned = std::move(*read);
      bytes = owned;
    }
  }
  if (bytes) {
    facts.gps.state = GpsFact::State::absent;
    if (auto exif = read_exif(*bytes)) {
      auto lat = coordinate(exif->gps_latitude);
      auto lon = coordinate(exif->gps_longitude);
      if (lat && lon) {
        if (exif->gps_latitude_ref && exif->gps_latitude_ref->find('S') != std::string::npos) *lat = -*lat;
        if (exif->gps_longitude_ref && exif->gps_longitude_ref->find('W') != std::string::npos) *lon = -*lon;
        if (std::isfinite(*lat) && std::isfinite(*lon) && !(*lat == 0.0 && *lon == 0.0))
          facts.gps = GpsFact{.state = GpsFact::State::position, .latitude = *lat, .longitude = *lon};
      }
      if (exif->offset_time_original) facts.utc_offset = parse_utc_offset(*exif->offset_time_original);
      has_make = exif->make.has_value();
    }
    facts.people = xmp_person_names(*bytes);
  }
  facts.live_video = live_photo_video(path);
  facts.origin = photo_origin(path, has_make);
  return facts;
}

void apply_photo_facts(models::AssetFrontmatter& fm, const PhotoFacts& facts) {
  if (!fm.latitude && !fm.no_location) {
    if (facts.gps.state == GpsFact::State::position) {
      fm.latitude = facts.gps.latitude;
      fm.longitude = facts.gps.longitude;
    } else if (facts.gps.state == GpsFact::State::absent) {
      fm.no_location = true;
    }
  }
  if (!fm.utc_offset) fm.utc_offset = facts.utc_offset;
  if (!fm.live_video && facts.live_video) fm.live_video = base::lossy_utf8(facts.live_video->string());
  if (!fm.origin) {
    fm.origin = facts.origin.kind;
    fm.origin_app = facts.origin.app;
    fm.received = facts.origin.received;
  }
  if (!facts.people.empty() && (!fm.people || fm.people->empty())) fm.people = facts.people;
}

}  // namespace qm::photos
