#include "core-lib/daemon/support/log_tails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "base/text.h"

namespace qm::daemon {

namespace {

// The file's lines, counted and the last `wanted` of them taken from the end.
struct Tail {
  std::uint64_t total = 0;
  std::vector<std::string> lines;
};

// A failed read: the errno value and the operating system's words for it.
struct ReadFailure {
  int code = 0;
  std::string text;
};

std::expected<Tail, ReadFailure> read_tail(const std::filesystem::path& path, std::uint64_t wanted) {
  // A log is the system's own file, never a link: an agent that can write
  // the log folder could otherwise have a tail show any file it points at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP)
    return std::unexpected(ReadFailure{ELOOP, "it is a link, and a log is never read through one"});
  if (fd < 0) return std::unexpected(ReadFailure{errno, std::generic_category().message(errno)});
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ReadFailure{errno, std::generic_category().message(errno)});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadFailure{0, "not a regular file"});
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::vector<char> chunk(1 << 16);
  auto read_at = [&](std::uint64_t offset, std::size_t n) -> std::expected<std::size_t, ReadFailure> {
    const ssize_t got = ::pread(fd, chunk.data(), n, static_cast<off_t>(offset));
    if (got < 0) return std::unexpected(ReadFailure{errno, std::generic_category().message(errno)});
    return static_cast<std::size_t>(got);
  };
  // The count of lines streams over the file; only the tail is kept.
  Tail tail;
  char last = '\n';
  for (std::uint64_t offset = 0; offset < size;) {
    auto got = read_at(offset, chunk.size());
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    tail.total += static_cast<std::uint64_t>(std::count(chunk.data(), chunk.data() + *got, '\n'));
    last = chunk[*got - 1];
    offset += *got;
  }
  if (last != '\n') ++tail.total;
  const std::uint64_t take = std::min<std::uint64_t>(wanted, tail.total);
  if (take == 0) return tail;
  // Back from the end until the text holds `take` whole lines.
  std::string text;
  std::uint64_t begin = size;
  std::uint64_t breaks_needed = take + (last == '\n' ? 1 : 0);
  while (begin > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(begin, chunk.size()));
    begin -= n;
    auto got = read_at(begin, n);
    if (!got) return std::unexpected(got.error());
    text.insert(0, chunk.data(), *got);
    if (static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) >= breaks_needed) break;
  }
  if (begin == 0 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  if (text.ends_with('\n')) text.pop_back();
  if (last == '\n' && text.ends_with('\r')) text.pop_back();
  std::vector<std::string> all;
  for (std::size_t from = 0;;) {
    const std::size_t nl = text.find('\n', from);
    std::string_view line =
        std::string_view(text).substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (nl != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
    all.emplace_back(line);
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(take, all.size()));
  for (std::size_t i = all.size() - keep; i < all.size(); ++i) tail.lines.push_back(base::lossy_utf8(all[i]));
  return tail;
}

}  // namespace

std::filesystem::path app_log_path() { return base::app_logs_dir() / (base::app_display_name() + ".log"); }

std::filesystem::path daemon_log_path() { return base::app_logs_dir() / "daemon.log"; }

LogTail read_log_tail(const std::filesystem::path& path, std::uint64_t max_lines) {
  LogTail out;
  auto tail = read_tail(path, max_lines);
  if (!tail) {
    if (tail.error().code == ENOENT) {
      out.outcome = LogTail::Outcome::missing;
    } else {
      out.outcome = LogTail::Outcome::unreadable;
      out.error = tail.error().text;
    }
    return out;
  }
  out.outcome = LogTail::Outcome::lines;
  out.total = tail->total;
  out.kept = tail->lines.size();
  for (std::size_t i = 0; i < tail->lines.size(); ++i) out.text += (i == 0 ? "" : "\n") + tail->lines[i];
  return out;
}

std::string log_tail_text(const LogTail& tail, const std::filesystem::path& path) {
  const std::string shown = base::lossy_utf8(path.string());
  switch (tail.outcome) {
    case LogTail::Outcome::lines:
      return tail.text;
    case LogTail::Outcome::missing:
      return fmt::format(
          "(NO LOG FILE at {} \u2014 nothing has ever written one. This is not an empty log: on a platform whose "
          "writer was never ported, a missing file is the normal case, so read this as \"could not look\" rather "
          "than \"the program was quiet\".)",
          shown);
    case LogTail::Outcome::unreadable:
      return fmt::format(
          "(COULD NOT READ the log at {} \u2014 {}. Its contents are unknown; this is not an empty log.)", shown,
          tail.error);
  }
  return tail.text;
}

}  // namespace qm::daemon
