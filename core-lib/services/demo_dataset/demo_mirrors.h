// The three mirrors of the demo dataset under the provisioning's cache root:
// the period-close fixture's files, the demo person's photos and the demo
// person's audio recordings. Each reads its manifest, fetches what is
// missing (download_demo_file: checked size and hash where the manifest
// gives them, LFS pointers refused, never written through a link or outside
// the cache root) and says how many files it fetched; the fixture and photo
// mirrors then remove the cached files their manifest no longer lists.
//
//   auto got = mirror_dataset_files(client, cache_root, kBooksFixture, fixture_manifest_files(text));
//   got->fetched; got->skipped; got->pruned;
//   auto photos = mirror_demo_photos(client, cache_root, kDemoPersonId);   // fetched, or the failure
//
// Blocking; the fixture and photo files are fetched several at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core-lib/services/demo_dataset/dataset_manifest.h"
#include "base/http_client.h"
#include "platform/error.h"

namespace qm::services::demo {

inline constexpr std::string_view kDemoAudioFolder = "fixtures/dezozodirud/audio";

struct MirrorCounts {
  std::uint64_t fetched = 0;
  std::uint64_t skipped = 0;
  std::uint64_t pruned = 0;
  friend bool operator==(const MirrorCounts&, const MirrorCounts&) = default;
};

// Every entry must be a relative dataset path ("<entry>: not a relative path
// inside the dataset" before anything is fetched). A present media file is
// kept, as is a file whose listed size and hash it has; the rest is fetched.
// After a whole mirror, the cached files below `prefix` that no entry names
// are removed.
Result<MirrorCounts> mirror_dataset_files(const base::HttpClient& client, const std::filesystem::path& cache_root,
                                          std::string_view prefix, const std::vector<DatasetFile>& entries);

// "photo manifest: HTTP <status>" when the manifest is not published.
Result<std::uint64_t> mirror_demo_photos(const base::HttpClient& client, const std::filesystem::path& cache_root,
                                         std::string_view slug);
// No published manifest: nothing to do (0). One file at a time; the first
// failure ends it, the files fetched before it stay.
Result<std::uint64_t> mirror_demo_audio(const base::HttpClient& client, const std::filesystem::path& cache_root,
                                        std::string_view slug);

}  // namespace qm::services::demo
