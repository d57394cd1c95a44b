#include "core-lib/integrations/ollama/swiftlm_output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>

#include "base/text.h"

namespace qm::integrations::ollama {
namespace {

constexpr double kMiB = 1048576.0;

const std::regex& progress_pattern() {
  static const std::regex pattern(R"(\[SwiftLM\] Download:.*?(\d+)%.*\(([\d.]+) MB / ([\d.]+) MB\))");
  return pattern;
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
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(line.begin(), line.end(), m, progress_pattern())) return;
  const auto percent = decimal(m[1].str());
  const auto done = decimal(m[2].str());
  const auto total = decimal(m[3].str());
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
    if (!line.empty()) parse_swiftlm_progress_line(log, reporter, utils::lossy_utf8(line));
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
