// The daemon's minute-by-minute record of the memory and CPU use of itself
// and of the programs it runs beside itself (the speech engine, Ollama,
// SwiftLM, tool-server processes and anything else started from the
// daemon's own program folder), appended to "resources.log" in the log
// folder, and read back for the resource chart.
//
//   auto samples = sample_processes();
//   append_resource_samples(resources_log_path(), utc_timestamp_now(), samples, read_swap_used_mb());
//   ResourceHistory h = read_resource_history(240);
//
// Rules: sampling and appending are blocking (the monitor task runs them on
// the blocking pool); a process that cannot be measured is left out; the
// file rotates to "resources.log.old" past 8 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "platform/error.h"

namespace qm::workers {

struct ProcessSample {
  std::string proc;
  std::uint64_t rss_mb = 0;
  std::uint64_t footprint_mb = 0;
  double cpu_pct = 0;
  std::uint64_t cpu_secs = 0;
  std::uint32_t pid = 0;
};

struct ResourcePoint {
  std::int64_t t = 0;
  std::uint64_t rss_mb = 0;
  std::uint64_t footprint_mb = 0;
  double cpu_pct = 0;
};
struct ResourceSeries {
  std::string proc;
  std::vector<ResourcePoint> points;
};
struct SwapPoint {
  std::int64_t t = 0;
  std::uint64_t mb = 0;
};
struct ResourceHistory {
  std::uint64_t interval_secs = 60;
  std::vector<ResourceSeries> series;
  std::vector<SwapPoint> swap;
};

inline constexpr std::uint64_t kResourceRotateBytes = 8 * 1024 * 1024 + 1;
inline constexpr std::uint64_t kDaemonWarnMb = 8000;
inline constexpr std::uint64_t kOtherWarnMb = 15000;

// Whether `exe` (any letter case) lies below the daemon's folder `folder`.
bool in_program_folder(std::string_view exe, std::string_view folder);
// The label of a process from its executable and arguments.
std::optional<std::string> process_label(std::string_view exe, const std::vector<std::string>& args, bool is_daemon);

std::vector<ProcessSample> sample_processes();
std::optional<std::uint64_t> read_swap_used_mb();
std::string utc_timestamp_now();
std::filesystem::path resources_log_path();
Result<void> append_resource_samples(const std::filesystem::path& log, std::string_view ts,
                                     const std::vector<ProcessSample>& samples, std::optional<std::uint64_t> swap_mb);
ResourceHistory read_resource_history_text(std::string_view text, std::uint64_t passes);
ResourceHistory read_resource_history(std::uint64_t passes);

}  // namespace qm::workers

namespace qm::codec {
template <>
inline constexpr auto describe<workers::ResourcePoint> = record<workers::ResourcePoint>(
    "ResourcePoint", field(&workers::ResourcePoint::t, "t"), field(&workers::ResourcePoint::rss_mb, "rss_mb"),
    field(&workers::ResourcePoint::footprint_mb, "footprint_mb"), field(&workers::ResourcePoint::cpu_pct, "cpu_pct"));
template <>
inline constexpr auto describe<workers::ResourceSeries> = record<workers::ResourceSeries>(
    "ResourceSeries", field(&workers::ResourceSeries::proc, "proc"), field(&workers::ResourceSeries::points, "points"));
template <>
inline constexpr auto describe<workers::SwapPoint> = record<workers::SwapPoint>("SwapPoint",
                                                                                field(&workers::SwapPoint::t, "t"),
                                                                                field(&workers::SwapPoint::mb, "mb"));
template <>
inline constexpr auto describe<workers::ResourceHistory> = record<workers::ResourceHistory>(
    "ResourceHistory", field(&workers::ResourceHistory::interval_secs, "interval_secs"),
    field(&workers::ResourceHistory::series, "series"), field(&workers::ResourceHistory::swap, "swap"));
}  // namespace qm::codec
