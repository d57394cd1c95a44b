// `stats`: what the vault's registry index holds, read straight from the
// index file (no daemon): where it is, how many items of each kind, and per
// year of capture how many of them are done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "platform/error.h"

namespace qm::cli {

struct StatsCounts {
  std::int64_t photos = 0;
  std::int64_t videos = 0;
  std::int64_t voice_memos = 0;
  std::int64_t time_entries = 0;
  std::int64_t total = 0;
};

struct StatsYearBand {
  std::int32_t year = 0;
  std::int64_t total_assets = 0;
  std::int64_t processed_assets = 0;
  std::int64_t total_photos = 0;
  std::int64_t total_videos = 0;
  std::int64_t total_voice_memos = 0;
  double percent_complete = 0;  // whole, halves away from zero; 0 for an empty year
};

struct StatsReport {
  std::string registry_path;
  std::string index_path;
  StatsCounts counts;
  std::vector<StatsYearBand> year_bands;
};

// The report as `stats --json` prints it (keys in byte order, indented) or
// as the plain text form, each ending with a line break.
std::string stats_json(const StatsReport& report);
std::string stats_text(const StatsReport& report);

// Said when nothing names a vault yet.
inline constexpr std::string_view kNoVaultYet =
    "There is no vault yet. `quillmoor_daemon daemon` makes one (in ~/Tallyfern), or open the Tallyfern app.";

// Said when the index is damaged while a daemon runs on the vault: the
// daemon's to recover, so it is left as it is (the index file, the daemon's
// process number).
inline constexpr std::string_view kIndexLeftToTheDaemon =
    "The vault's index {} is damaged. The daemon of this vault (process {}) has it open and recovers it itself "
    "(it sets a damaged index aside and rebuilds it from your notes), so nothing was changed here. Run `stats` "
    "again once it is rebuilt; restarting the daemon rebuilds it at once.";

// Reads the report of the configured vault. An index that waits for its
// rebuild is rebuilt first when no daemon runs on the vault (its progress on
// standard error). Fails with kNoVaultYet, "Failed to load config",
// "Registry path not found: <folder>", kIndexLeftToTheDaemon,
// index::kIndexBeingRebuiltText (the daemon rebuilds it), "Failed to open
// registry index", "Failed to rebuild registry index", "Failed to get
// counts" or "Failed to get year bands".
Result<StatsReport> read_stats_report();

}  // namespace qm::cli

namespace qm::codec {
template <>
inline constexpr auto describe<cli::StatsCounts> = record<cli::StatsCounts>(
    "StatsCounts", field(&cli::StatsCounts::photos, "photos"), field(&cli::StatsCounts::videos, "videos"),
    field(&cli::StatsCounts::voice_memos, "voice_memos"), field(&cli::StatsCounts::time_entries, "time_entries"),
    field(&cli::StatsCounts::total, "total"));
template <>
inline constexpr auto describe<cli::StatsYearBand> = record<cli::StatsYearBand>(
    "StatsYearBand", field(&cli::StatsYearBand::year, "year"), field(&cli::StatsYearBand::total_assets, "total_assets"),
    field(&cli::StatsYearBand::processed_assets, "processed_assets"),
    field(&cli::StatsYearBand::total_photos, "total_photos"), field(&cli::StatsYearBand::total_videos, "total_videos"),
    field(&cli::StatsYearBand::total_voice_memos, "total_voice_memos"),
    field(&cli::StatsYearBand::percent_complete, "percent_complete"));
template <>
inline constexpr auto describe<cli::StatsReport> = record<cli::StatsReport>(
    "StatsReport", field(&cli::StatsReport::registry_path, "registry_path"),
    field(&cli::StatsReport::index_path, "index_path"), field(&cli::StatsReport::counts, "counts"),
    field(&cli::StatsReport::year_bands, "year_bands"));
}  // namespace qm::codec
