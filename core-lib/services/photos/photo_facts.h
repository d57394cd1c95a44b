// What a photo file itself tells: its capture date, UTC offset, GPS position,
// the people named in its XMP packet, its Live Photo companion video and where
// it came from (WhatsApp, a screenshot, a camera). Plain functions without
// state; none fails: a fault yields an answer that says nothing is known.
//
//   PhotoFacts facts = collect_photo_facts(photo);     // reads the file once
//   apply_photo_facts(frontmatter, facts);             // fills only unset keys
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/asset_frontmatter.h"

namespace qm::photos {

struct GpsFact {
  enum class State { not_read, absent, position } state = State::not_read;
  double latitude = 0;
  double longitude = 0;
};

struct PhotoOrigin {
  std::optional<std::string> app;  // "WhatsApp"
  std::string kind = "unknown";    // "whatsapp", "screenshot", "camera", "unknown"
  bool received = false;
};

struct PhotoFacts {
  std::optional<std::int64_t> utc_offset;
  GpsFact gps;
  std::vector<std::string> people;
  std::optional<std::filesystem::path> live_video;
  PhotoOrigin origin;
};

// The capture date and time as RFC 3339 with whole seconds and a numeric
// offset: DateTimeOriginal with OffsetTimeOriginal, else DateTimeDigitized
// with OffsetTimeDigitized; without an offset field, the machine's current
// offset. None without a date, for a year before 1971, or an unreadable file.
std::optional<std::string> read_exif_capture_date(const std::filesystem::path& path);

// "YYYY:MM:DD HH:MM:SS" (or "YYYY-MM-DD HH:MM:SS") with an optional "+HH:MM"
// offset text, else the
// fallback offset (seconds east of UTC).
std::optional<std::string> exif_date_to_rfc3339(std::string_view date, std::optional<std::string_view> offset,
                                                std::int64_t fallback_offset);

// `bytes`: the file's whole content when the caller has read it already.
PhotoFacts collect_photo_facts(const std::filesystem::path& path, std::optional<std::string_view> bytes = std::nullopt);

void apply_photo_facts(models::AssetFrontmatter& frontmatter, const PhotoFacts& facts);

// A ".mov" beside an image of the same stem (HEIC, heic, JPG, jpg, JPEG, jpeg).
bool is_live_photo_video(const std::filesystem::path& path);
// A cloud-sync placeholder whose content is not on the disk. This platform's
// file systems have no such attribute: always false.
bool is_online_only_placeholder(const std::filesystem::path& path);

std::vector<std::string> xmp_person_names(std::string_view bytes);
PhotoOrigin photo_origin(const std::filesystem::path& path, bool has_camera_make);
std::optional<std::filesystem::path> live_photo_video(const std::filesystem::path& path);
std::optional<std::int64_t> parse_utc_offset(std::string_view text);

}  // namespace qm::photos
