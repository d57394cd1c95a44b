#include "core-lib/services/demo_dataset/demo_mirrors.h"

#include <fmt/core.h>

#include <algorithm>
#include <unordered_set>

#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "core-lib/services/demo_dataset/dataset_download.h"
#include "base/atomic_write.h"

namespace qm::services::demo {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> not_inside(std::string_view path) {
  return fail(fmt::format("{}: not a relative path inside the dataset", path));
}

// One entry per path: two jobs never write one file at the same time.
std::vector<DatasetFile> each_path_once(const std::vector<DatasetFile>& entries) {
  std::unordered_set<std::string> seen;
  std::vector<DatasetFile> out;
  for (const DatasetFile& f : entries) {
    if (seen.insert(f.path).second) out.push_back(f);
  }
  return out;
}

// Removes the files below `folder` that `names` (relative to it) leaves out;
// the number removed. A link found there goes, never what it names.
std::uint64_t prune_below(const fs::path& folder, const std::vector<std::string>& names) {
  std::uint64_t removed = 0;
  for (const std::string& stale : files_not_in_manifest(list_files_relative(folder), names)) {
    std::error_code ec;
    if (fs::remove(folder / stale, ec)) ++removed;
  }
  return removed;
}

// Keeps a copy of a manifest's text at its dataset path under the cache root.
Result<void> store_manifest_copy(const fs::path& cache_root, std::string_view path, std::string_view text) {
  auto place = dataset_file_place(cache_root, path);
  if (!place) return std::unexpected(place.error());
  return base::write_file_atomically(*place, text);
}

}  // namespace

Result<MirrorCounts> mirror_dataset_files(const base::HttpClient& client, const fs::path& cache_root,
                                          std::string_view prefix, const std::vector<DatasetFile>& entries) {
  if (entries.empty()) return MirrorCounts{};
  for (const DatasetFile& f : entries) {
    if (!is_dataset_relative_path(f.path)) return not_inside(f.path);
  }
  auto fetched = fetch_dataset_files(client, cache_root, each_path_once(entries));
  if (!fetched) return std::unexpected(fetched.error());
  MirrorCounts counts{fetched->downloaded, fetched->kept, 0};
  const std::string below = std::string(prefix) + "/";
  std::vector<std::string> names;
  for (const DatasetFile& f : entries) {
    if (f.path.starts_with(below)) names.push_back(f.path.substr(below.size()));
  }
  counts.pruned = prune_below(cache_root / std::string(prefix), names);
  return counts;
}

Result<std::uint64_t> mirror_demo_photos(const base::HttpClient& client, const fs::path& cache_root,
                                         std::string_view slug) {
  auto reply = fetch_manifest_reply(client, photo_manifest_url(slug));
  if (!reply) return std::unexpected(reply.error());
  if (reply->status < 200 || reply->status > 299) return fail(fmt::format("photo manifest: HTTP {}", reply->status));
  const std::vector<PhotoManifestEntry> entries = photo_manifest_entries(reply->text);
  if (entries.empty()) return 0;
  const std::string library = fmt::format("generate/photos/library/{}", slug);
  std::vector<DatasetFile> files;
  std::vector<std::string> names;
  for (const PhotoManifestEntry& e : entries) {
    std::string name = photo_library_file(e);
    std::string path = library + "/" + name;
    // The era and the file name come from the manifest: neither may lead out
    // of the library folder.
    if (!is_dataset_relative_path(path)) return not_inside(path);
    files.push_back({std::move(path), std::nullopt});
    names.push_back(std::move(name));
  }
  if (auto stored =
          store_manifest_copy(cache_root, fmt::format("generate/photos/manifests/{}.yaml", slug), reply->text);
      !stored)
    return std::unexpected(stored.error());
  auto fetched = fetch_dataset_files(client, cache_root, each_path_once(files));
  if (!fetched) return std::unexpected(fetched.error());
  prune_below(cache_root / library, names);
  return fetched->downloaded;
}

Result<std::uint64_t> mirror_demo_audio(const base::HttpClient& client, const fs::path& cache_root,
                                        std::string_view slug) {
  auto reply = fetch_manifest_reply(client, audio_manifest_url(slug));
  if (!reply) return std::unexpected(reply.error());
  if (reply->status < 200 || reply->status > 299) return 0;
  const std::vector<std::string> names = audio_manifest_files(reply->text);
  if (names.empty()) return 0;
  if (auto stored = store_manifest_copy(cache_root, fmt::format("generate/audio/manifests/{}.yaml", slug), reply->text);
      !stored)
    return std::unexpected(stored.error());
  std::uint64_t fetched = 0;
  for (const std::string& name : names) {
    const std::string path = fmt::format("{}/{}.m4a", kDemoAudioFolder, name);
    if (!is_dataset_relative_path(path)) return not_inside(path);
    auto place = dataset_file_place(cache_root, path);
    if (!place) return std::unexpected(place.error());
    std::error_code ec;
    if (fs::exists(fs::symlink_status(*place, ec))) continue;
    if (auto got = download_demo_file(client, path, *place); !got) return std::unexpected(got.error());
    ++fetched;
  }
  return fetched;
}

}  // namespace qm::services::demo
