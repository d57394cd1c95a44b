#include "core-lib/services/photos/photo_lookup.h"

#include <fmt/core.h>

#include <chrono>
#include <system_error>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/photos/media_folders.h"
#include "core-lib/services/photos/photo_fixture.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qm::photos {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPhotoLookupLog = "quillmoor::services::photo_server";
// The photo library's part of the lookup, which this platform does without.
constexpr std::string_view kWithoutPhotoKitLog = "quillmoor::integrations::photos::without_photokit";
constexpr std::chrono::milliseconds kBusyWait{5000};

// The photo routes ask the index for every picture shown: a read-only
// connection kept open on the thread between calls.
Result<index::ReaderLease> open_index(const fs::path& index_path) {
  return index::lease_read_only(index_path, "photos",
                                [](index::Connection& db) { return db.set_busy_timeout(kBusyWait); });
}

// The path as the file system resolves it: the existing part with its links
// followed, the rest as written.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

bool has_parent_step(const fs::path& path) {
  for (const auto& part : path) {
    if (part == "..") return true;
  }
  return false;
}

}  // namespace

std::vector<fs::path> photo_roots_of(const models::AppConfig& config) {
  std::vector<fs::path> roots;
  if (!base::trim(config.quillmoor_path).empty()) roots.push_back(fs::path(config.quillmoor_path) / "Media");
  for (fs::path& folder : effective_media_folders(config)) roots.push_back(std::move(folder));
  return roots;
}

std::vector<fs::path> photo_roots() {
  auto config = config::load_config();
  if (!config) return {};
  return photo_roots_of(*config);
}

Result<std::optional<fs::path>> resolve_photo_source(index::Connection& db, std::string_view photo_uuid,
                                                     const std::vector<fs::path>& roots) {
  auto stmt = db.prepare_cached(
      "SELECT source_file FROM registry_items WHERE photo_uuid = ?1 AND source_file IS NOT NULL AND source_file != '' "
      "LIMIT 1");
  if (!stmt) return fail(fmt::format("could not read the index: {}", stmt.error().display()));
  if (auto bound = stmt->bind(1, photo_uuid); !bound) {
    return fail(fmt::format("could not read the index: {}", bound.error().display()));
  }
  auto row = stmt->step();
  if (!row) return fail(fmt::format("could not read the index: {}", row.error().display()));
  if (!*row) return std::optional<fs::path>{};
  auto value = stmt->text(0);
  if (!value) return fail(fmt::format("could not read the index: {}", value.error().display()));

  fs::path candidate(std::string(base::trim(*value)));
  if (!roots.empty() && candidate.is_relative()) candidate = roots.front() / candidate;
  const std::string shown = candidate.string();
  if (candidate.is_absolute() && !has_parent_step(candidate)) {
    const fs::path real = resolved(candidate);
    for (const fs::path& root : roots) {
      if (!path_starts_with(real, resolved(root))) continue;
      std::error_code ec;
      if (fs::is_regular_file(real, ec)) return std::optional<fs::path>{real};
      return fail(fmt::format("photo {} was {}, and that file is not there any more", photo_uuid, shown));
    }
  }
  return fail(fmt::format("photo {} is {}, which is not in the Media folder or a photo folder the app reads",
                          photo_uuid, shown));
}

Result<fs::path> lookup_photo_in_index_at(const fs::path& index_path, std::string_view photo_uuid,
                                          const std::vector<fs::path>& roots) {
  auto db = open_index(index_path);
  if (!db) return fail(fmt::format("could not open the index: {}", db.error().display()));
  auto found = resolve_photo_source(*db, photo_uuid, roots);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(fmt::format("Photo not found: no photo {} in the index", photo_uuid));
  return std::move(**found);
}

Result<fs::path> lookup_photo_in_index(std::string_view photo_uuid) {
  return lookup_photo_in_index_at(index::registry_index_db_path(), photo_uuid, photo_roots());
}

