// The demo dataset's manifests and its local cache: what the dataset lists,
// which listed paths are acceptable, whether a cached household copy is
// complete and current, and which cached files the dataset no longer lists.
//
//   auto paths = household_manifest_paths(manifest_text);   // or the outside-line error
//   for (const DatasetFile& f : fixture_manifest_files(manifest_text)) ...   // with size and hash
//   if (household_cache_is_current(cache_dir)) ...
//
// A manifest line is a dataset path, optionally followed by the file's size
// in bytes and its SHA-256 (64 hexadecimal digits), separated by blanks:
//   fixtures/pennyrook/demo-vault/README.md 1834 9f86d0...
// Every function here is pure except household_cache_is_current and
// list_files_relative, which read the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "platform/error.h"

namespace qm::services::demo {

inline constexpr int kDatasetVersion = 1;
inline constexpr std::string_view kDatasetVersionFile = ".dataset-version";
inline constexpr std::string_view kDemoPersonId = "sam-wendell";
inline constexpr std::string_view kHouseholdId = "wendell-osei";

// What a file must be: its exact size and SHA-256 (lower-case hexadecimal).
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;
  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

// One line of a fixture manifest.
struct DatasetFile {
  std::string path;
  std::optional<FileDigest> digest;
  friend bool operator==(const DatasetFile&, const DatasetFile&) = default;
};

// One item of an identity's photo manifest.
struct PhotoManifestEntry {
  std::string file;
  std::string era;
  friend bool operator==(const PhotoManifestEntry&, const PhotoManifestEntry&) = default;
};

// The listed lines in order, each with its size and hash when it gives them.
std::vector<DatasetFile> fixture_manifest_files(std::string_view text);
// The listed paths in order (comments, blank lines and digests left out).
std::vector<std::string> fixture_manifest_lines(std::string_view text);
// The household fixture's listed paths, every one inside the fixture folder;
// "the household's manifest lists no files" or "the household's manifest
// lists <line>, which is outside fixtures/pennyrook/demo-vault".
Result<std::vector<std::string>> household_manifest_paths(std::string_view text);
// As household_manifest_paths, keeping each line's size and hash.
Result<std::vector<DatasetFile>> household_manifest_files(std::string_view text);

std::vector<std::string> audio_manifest_files(std::string_view text);
std::vector<PhotoManifestEntry> photo_manifest_entries(std::string_view text);

// Not empty, no leading "/", no backslash or colon, and no empty, "." or ".."
// segment.
bool is_dataset_relative_path(std::string_view path);

// The household fixture's manifest is cached below `cache_dir` and the
// version marker there names kDatasetVersion. Any file-system error: false.
bool household_cache_is_current(const std::filesystem::path& cache_dir);

// <era>/<file>.jpg
std::string photo_library_file(const PhotoManifestEntry& entry);
// Every file below `folder`, depth first in listing order, with "/" between
// segments; folders themselves are left out. A folder that cannot be listed
// contributes nothing.
std::vector<std::string> list_files_relative(const std::filesystem::path& folder);
// The listed paths the manifest does not name (exact text), sorted.
std::vector<std::string> files_not_in_manifest(const std::vector<std::string>& listed,
                                               const std::vector<std::string>& manifest);
// The listed ".jpg" pictures (lower-case ending) that no entry names, sorted.
std::vector<std::string> retired_photo_files(const std::vector<std::string>& listed,
                                             const std::vector<PhotoManifestEntry>& entries);
// A cached media file is kept; any other file, or none, is fetched again.
bool keep_cached_dataset_file(std::string_view path, bool exists);
// "<folder>/<path below it>": the manifest's name of a file found on disk.
std::string dataset_relative_name(std::string_view folder, std::string_view below);

}  // namespace qm::services::demo

namespace qm::codec {
template <>
inline constexpr auto describe<services::demo::PhotoManifestEntry> = record<services::demo::PhotoManifestEntry>(
    "PhotoManifestEntry", field(&services::demo::PhotoManifestEntry::file, "file"),
    field(&services::demo::PhotoManifestEntry::era, "era"));
template <>
inline constexpr auto describe<services::demo::FileDigest> =
    record<services::demo::FileDigest>("FileDigest", field(&services::demo::FileDigest::size, "size"),
                                       field(&services::demo::FileDigest::sha256, "sha256"));
}  // namespace qm::codec
