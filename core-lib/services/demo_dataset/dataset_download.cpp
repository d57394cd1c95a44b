#include "core-lib/services/demo_dataset/dataset_download.h"

#include <fmt/core.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace qm::services::demo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDatasetDownloadLog = "quillmoor::services::demo_dataset";

// The first 40 bytes of every Git LFS pointer file.
constexpr std::string_view kLfsPointerStart = "version https://git-lfs.github.com/spec/";
static_assert(kLfsPointerStart.size() == 40);

// Without a digest a body still has a limit: no dataset file comes near it.
constexpr std::uint64_t kUndigestedLimit = 256ull * 1024 * 1024;

Error fs_error(const std::error_code& ec) { return Error::from_errno(ec.value()); }

// GETs `url` and reads the whole body, refusing more than `limit` bytes. A
// status outside 2xx fails, unless `status` is given: it then receives the
// status and the body is left unread (empty).
Result<std::string> fetch_body(const base::HttpClient& client, std::string_view name, const std::string& url,
                               std::uint64_t limit, std::string_view too_long, int* status = nullptr) {
  if (auto allowed = check_dataset_url(url); !allowed) return std::unexpected(allowed.error());
  auto reply = client.send(base::HttpRequest::get(url));
  if (!reply) return std::unexpected(reply.error());
  // A redirect may not carry the body over an open connection either.
  if (auto allowed = check_dataset_url(reply->url()); !allowed) return std::unexpected(allowed.error());
  if (status) *status = reply->status();
  if (reply->status() < 200 || reply->status() > 299) {
    if (status) return std::string();
    return fail(fmt::format("{}: HTTP {}", name, reply->status()));
  }
  if (auto declared = reply->content_length(); declared && *declared > limit)
    return fail(fmt::format("{}: got {} bytes, {}", name, *declared, too_long));
  std::string body;
  while (true) {
    auto piece = reply->next_piece(kDatasetPieceWait);
    if (!piece) return std::unexpected(piece.error());
    if (piece->kind == base::BodyPiece::Kind::end) break;
    if (piece->kind == base::BodyPiece::Kind::waited)
      return fail(fmt::format("{}: nothing arrived for {} seconds", name, kDatasetPieceWait.count()));
    if (body.size() + piece->data.size() > limit)
      return fail(fmt::format("{}: got more than {} bytes, {}", name, limit, too_long));
    body.append(piece->data);
  }
  if (reply->ended_early()) return fail(fmt::format("{}: the connection closed before the whole file arrived", name));
  if (auto declared = reply->content_length(); declared && *declared != body.size())
    return fail(fmt::format("{}: got {} of {} bytes", name, body.size(), *declared));
  return body;
}

bool cached_copy_matches(const fs::path& place, const FileDigest& digest) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(place, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const std::uintmax_t size = fs::file_size(place, ec);
  if (ec || size != digest.size) return false;
  auto hash = platform::sha256_file_hex(place);
  return hash && *hash == digest.sha256;
}

}  // namespace

