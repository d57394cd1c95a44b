#include "core-lib/integrations/downloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "base/error_texts.h"
#include "base/log.h"
#include "core/models/speech_models.h"
#include "platform/files.h"

namespace qm::integrations {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kDownloaderLog = "quillmoor::base::downloader";
constexpr std::uint64_t kReportStep = 2 * 1024 * 1024;
constexpr std::string_view kMarkerText = "downloading";

Error errno_error(int err) { return Error::from_errno(err); }

std::optional<std::uint64_t> parse_u64(std::string_view s, bool allow_plus) {
  if (allow_plus && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool printable(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7e)) return false;
  }
  return true;
}

// retry_delay x 2^(n-1), the multiplier a saturating 32-bit number.
std::chrono::milliseconds backoff(std::chrono::milliseconds base, std::uint32_t attempt) {
  std::uint64_t mult = attempt - 1 >= 32 ? std::numeric_limits<std::uint32_t>::max()
                                         : std::min<std::uint64_t>(std::uint64_t{1} << (attempt - 1),
                                                                   std::numeric_limits<std::uint32_t>::max());
  auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(base.count(), 0));
  std::uint64_t total = ms != 0 && mult > std::numeric_limits<std::int64_t>::max() / ms
                            ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                            : ms * mult;
  return std::chrono::milliseconds(static_cast<std::int64_t>(total));
}

std::optional<std::uint64_t> size_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Writes all of `data` at the end of the open file.
Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(errno_error(n == 0 ? EIO : errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Removes `p`; success when it is gone or was never there.
Result<void> remove_file(const fs::path& p) {
  if (::unlink(p.c_str()) == 0 || errno == ENOENT) return {};
  return fail(errno_error(errno));
}

// Moves the finished file onto the target.
Result<void> move_into_place(const fs::path& partial, const fs::path& dest) {
  if (auto moved = platform::rename_path(partial, dest); !moved)
    return fail(moved.error().context(fmt::format("Failed to move {} to {}", partial.string(), dest.string())));
  return {};
}

// Drops the partial file so that the next attempt starts at byte 0.
Result<void> remove_partial(const fs::path& partial) {
  if (auto removed = remove_file(partial); !removed)
    return fail(fmt::format("{} is in use by another process ({}), so it cannot be downloaded again yet",
                            partial.string(), removed.error().display()));
  return {};
}

Result<void> attempt(const Downloader& d, std::string_view url, const fs::path& dest, const fs::path& partial,
                     const fs::path& marker, const DownloadProgress& on_progress) {
  // 1. Continue only what the marker vouches for.
  std::uint64_t offset = 0;
  if (present(marker)) offset = size_of(partial).value_or(0);

  // 2-3. The request.
  base::HttpRequest request = base::HttpRequest::get(std::string(url));
  request.head_timeout = d.stall_timeout;
  if (offset > 0) {
    log::info(kDownloaderLog, "Resuming download at byte {}", offset);
    request.headers.push_back({"Range", fmt::format("bytes={}-", offset)});
  }
  auto reply = d.client.send(request);
  if (!reply) return fail(reply.error());
  const int status = reply->status();
  const auto range = reply->headers().get("content-range");

  // 4. The range starts at the end: the partial file may already be whole.
  if (status == 416) {
    std::optional<std::uint64_t> total = content_range_total_is_known(reply->headers());
    if (total && *total != 0 && *total == offset) {
      log::info(kDownloaderLog, "Server says the range starts at the end: the {} bytes on disk are the whole file",
                offset);
      on_progress(offset, offset);
      if (auto moved = move_into_place(partial, dest); !moved) return moved;
      (void)remove_file(marker);
      return {};
    }
    log::warn(kDownloaderLog, "Server rejected resume range, restarting download from scratch");
    if (auto removed = remove_partial(partial); !removed) return removed;
    return fail("Range not satisfiable; restarting from byte 0");
  }

  // 5. A redirect's or an error page's body must never become the file.
  if (auto bad = reply->error_for_status(); !bad) return fail(bad.error());
  if (status < 200 || status > 299)
    return fail(fmt::format("HTTP status {} is not a file for url ({})", base::http_status_text(status), reply->url()));

  // 6. Partial reply, checked against the offset asked for.
  bool partial_reply = false;
  if (status == 206) {
    std::optional<std::uint64_t> start = range ? content_range_start(*range) : std::nullopt;
    if (!start || *start != offset) {
      log::warn(kDownloaderLog, "Server answered the range from byte {} instead of {}, restarting from byte 0",
                start ? std::to_string(*start) : std::string("?"), offset);
      if (auto removed = remove_partial(partial); !removed) return removed;
      return fail("Range answered from the wrong offset; restarting from byte 0");
    }
    partial_reply = offset > 0;
  }
  if (offset > 0 && !partial_reply)
    log::warn(kDownloaderLog, "Server ignored Range request (status {}), restarting from byte 0",
              base::http_status_text(status));

  // 7. Start and total.
  std::uint64_t start = partial_reply ? offset : 0;
  std::optional<std::uint64_t> total;
  if (status == 206) {
    total = content_range_total_is_known(reply->headers());
    if (!total) {
      if (auto length = reply->content_length()) total = start + *length;
    }
  } else {
    total = reply->content_length();
  }
  if (!total || *total == 0)
    return fail(fmt::format("Failed to determine total size from '{}' \u2014 cannot verify completeness", url));

  // 8. The marker, before the first byte.
  if (auto marked = platform::write_file_synced(marker, kMarkerText); !marked)
    return fail(marked.error().context("Failed to create downloading marker"));

  // 9. The partial file.
  OpenFile file;
  if (partial_reply) {
    file.fd = ::open(partial.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (file.fd < 0)
      return fail(errno_error(errno).context(fmt::format("Failed to open {} for resume", partial.string())));
  } else {
    file.fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file.fd < 0) return fail(errno_error(errno).context(fmt::format("Failed to create file {}", partial.string())));
  }

  // 10-11. The body, with silence bounded by the stall limit.
  std::uint64_t downloaded = start;
  std::uint64_t last_reported = start;
  for (;;) {
    auto piece = reply->next_piece(d.stall_timeout);
    if (!piece) {
      if (reply->ended_early()) break;  // judged below by its length
      return fail(piece.error().context("Error while downloading file"));
    }
    if (piece->kind == base::BodyPiece::Kind::waited)
      return fail(base::format_download_error(
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d.stall_timeout).count()),
          downloaded, *total));
    if (piece->kind == base::BodyPiece::Kind::end) break;
    if (auto w = write_all(file.fd, piece->data); !w)
      return fail(w.error().context(fmt::format("Error while writing to file {}", partial.string())));
    downloaded += piece->data.size();
    if (downloaded > *total) break;  // more than announced: never fill the disk
    if (downloaded > last_reported + kReportStep) {
      on_progress(downloaded, *total);
      last_reported = downloaded;
    }
  }

  // 12. Flush to disk.
  if (::fsync(file.fd) != 0) return fail(errno_error(errno));
  ::close(file.fd);
  file.fd = -1;

  // 13-14. Length checks.
  if (downloaded != *total) return fail(fmt::format("Download ended early: {} of {} bytes", downloaded, *total));
  auto size = size_of(partial);
  if (!size) return fail(errno_error(ENOENT));
  if (*size != *total) return fail(fmt::format("Downloaded file is {} bytes, expected {}", *size, *total));

  // 15. Into place.
  if (auto moved = move_into_place(partial, dest); !moved) return moved;
  on_progress(downloaded, *size);
  if (auto removed = remove_file(marker); !removed)
    log::warn(kDownloaderLog, "Failed to remove downloading marker: {}", removed.error().display());
  log::info(kDownloaderLog, "Download complete: {}", dest.string());
  return {};
}

}  // namespace