std::optional<std::string> fixture_photo_bytes_at(const fs::path& index_path, std::string_view photo_uuid,
                                                  const models::AppConfig& config) {
  std::string note_path;
  std::string identity_id;
  {
    auto db = open_index(index_path);
    if (!db) return std::nullopt;
    auto stmt = (*db)->prepare_cached(
        "SELECT file_path, COALESCE(identity_id, '') FROM registry_items WHERE photo_uuid = ?1 LIMIT 1");
    if (!stmt || !stmt->bind(1, photo_uuid)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto path = stmt->text(0);
    auto id = stmt->text(1);
    if (!path || !id) return std::nullopt;
    note_path = std::move(*path);
    identity_id = std::move(*id);
  }
  if (identity_id.empty()) return std::nullopt;
  const models::Identity* identity = nullptr;
  for (const auto& candidate : config.identities) {
    if (candidate.id == identity_id) {
      identity = &candidate;
      break;
    }
  }
  if (!identity || !identity->demo_dataset_root) return std::nullopt;
  auto note = platform::read_file(note_path);
  if (!note) return std::nullopt;
  auto front = models::parse_asset_frontmatter(*note);
  if (!front || !front->original_filename) return std::nullopt;
  const std::string& name = *front->original_filename;
  // The name comes from a note anyone may edit: only a plain file name is
  // looked for, so it cannot lead out of the library.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;

  const fs::path library = fixture_library_folder(*identity->demo_dataset_root, identity_id);
  std::error_code ec;
  fs::directory_iterator it(library, ec);
  if (ec) return std::nullopt;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path candidate = it->path() / name;
    std::error_code file_ec;
    if (fs::is_regular_file(candidate, file_ec)) {
      auto bytes = platform::read_file(candidate);
      if (!bytes) return std::nullopt;
      return std::move(*bytes);
    }
  }
  log::warn(kPhotoLookupLog, "fixture photo {} ({}) not found under {}", photo_uuid, name, library.string());
  return std::nullopt;
}

std::optional<std::string> fixture_photo_bytes(std::string_view photo_uuid) {
  auto config = config::load_config();
  if (!config) return std::nullopt;
  return fixture_photo_bytes_at(index::registry_index_db_path(), photo_uuid, *config);
}

std::optional<std::string> photo_cloud_identifier_at(const fs::path& index_path, std::string_view photo_uuid) {
  auto db = open_index(index_path);
  if (!db) return std::nullopt;
  auto stmt = (*db)->prepare_cached(
      "SELECT cloud_identifier FROM registry_items WHERE photo_uuid = ?1 AND cloud_identifier IS NOT NULL LIMIT 1");
  if (!stmt || !stmt->bind(1, photo_uuid)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto value = stmt->text(0);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> photo_cloud_identifier(std::string_view photo_uuid) {
  return photo_cloud_identifier_at(index::registry_index_db_path(), photo_uuid);
}

std::optional<std::string> resolve_cloud_id_at(const fs::path& index_path, std::string_view cloud_id,
                                               const std::vector<fs::path>& roots) {
  if (!cloud_id.empty()) {
    if (auto db = open_index(index_path)) {
      auto stmt = (*db)->prepare_cached(
          "SELECT DISTINCT photo_uuid FROM registry_items WHERE cloud_identifier = ?1 AND photo_uuid IS NOT NULL "
          "AND photo_uuid != ''");
      if (stmt && stmt->bind(1, cloud_id)) {
        std::vector<std::string> ids;
        for (auto row = stmt->step(); row && *row; row = stmt->step())
          if (auto id = stmt->text(0)) ids.push_back(std::move(*id));
        for (const std::string& id : ids)
          if (auto found = resolve_photo_source(*db, id, roots); found && *found) return id;
      }
    }
  }
  log::debug(kWithoutPhotoKitLog, "cloud id {} not resolvable: no Photos library on {}", cloud_id, platform::kOsWord);
  return std::nullopt;
}

std::optional<std::string> resolve_cloud_id(std::string_view cloud_id) {
  return resolve_cloud_id_at(index::registry_index_db_path(), cloud_id, photo_roots());
}

}  // namespace qm::photos
