// The job queue of a workstream: one Markdown file per job in its `queue/`
// folder, named "<created>-<slug of the title>.md". A job is handed over
// here; the round that works the workstream rewrites its `status:` to
// `working`, `blocked` or `done` as it goes.
//
//   auto path = add_workstream_job(vault, Edition::Hearthly, "client-timesheet",
//                                  "Timesheet for October", "Fill in ...", "a session", "2026-11-02");
//   // "Notes/hearthly/workstreams/client-timesheet/queue/2026-11-02-timesheet-for-october.md"
//
// Two hand-overs with one title on one day never share a file: each file is
// created only when nothing lies at its name, and a clash takes the next
// counter ("...-2.md", "...-3.md"). The counter always fits inside the
// 60-character cut of the slug, so a long title ends on a free name too.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/edition.h"
#include "core/models/areas_records.h"
#include "platform/error.h"

namespace qm::services {

inline constexpr std::size_t kJobSlugCut = 60;

// "<created>-<slug>.md" for the first try; `counter` from 2 on appends
// "-<counter>" inside the cut.
std::string job_file_name(std::string_view created, std::string_view title, std::uint64_t counter = 1);

std::string job_text(std::string_view workstream, std::string_view from, std::string_view created,
                     std::string_view title, std::string_view job);

// The job file's vault path, or the text for the caller.
Result<std::string> add_workstream_job(const std::filesystem::path& vault, base::Edition edition,
                                       std::string_view workstream, std::string_view title, std::string_view job,
                                       std::string_view from, std::string_view created);

}  // namespace qm::services
