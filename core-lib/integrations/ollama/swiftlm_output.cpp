#include "core-lib/integrations/ollama/swiftlm_output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/text.h"

namespace qm::integrations::ollama {
namespace {

constexpr double kMiB = 1048576.0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the run of characters from `at` that `keep` holds.
std::size_t run_end(std::string_view text, std::size_t at, bool (*keep)(char)) {
  while (at < text.size() && keep(text[at])) ++at;
  return at;
}

struct ProgressParts {
  std::string percent, done, total;
};

// "[SwiftLM] Download: … 45% … (1200.5 MB / 2400.0 MB)": the first count
// followed by "%" after the marker, and the last "(<a> MB / <b> MB)" after
// it. Read in one pass each way, so a line of any length costs its length:
// a regular expression's backtracking overflowed the stack on a long one.
std::optional<ProgressParts> progress_parts(std::string_view line) {
  constexpr std::string_view kMarker = "[SwiftLM] Download:";
  const std::size_t marker = line.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  ProgressParts parts;
  std::size_t after_percent = std::string_view::npos;
  for (std::size_t i = marker + kMarker.size(); i < line.size();) {
    if (!is_digit(line[i])) {
      ++i;
      continue;
    }
    const std::size_t end = run_end(line, i, is_digit);
    if (end < line.size() && line[end] == '%') {
      parts.percent = std::string(line.substr(i, end - i));
      after_percent = end + 1;
      break;
    }
    i = end;
  }
  if (after_percent == std::string_view::npos) return std::nullopt;
  const auto size_char = [](char c) { return is_digit(c) || c == '.'; };
  for (std::size_t open = line.rfind('('); open != std::string_view::npos && open >= after_percent;
       open = open == 0 ? std::string_view::npos : line.rfind('(', open - 1)) {
    const std::size_t done_end = run_end(line, open + 1, size_char);
    if (done_end == open + 1 || line.substr(done_end, 6) != " MB / ") continue;
    const std::size_t total_end = run_end(line, done_end + 6, size_char);
    if (total_end == done_end + 6 || line.substr(total_end, 4) != " MB)") continue;
    parts.done = std::string(line.substr(open + 1, done_end - open - 1));
    parts.total = std::string(line.substr(done_end + 6, total_end - done_end - 6));
    return parts;
  }
  return std::nullopt;
}

std::optional<double> decimal(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

// The fraction cut off; beyond the range saturates, below 0 gives 0.
std::uint64_t saturating_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the line is still parsed
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void parse_swiftlm_progress_line(const platform::Fd& log, ModelDownloadProgress& reporter, std::string_view line) {
  if (log) write_all(log.get(), std::string(line) + "\n");
  const auto parts = progress_parts(line);
  if (!parts) return;
  const auto percent = decimal(parts->percent);
  const auto done = decimal(parts->done);
  const auto total = decimal(parts->total);
  if (!percent || !done || !total) return;
  if (*total > 0) {
    const std::uint64_t total_bytes = saturating_u64(*total * kMiB);
    if (total_bytes != 0) {
      report_model_download_progress(reporter, saturating_u64(*done * kMiB), total_bytes, "downloading");
      return;
    }
  }
  report_model_download_progress(reporter, saturating_u64(*percent), 100, "downloading");
}

void pump_swiftlm_output(platform::Fd pipe, platform::Fd log, ModelDownloadProgress& reporter) {
  std::string buffer;
  buffer.reserve(4096);
  auto handle = [&](std::string_view line) {
    if (!line.empty()) parse_swiftlm_progress_line(log, reporter, base::lossy_utf8(line));
  };
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(pipe.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(block, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find_first_of("\r\n", start)) != std::string::npos; start = end + 1)
      handle(std::string_view(buffer).substr(start, end - start));
    buffer.erase(0, start);
  }
  handle(buffer);
}

}  // namespace qm::integrations::ollama
