#include "base/bounded_read.h"

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/fs_error.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/line_assembler.h"
#include "platform/files.h"

namespace qm::base {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string_view kind_word(FileKind kind) {
  switch (kind) {
    case FileKind::note:
      return "note";
    case FileKind::configuration:
      return "configuration file";
    case FileKind::data:
      return "data file";
  }
  return "file";
}

}  // namespace

std::uint64_t size_limit(FileKind kind) {
  switch (kind) {
    case FileKind::note:
      return 64 * kMiB;
    case FileKind::configuration:
      return 16 * kMiB;
    case FileKind::data:
      return 64 * kMiB;
  }
  return 16 * kMiB;
}

namespace {

// A failure of the platform's reading in the words of `kind`.
Result<std::string> named_failure(Result<std::string> bytes, const std::filesystem::path& path, FileKind kind) {
  if (bytes || bytes.error().os_error() != 0) return bytes;
  if (bytes.error().message() == platform::kNotRegularFile) {
    return fail(fmt::format("{} is not a regular file", display_path(path)));
  }
  if (bytes.error().message() == platform::kFileTooLarge) {
    return fail(fmt::format("{} is larger than {} MiB, the most a {} may hold", display_path(path),
                            size_limit(kind) / kMiB, kind_word(kind)));
  }
  return bytes;
}

}  // namespace

Result<std::string> read_bounded(const std::filesystem::path& path, FileKind kind) {
  return named_failure(platform::read_regular_file(path, size_limit(kind)), path, kind);
}

Result<std::string> read_bounded(const std::filesystem::path& path, FileKind kind, platform::ReadFileState& state) {
  return named_failure(platform::read_regular_file(path, size_limit(kind), state), path, kind);
}

Result<std::string> read_bounded_at_real_path(const std::filesystem::path& real, const std::filesystem::path& path,
                                              FileKind kind) {
  return named_failure(platform::read_regular_file_at_real_path(real, size_limit(kind)), path, kind);
}

Result<std::string> read_bounded_head(int folder_fd, const char* name, const std::filesystem::path& path, FileKind kind,
                                      std::uint64_t head_bytes, platform::ReadFileState& state) {
  return named_failure(platform::read_regular_head_at(folder_fd, name, size_limit(kind), head_bytes, state), path,
                       kind);
}

Result<std::string> read_bounded(const platform::OpenFolder& folder, const char* name,
                                 const std::filesystem::path& path, FileKind kind, platform::ReadFileState& state) {
  return named_failure(folder.read_regular(name, size_limit(kind), state), path, kind);
}

std::string line_too_long_text(std::uint64_t line_number, std::size_t most_line_bytes) {
  const std::string size = most_line_bytes % kMiB == 0 ? fmt::format("{} MiB", most_line_bytes / kMiB)
                                                       : fmt::format("{} bytes", most_line_bytes);
  return fmt::format("line {} is longer than {}, the most a line may hold", line_number, size);
}

Result<void> read_lines_bounded(const std::filesystem::path& path, const std::function<void(std::string_view)>& on_line,
                                std::size_t most_line_bytes) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::error_code ec;
  if (const auto status = std::filesystem::status(path, ec); !ec && !std::filesystem::is_regular_file(status))
    return fail(fmt::format("{} is not a regular file", display_path(path)));
  std::unique_ptr<std::FILE, Closer> in(std::fopen(path.c_str(), "rb"));
  if (!in) return fail(Error::from_errno(errno));
  LineAssembler lines;
  std::uint64_t number = 0;
  auto hand_over = [&](std::string_view line) -> Result<void> {
    ++number;
    if (line.size() > most_line_bytes) return fail(line_too_long_text(number, most_line_bytes));
    on_line(line);
    return {};
  };
  std::vector<char> block(std::size_t{1} << 16);
  for (;;) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
    if (n == 0 && std::ferror(in.get()) != 0) return fail(Error::from_errno(errno));
    if (n == 0) break;
    for (const std::string& line : lines.push(std::string_view(block.data(), n))) {
      if (auto handed = hand_over(line); !handed) return handed;
    }
    // The line in hand already passes the bound: it is not read on.
    if (lines.pending() > most_line_bytes) return fail(line_too_long_text(number + 1, most_line_bytes));
  }
  if (auto last = lines.finish()) return hand_over(*last);
  return {};
}

namespace {

// Seconds since 1970 (negative counts as 0) as RFC 3339 UTC with "+00:00".
std::string rfc3339_utc_seconds(long long seconds) {
  return format_rfc3339(UtcTime{std::max(seconds, 0LL), 0}, "+00:00");
}

}  // namespace

std::optional<NarrativeFile> read_narrative_file(const std::filesystem::path& path) {
  auto bytes = read_bounded(path, FileKind::note);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  std::string_view body = trim(*bytes);
  if (body.empty()) return std::nullopt;
  NarrativeFile out;
  out.body = std::string(body);
  if (auto when = platform::modified_time(path)) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(when->time_since_epoch()).count();
    // Dates past year 9999 have no four-digit RFC 3339 form.
    if (secs < 253402300800LL) out.modified_at = rfc3339_utc_seconds(secs);
  }
  out.path = display_path(path);
  return out;
}

}  // namespace qm::base
