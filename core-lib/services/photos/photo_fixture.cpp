#include "core-lib/services/photos/photo_fixture.h"

#include <fmt/core.h>

#include "codec/yaml_codec.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace qm::photos {
namespace fs = std::filesystem;

namespace {

// A manifest names its images by base name and era folder; a name that could
// step out of the library (a separator, "." or "..") is no entry of it.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::vector<models::ManifestEntry>> load_photo_fixture_manifest(const fs::path& root, std::string_view id) {
  const fs::path path = root / "generate" / "photos" / "manifests" / (std::string(id) + ".yaml");
  auto text = platform::read_file(path);
  if (!text) return fail(std::move(text.error()).context(fmt::format("read fixture manifest {}", path.string())));
  auto entries = codec::read_from_yaml<std::vector<models::ManifestEntry>>(*text);
  if (!entries)
    return fail(std::move(entries.error()).context(fmt::format("parse fixture manifest {}", path.string())));
  return std::move(*entries);
}

std::string fixture_photo_uuid(const models::ManifestEntry& entry) {
  return platform::sha256_hex(entry.file).substr(0, 32);
}

std::optional<models::ManifestEntry> find_fixture_entry(const std::vector<models::ManifestEntry>& entries,
                                                        std::string_view photo_uuid) {
  for (const auto& entry : entries) {
    if (fixture_photo_uuid(entry) == photo_uuid) return entry;
  }
  return std::nullopt;
}

fs::path fixture_library_folder(const fs::path& root, std::string_view id) {
  return root / "generate" / "photos" / "library" / std::string(id);
}

fs::path fixture_image_path(const fs::path& root, std::string_view id, const models::ManifestEntry& entry) {
  return fixture_library_folder(root, id) / entry.era / (entry.file + ".jpg");
}

Result<fs::path> fixture_photo_path(const fs::path& root, std::string_view id, std::string_view photo_uuid) {
  auto entries = load_photo_fixture_manifest(root, id);
  if (!entries) return fail(std::move(entries.error()));
  auto entry = find_fixture_entry(*entries, photo_uuid);
  if (!entry || !is_plain_name(entry->era) || !is_plain_name(entry->file + ".jpg")) {
    return fail(fmt::format("no fixture entry for photo_uuid {}", photo_uuid));
  }
  return fixture_image_path(root, id, *entry);
}

Result<std::string> read_fixture_photo(const fs::path& root, std::string_view id, std::string_view photo_uuid) {
  auto path = fixture_photo_path(root, id, photo_uuid);
  if (!path) return fail(std::move(path.error()));
  auto bytes = platform::read_file(*path);
  if (!bytes) return fail(std::move(bytes.error()).context(fmt::format("read fixture image {}", path->string())));
  return std::move(*bytes);
}

}  // namespace qm::photos