Result<fs::path> dataset_file_place(const fs::path& root, std::string_view name) {
  if (!is_dataset_relative_path(name))
    return fail(fmt::format("the dataset lists {}, which is not a relative path inside the dataset", name));
  fs::path place = root;
  std::error_code ec;
  if (!fs::exists(root, ec)) {
    if (fs::create_directories(root, ec); ec) return fail(fs_error(ec));
  }
  std::string_view rest = name;
  while (true) {
    const std::size_t slash = rest.find('/');
    place /= std::string(rest.substr(0, slash));
    if (slash == std::string_view::npos) return place;
    rest.remove_prefix(slash + 1);
    const fs::file_status status = fs::symlink_status(place, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(fs_error(ec));
    if (fs::is_symlink(status))
      return fail(fmt::format("{}: {} is a link; dataset files are never written through one", name, place.string()));
    if (!fs::exists(status)) {
      if (fs::create_directory(place, ec); ec) return fail(fs_error(ec));
    } else if (!fs::is_directory(status)) {
      return fail(fmt::format("{}: {} is not a folder", name, place.string()));
    }
  }
}

Result<void> download_demo_file(const base::HttpClient& client, std::string_view name, const fs::path& destination,
                                const std::optional<FileDigest>& expected) {
  const std::uint64_t limit = expected ? expected->size : kUndigestedLimit;
  auto body = fetch_body(client, name, dataset_file_url(name), limit,
                         expected ? fmt::format("the manifest lists {}", expected->size) : std::string("too many"));
  if (!body) return std::unexpected(body.error());
  if (is_dataset_media_file(name) && body->size() >= kLfsPointerStart.size() &&
      std::string_view(*body).substr(0, kLfsPointerStart.size()) == kLfsPointerStart)
    return fail(fmt::format("{}: got an LFS pointer, not the file \u2014 wrong host", name));
  if (expected) {
    if (body->size() != expected->size)
      return fail(fmt::format("{}: got {} bytes, the manifest lists {}", name, body->size(), expected->size));
    const std::string hash = platform::sha256_hex(*body);
    if (hash != expected->sha256)
      return fail(fmt::format("{}: its SHA-256 is {}, the manifest lists {}", name, hash, expected->sha256));
  }
  std::error_code ec;
  if (destination.has_parent_path()) {
    if (fs::create_directories(destination.parent_path(), ec); ec) return fail(fs_error(ec));
  }
  const fs::path part = destination.parent_path() / (destination.filename().string() + ".part");
  // A stale ".part" (or anything planted under its name) goes first: the new
  // one is always a fresh file, never written through a link.
  fs::remove(part, ec);
  if (auto written = platform::write_new_file_synced(part, *body); !written) {
    fs::remove(part, ec);
    return written;
  }
  if (auto moved = platform::rename_path(part, destination); !moved) {
    fs::remove(part, ec);
    return moved;
  }
  return {};
}

Result<std::string> fetch_manifest_text(const base::HttpClient& client, const std::string& url) {
  return fetch_body(client, url, url, kManifestLimit, "too long for a manifest");
}

Result<ManifestReply> fetch_manifest_reply(const base::HttpClient& client, const std::string& url) {
  ManifestReply out;
  auto text = fetch_body(client, url, url, kManifestLimit, "too long for a manifest", &out.status);
  if (!text) return std::unexpected(text.error());
  out.text = std::move(*text);
  return out;
}

Result<FetchSummary> fetch_dataset_files(const base::HttpClient& client, const fs::path& root,
                                         const std::vector<DatasetFile>& files) {
  // Everything is checked before the first request: a bad line fetches nothing.
  std::vector<fs::path> places;
  for (const DatasetFile& f : files) {
    auto place = dataset_file_place(root, f.path);
    if (!place) return std::unexpected(place.error());
    places.push_back(std::move(*place));
  }
  std::atomic<std::size_t> next{0}, downloaded{0}, kept{0};
  std::mutex failure_mutex;
  std::optional<Error> failure;
  auto work = [&] {
    while (true) {
      {
        std::lock_guard lock(failure_mutex);
        if (failure) return;
      }
      const std::size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      // A line with its size and SHA-256 keeps a cached copy only when it
      // matches; a bare path (the published manifest's form) keeps a cached
      // media file as it is and fetches everything else again.
      const bool keep = files[i].digest ? cached_copy_matches(places[i], *files[i].digest)
                                        : keep_cached_dataset_file(files[i].path, fs::is_regular_file(places[i]));
      if (keep) {
        ++kept;
        continue;
      }
      if (auto got = download_demo_file(client, files[i].path, places[i], files[i].digest); !got) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = got.error();
        return;
      }
      ++downloaded;
    }
  };
  {
    std::vector<std::jthread> workers;
    const std::size_t count = std::min(kDatasetDownloadSlots, files.size());
    for (std::size_t i = 1; i < count; ++i) workers.emplace_back(work);
    work();
  }
  if (failure) return std::unexpected(*failure);
  return FetchSummary{downloaded.load(), kept.load()};
}

namespace {

Result<HouseholdFetch> fetch_household(const base::HttpClient& client, const fs::path& cache_dir) {
  auto text = fetch_manifest_text(client, household_manifest_url());
  if (!text) return std::unexpected(text.error());
  auto files = household_manifest_files(*text);
  if (!files) return std::unexpected(files.error());
  HouseholdFetch out;
  auto fetched = fetch_dataset_files(client, cache_dir, *files);
  if (!fetched) return std::unexpected(fetched.error());
  out.files = *fetched;

  const fs::path fixture = cache_dir / std::string(kHouseholdFixture);
  std::vector<std::string> listed;
  for (std::string& below : list_files_relative(fixture))
    listed.push_back(dataset_relative_name(kHouseholdFixture, below));
  std::vector<std::string> named;
  for (const DatasetFile& f : *files) named.push_back(f.path);
  named.push_back(dataset_relative_name(kHouseholdFixture, kManifestFileName));
  for (const std::string& stale : files_not_in_manifest(listed, named)) {
    std::error_code ec;
    // remove, not remove_all: a link found there goes, never what it names.
    if (fs::remove(cache_dir / stale, ec)) ++out.removed;
  }

  if (auto stored = base::write_file_atomically(fixture / std::string(kManifestFileName), *text); !stored)
    return std::unexpected(stored.error());
  // The marker last: a run that stops before here leaves the cache not current.
  if (auto marked =
          base::write_file_atomically(cache_dir / std::string(kDatasetVersionFile), std::to_string(kDatasetVersion));
      !marked)
    return std::unexpected(marked.error());
  return out;
}

}  // namespace

Result<HouseholdFetch> refresh_household_cache(const base::HttpClient& client, const fs::path& cache_dir) {
  auto fetched = fetch_household(client, cache_dir);
  if (fetched) return fetched;
  if (household_cache_is_current(cache_dir)) {
    log::warn(kDatasetDownloadLog, "The demo household could not be fetched, the cached copy serves: {}",
              fetched.error().display());
    return HouseholdFetch{.from_cache = true, .files = {}, .removed = 0};
  }
  return fetched;
}

}  // namespace qm::services::demo