Downloader new_downloader() {
  base::HttpClientOptions options;
  options.connect_timeout = 30s;
  Downloader d{base::HttpClient(options), 60s, 2s, 5, {}};
  d.stall_timeout = 60s;
  d.retry_delay = 2s;
  d.max_attempts = 5;
  return d;
}

Downloader with_retry(Downloader downloader, std::uint32_t attempts, std::chrono::milliseconds delay) {
  downloader.max_attempts = std::max<std::uint32_t>(attempts, 1);
  downloader.retry_delay = delay;
  return downloader;
}

fs::path downloading_marker_path(const fs::path& target) { return models::speech_model_download_marker(target); }

fs::path partial_download_path(const fs::path& target) {
  fs::path p = target;
  p += ".part";
  return p;
}

std::optional<std::uint64_t> content_range_total_is_known(const base::HttpHeaders& headers) {
  auto header = headers.get("content-range");
  if (!header) return std::nullopt;
  std::string_view value = *header;
  if (!printable(value)) return std::nullopt;
  size_t slash = value.rfind('/');
  std::string_view tail = slash == std::string_view::npos ? value : value.substr(slash + 1);
  return parse_u64(trim(tail), true);
}

std::optional<std::uint64_t> content_range_start(std::string_view value) {
  if (!printable(value)) return std::nullopt;
  value = trim(value);
  if (value.size() < 6 || (value.substr(0, 6) != "bytes " && value.substr(0, 6) != "Bytes ")) return std::nullopt;
  value = trim(value.substr(6));
  size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return parse_u64(trim(value.substr(0, dash)), false);
}

Result<void> download(const Downloader& d, std::string_view url, fs::path dest, const DownloadProgress& on_progress) {
  log::info(kDownloaderLog, "Downloading from {} to {}", url, dest.string());
  if (dest.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(errno_error(ec.value()));
  }
  const fs::path marker = downloading_marker_path(dest);
  const fs::path partial = partial_download_path(dest);
  const std::uint32_t attempts = std::max<std::uint32_t>(d.max_attempts, 1);
  DownloadProgress report = on_progress ? on_progress : [](std::uint64_t, std::uint64_t) {};
  std::optional<Error> last;
  for (std::uint32_t n = 1; n <= attempts; ++n) {
    auto outcome = attempt(d, url, dest, partial, marker, report);
    if (outcome) return {};
    log::warn(kDownloaderLog, "Download attempt {}/{} failed for {}: {}", n, attempts, url, outcome.error().display());
    last = std::move(outcome.error());
    if (n < attempts) {
      auto wait = backoff(d.retry_delay, n);
      if (d.pause_between_attempts)
        d.pause_between_attempts(wait);
      else
        std::this_thread::sleep_for(wait);
    }
  }
  // The partial file is named only when there is one to resume from.
  std::error_code ec;
  const std::string kept = fs::exists(partial, ec) && !ec
                               ? fmt::format(" (partial file kept at {} for resume)", partial.string())
                               : std::string();
  return fail(Error(fmt::format("Download of {} failed after {} attempts{}", url, attempts, kept),
                    last ? std::move(*last) : Error("Download failed")));
}

}  // namespace qm::integrations
