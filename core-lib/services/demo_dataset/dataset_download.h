// Fetching the demo dataset's files into a local cache folder, one file at a
// time or a whole manifest's worth, with nothing half-fetched ever in place.
//
//   base::HttpClient client({.connect_timeout = std::chrono::seconds(30)});
//   auto got = refresh_household_cache(client, household_dataset_cache_dir(base));
//   if (!got) ...;                  // the fetch failed and no complete cache is there
//   got->from_cache;                // the fetch failed; the earlier complete copy serves
//
// Rules every fetch keeps:
// - only https addresses, or plain http to the loopback address
//   (dataset_addresses.h), also after a redirect;
// - a listed path must be a relative dataset path; the file lands below the
//   cache folder and never passes through a symbolic link there;
// - the body goes to "<name>.part" beside the destination and is renamed
//   into place only once it is whole and, when a digest is given, has the
//   listed size and SHA-256; a failed fetch removes its ".part" file;
// - a media file answered with a Git LFS pointer text is refused.
// Blocking: async callers run these on their pool for blocking work.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "core-lib/services/demo_dataset/dataset_manifest.h"
#include "base/http_client.h"
#include "platform/error.h"

namespace qm::services::demo {

inline constexpr std::size_t kDatasetDownloadSlots = 6;
// The longest pause between two pieces of a reply body.
inline constexpr std::chrono::seconds kDatasetPieceWait{120};
// A manifest is a short text; a longer reply is not one.
inline constexpr std::size_t kManifestLimit = 4 * 1024 * 1024;

// The place of a dataset path below `root`, with missing folders made. Fails
// for a path that is not a relative dataset path, and when a folder on the
// way is a symbolic link or not a folder.
Result<std::filesystem::path> dataset_file_place(const std::filesystem::path& root, std::string_view name);

// Fetches one dataset file (media from the media host, the rest from the raw
// host) and puts it at `destination`. Failures: the client's error; "<name>:
// HTTP <status>"; "<name>: got an LFS pointer, not the file — wrong host";
// "<name>: got <n> bytes, the manifest lists <m>"; "<name>: its SHA-256 is
// <x>, the manifest lists <y>"; the file system's error.
Result<void> download_demo_file(const base::HttpClient& client, std::string_view name,
                                const std::filesystem::path& destination,
                                const std::optional<FileDigest>& expected = std::nullopt);

// GETs a manifest's text from its address (at most kManifestLimit bytes).
Result<std::string> fetch_manifest_text(const base::HttpClient& client, const std::string& url);

// A manifest's reply whatever its status: the status, and the text when it
// is 2xx (empty otherwise). Fails only when no whole reply arrives.
struct ManifestReply {
  int status = 0;
  std::string text;
};
Result<ManifestReply> fetch_manifest_reply(const base::HttpClient& client, const std::string& url);

struct FetchSummary {
  std::size_t downloaded = 0;  // files fetched now
  std::size_t kept = 0;        // cached files kept: they had the listed size and hash, or are media of a bare path
  friend bool operator==(const FetchSummary&, const FetchSummary&) = default;
};

// Fetches every listed file below `root`, up to six at a time. A cached file
// with the listed size and SHA-256 is kept; of a bare path, a cached media
// file is kept and any other file fetched again. The first failure ends the
// fetch (files already in place stay).
Result<FetchSummary> fetch_dataset_files(const base::HttpClient& client, const std::filesystem::path& root,
                                         const std::vector<DatasetFile>& files);

struct HouseholdFetch {
  bool from_cache = false;  // the fetch failed; the complete earlier copy is used
  FetchSummary files;
  std::size_t removed = 0;  // cached files the manifest no longer lists
  friend bool operator==(const HouseholdFetch&, const HouseholdFetch&) = default;
};

// Brings the household fixture's cache up to date: fetches the manifest and
// its files, removes cached fixture files it no longer lists, stores the
// manifest and last the version marker. When any of that fails and the cache
// is complete and current, the cache serves as it is; otherwise the failure.
Result<HouseholdFetch> refresh_household_cache(const base::HttpClient& client, const std::filesystem::path& cache_dir);

}  // namespace qm::services::demo

namespace qm::codec {
template <>
inline constexpr auto describe<services::demo::FetchSummary> =
    record<services::demo::FetchSummary>("FetchSummary", field(&services::demo::FetchSummary::downloaded, "downloaded"),
                                         field(&services::demo::FetchSummary::kept, "kept"));
}  // namespace qm::codec
