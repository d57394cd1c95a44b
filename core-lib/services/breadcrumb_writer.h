// Where the importers put what they found: one Markdown note per day in the
// active identity's "breadcrumbs/<kind>" folder of the registry, and the
// source's data file under the notes folder's "parsed-time-logs", which the
// index and the rollups read.
//
//   BreadcrumbFolders folders{models::registry_dir(config), models::notes_dir(config)};
//   Result<std::uint64_t> n = write_breadcrumb_entries_scoped(entries, source, folders, "git");
//
// Rules a caller must know:
// - The plain write replaces the source's data file with exactly the given
//   entries; the merging write replaces only the days the new entries cover.
//   Both rewrite the notes of those days and leave other days' notes alone.
// - No entries: nothing is read or written, and no identity is needed.
// - A day is a file name: an entry whose date is not a plain name, or a
//   source id with a path separator, is refused before anything is written.
// - Each note and data file is replaced in one step (a temporary file of its
//   own, renamed over it): a kill mid-write leaves the old file or the new.
// - Blocking (file writes with fsync); async code runs it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/breadcrumb_data.h"
#include "core/models/config_sources.h"
#include "platform/error.h"

namespace qm::services {

// The two folders every importer writes into.
struct BreadcrumbFolders {
  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;  // holds parsed-time-logs
};

// An extra block appended to a day's note, by date.
using BreadcrumbDayExtras = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kNoActiveIdentity = "No active identity configured \xe2\x80\x94 run migration first";

// The number of entries written, or the first failure.
Result<std::uint64_t> write_breadcrumb_entries(const std::vector<models::BreadcrumbEntry>& entries,
                                               const BreadcrumbDayExtras& extras,
                                               const models::BreadcrumbSource& source, const BreadcrumbFolders& folders,
                                               std::string_view kind);
Result<std::uint64_t> write_breadcrumb_entries_scoped(const std::vector<models::BreadcrumbEntry>& entries,
                                                      const models::BreadcrumbSource& source,
                                                      const BreadcrumbFolders& folders, std::string_view kind);
Result<std::uint64_t> merge_breadcrumb_entries(const std::vector<models::BreadcrumbEntry>& entries,
                                               const BreadcrumbDayExtras& extras,
                                               const models::BreadcrumbSource& source, const BreadcrumbFolders& folders,
                                               std::string_view kind);

// The write of an import that fetched only a recent window: the new entries
// join the entries the data file already holds (an old entry with the same
// instant, source, detail and text gives way to the new one), and the notes
// of the days the new entries fall on are written again from every entry of
// those days. So repeated imports never lose what earlier ones found, and a
// window that reaches back over entries already kept only rewrites them.
Result<std::uint64_t> keep_breadcrumb_entries(const std::vector<models::BreadcrumbEntry>& entries,
                                              const models::BreadcrumbSource& source, const BreadcrumbFolders& folders,
                                              std::string_view kind);

// The source's data file: <notes>/parsed-time-logs/breadcrumb-<id>/data.json.
std::filesystem::path breadcrumb_data_file(const std::filesystem::path& notes_dir, std::string_view source_id);

// This machine's current offset from UTC as an entry's `tz`: "+0200", "-0530".
std::string local_utc_offset_text();
// An offset of `seconds` east of UTC in that form ("+" for zero).
std::string utc_offset_text(std::int64_t seconds);

}  // namespace qm::services
