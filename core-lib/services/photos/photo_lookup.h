// From a photo's `photo_uuid` to something the photo server can serve, read
// from the vault's registry index and the file system only. Every call opens
// its own read-only connection to the index (never creating the file), with a
// 5-second busy wait, and closes it before returning; nothing is written.
//
//   auto path = lookup_photo_in_index(uuid);   // the file, inside the photo roots
//   // "Photo not found: no photo <uuid> in the index", "could not open the index: …",
//   // "photo <uuid> is <path>, which is not in the Media folder or a photo folder the app reads", …
//
// A photo's file must lie inside a photo root (the vault's Media folder, then
// the media folders in force). The check is made on the file as the file
// system resolves it: a link inside a root that leads out of the roots does
// not carry the root's permission.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::photos {

// The vault's Media folder (when the vault root is not blank) and then the
// media folders in force; empty when the configuration cannot be loaded.
std::vector<std::filesystem::path> photo_roots();
std::vector<std::filesystem::path> photo_roots_of(const models::AppConfig& config);

// The found file, none when the index has no row with a source file for the
// photo, or the failure text.
Result<std::optional<std::filesystem::path>> resolve_photo_source(index::Connection& db, std::string_view photo_uuid,
                                                                  const std::vector<std::filesystem::path>& roots);

// The photo's file, from the index at `index_path` (default: this vault's).
Result<std::filesystem::path> lookup_photo_in_index(std::string_view photo_uuid);
Result<std::filesystem::path> lookup_photo_in_index_at(const std::filesystem::path& index_path,
                                                       std::string_view photo_uuid,
                                                       const std::vector<std::filesystem::path>& roots);

// A demo identity's photo as its generated image, as stored; none on every
// fault (a missing image is logged as a warning).
std::optional<std::string> fixture_photo_bytes(std::string_view photo_uuid);
std::optional<std::string> fixture_photo_bytes_at(const std::filesystem::path& index_path, std::string_view photo_uuid,
                                                  const models::AppConfig& config);

// The stored cloud identifier, unchanged (an empty one too); none on every fault.
std::optional<std::string> photo_cloud_identifier(std::string_view photo_uuid);
std::optional<std::string> photo_cloud_identifier_at(const std::filesystem::path& index_path,
                                                     std::string_view photo_uuid);

// The local photo id of a cloud identifier: a photo of the index with that
// cloud identifier whose file lies in a photo root. None otherwise, with a
// debug line: the photo roots and the index are the whole library here, there
// is no Photos library to ask.
std::optional<std::string> resolve_cloud_id(std::string_view cloud_id);
std::optional<std::string> resolve_cloud_id_at(const std::filesystem::path& index_path, std::string_view cloud_id,
                                               const std::vector<std::filesystem::path>& roots);

}  // namespace qm::photos
