// Workstreams: long-running pieces of work in one area, each a folder of the
// vault with a charter, a job queue, a lessons file and a log.
//
//   Notes/<folder word>/workstreams/<name>/CHARTER.md   front matter: record, name, area, wake, started
//   Notes/<folder word>/workstreams/<name>/queue/       its jobs (job_queue.h)
//   Notes/<folder word>/workstreams/<name>/lessons.md   what the person corrected
//   Notes/<folder word>/workstreams/<name>/log.md       one dated "- " line per thing that happened
//   Media/workstreams/<name>/                           working files, outside git
//
//   for (const auto& w : list_workstreams(vault, Edition::Tallyfern)) ...   // by name; nothing cached
//   auto made = make_workstream(vault, Edition::Hearthly, {.name = "client-timesheet", .title = "",
//                               .purpose = "Timesheets for Client A.", .area = "Contracts: Client A"}, "2026-11-02");
//
// Reads never fail outward: what cannot be read is left out or absent.
// Only the Hearthly edition creates workstreams.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/areas/areas_file.h"
#include "base/edition.h"
#include "core/models/areas_records.h"
#include "platform/error.h"

namespace qm::services {

struct WorkstreamFields {
  std::string name;
  std::string title;
  std::string purpose;
  std::string area;
  std::optional<std::string> wake;
};

// Blanks between words become one space.
std::string words_joined(std::string_view text);

// The jobs of a workstream's `queue/` folder (job_queue.h) counted by status.
struct QueueScan {
  std::uint64_t open = 0;
  std::uint64_t working = 0;
  std::uint64_t blocked = 0;
  std::uint64_t done = 0;
  std::vector<models::JobSummary> queue;  // newest file first, done jobs left out
};

QueueScan scan_queue(const std::filesystem::path& workstream_folder);

// "Notes/<folder word>/workstreams".
std::string workstreams_vault_path(base::Edition edition);
std::filesystem::path workstreams_folder(const std::filesystem::path& vault, base::Edition edition);
std::filesystem::path workstream_dir(const std::filesystem::path& vault, base::Edition edition, std::string_view name);
bool workstream_has_charter(const std::filesystem::path& vault, base::Edition edition, std::string_view name);

// The summary of one workstream from its charter text; its `set` is left
// empty for the caller to fill.
models::WorkstreamSummary workstream_summary(const std::filesystem::path& vault, base::Edition edition,
                                             std::string_view name, std::string_view charter);

// One entry of a workstreams folder as a workstream: nothing unless its name
// is a slug exactly and its CHARTER.md reads. Its `set` is the set of the
// area (of `areas`) whose slug is the workstream's area.
std::optional<models::WorkstreamSummary> workstream_from_folder(const std::filesystem::directory_entry& entry,
                                                                const std::filesystem::path& vault,
                                                                base::Edition edition,
                                                                const std::vector<AreaEntry>& areas);

std::vector<models::WorkstreamSummary> list_workstreams(const std::filesystem::path& vault, base::Edition edition);

Result<models::WorkstreamSummary> make_workstream(const std::filesystem::path& vault, base::Edition edition,
                                                  const WorkstreamFields& fields, std::string_view started);

std::string charter_text(std::string_view name, std::string_view area_slug, const std::optional<std::string>& wake,
                         std::string_view started, std::string_view title, std::string_view purpose);

// The set of books of the area that the (Tallyfern) workstream's charter
// names, when that set is not empty.
std::optional<std::string> workstream_area_set(const std::filesystem::path& vault, std::string_view name);

}  // namespace qm::services
