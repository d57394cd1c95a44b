// The resumable downloader: fetches one URL into one file so that an
// interrupted transfer continues (later in the same call, or in a later run)
// instead of starting again.
//
//   qm::integrations::Downloader d = qm::integrations::new_downloader();
//   d.stall_timeout = std::chrono::seconds(45);
//   d = qm::integrations::with_retry(std::move(d), 3, std::chrono::seconds(2));
//   auto done = qm::integrations::download(d, url, models / "ggml-base.bin",
//                                          [](std::uint64_t got, std::uint64_t total) { ... });
//
// Rules a caller must know:
// - The bytes arrive in "<target>.part" beside the target; while they do, the
//   marker "<target>.downloading" (holding "downloading") says so. Only a
//   complete file of the announced size is renamed onto the target, so a
//   target never holds a partial or wrong body. A later call continues the
//   partial file while the marker is there; without the marker it starts at 0.
// - Redirects are followed; any final status outside 2xx fails the attempt
//   (416 aside, which asks whether the partial file is already whole). A 206
//   whose range starts elsewhere than asked makes the next attempt start at 0.
// - Every failed attempt is retried after retry_delay x 2^(n-1); only a parent
//   folder that cannot be made ends the download at once.
// - Blocking: run it on a thread that may wait. Two downloads of one target
//   must not run at the same time; callers serialise them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/http_client.h"
#include "platform/error.h"

namespace qm::integrations {

// Called with (downloaded, total): the bytes of the file so far, resumed bytes
// included, and its full announced length.
using DownloadProgress = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

struct Downloader {
  base::HttpClient client;
  // The longest silence while waiting for the reply or the next body piece.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds retry_delay{std::chrono::seconds(2)};
  std::uint32_t max_attempts = 5;
  // How the wait between two attempts passes (tests watch it instead).
  std::function<void(std::chrono::milliseconds)> pause_between_attempts;
};

// A connect time-out of 30 s, stall 60 s, delay 2 s, 5 attempts.
Downloader new_downloader();
// `attempts` (0 counts as 1) and `delay`; the rest unchanged.
Downloader with_retry(Downloader downloader, std::uint32_t attempts, std::chrono::milliseconds delay);

Result<void> download(const Downloader& downloader, std::string_view url, std::filesystem::path dest,
                      const DownloadProgress& on_progress);

// "<target>.downloading".
std::filesystem::path downloading_marker_path(const std::filesystem::path& target);
// "<target>.part": where the bytes gather until the file is complete.
std::filesystem::path partial_download_path(const std::filesystem::path& target);

// The total size a reply's Content-Range announces ("bytes 0-99/1234",
// "bytes */1234"); none without the header, for "*", junk, or a value that is
// not printable ASCII.
std::optional<std::uint64_t> content_range_total_is_known(const base::HttpHeaders& headers);
// The first byte of a Content-Range value's range ("bytes 100-199/..." gives 100).
std::optional<std::uint64_t> content_range_start(std::string_view value);

}  // namespace qm::integrations
