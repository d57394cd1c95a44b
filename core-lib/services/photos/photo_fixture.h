// The generated photo library of a demo identity, which stands in for a photo
// library on this platform: a manifest of synthetic photos under
// <root>/generate/photos/manifests/<id>.yaml and their images under
// <root>/generate/photos/library/<id>/<era>/<file>.jpg.
//
//   auto bytes = read_fixture_photo(root, "demo-ada", photo_uuid);
//   // "no fixture entry for photo_uuid …", "read fixture manifest …", "read fixture image …"
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/photo_records.h"
#include "platform/error.h"

namespace qm::photos {

// The entries in file order; "read fixture manifest <path>" or "parse fixture
// manifest <path>", each with its cause.
Result<std::vector<models::ManifestEntry>> load_photo_fixture_manifest(const std::filesystem::path& root,
                                                                       std::string_view id);

// The first 32 characters of the lower-case hex SHA-256 of the entry's `file`.
std::string fixture_photo_uuid(const models::ManifestEntry& entry);

// The first entry whose id equals `photo_uuid` byte for byte.
std::optional<models::ManifestEntry> find_fixture_entry(const std::vector<models::ManifestEntry>& entries,
                                                        std::string_view photo_uuid);

// <root>/generate/photos/library/<id>/<era>/<file>.jpg, not checked.
std::filesystem::path fixture_image_path(const std::filesystem::path& root, std::string_view id,
                                         const models::ManifestEntry& entry);

// The folder of an identity's generated images.
std::filesystem::path fixture_library_folder(const std::filesystem::path& root, std::string_view id);

Result<std::filesystem::path> fixture_photo_path(const std::filesystem::path& root, std::string_view id,
                                                 std::string_view photo_uuid);
Result<std::string> read_fixture_photo(const std::filesystem::path& root, std::string_view id,
                                       std::string_view photo_uuid);

}  // namespace qm::photos
