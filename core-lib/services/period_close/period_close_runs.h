// The run record of a period close: Notes/bookkeeping[/<books>]/<period>/run.md,
// whose front matter says where the close stands (phase, what it is doing,
// status). The round trigger opens a fresh run when a close is asked for
// and no run of the period is under way.
//
//   write_period_close_run(vault, std::nullopt, "2026-02",
//                          {.phase = "confirm", .current_activity = "Starting…", .status = "running"});
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

struct PeriodCloseRunUpdate {
  std::optional<std::string> phase = {};
  std::optional<std::string> current_activity = {};
  std::optional<std::string> status = {};
  std::optional<std::string> steps = {};       // the step tracker, a JSON list as text
  std::optional<std::string> accountant = {};  // the accountant's display label
  std::optional<std::string> closed_via = {};
};

// The run record's path; nothing when the books or the period could lead
// out of the bookkeeping folder.
std::optional<std::filesystem::path> period_close_run_path(const std::filesystem::path& vault,
                                                           const std::optional<std::string>& books,
                                                           std::string_view period);

// Sets the update's fields in the run record (made when missing), keeping its
// other fields and body; stamps `updated_at`, and `started_at` when absent.
// No books (or empty books) in a vault with named sets of books is refused:
// such a run would belong to none of them.
Result<void> write_period_close_run(const std::filesystem::path& vault, const std::optional<std::string>& books,
                                    std::string_view period, const PeriodCloseRunUpdate& update);

// True when a close of the period should open a fresh run: its record
// cannot be read, has no `status:` line, or the status is empty or "done".
bool period_close_run_needs_start(const std::filesystem::path& vault, const std::optional<std::string>& books,
                                  std::string_view period);

// Adds {started, stopped} at the head of the `interruptions` of the period's
// run (Notes/bookkeeping[/<books>]/<period>/run.md, at most five kept) and
// answers its path; nothing when no run of the period exists, or, with
// `only_running`, when the run no longer says "status: running".
Result<std::optional<std::filesystem::path>> note_period_close_interruption(const std::filesystem::path& vault,
                                                                            std::string_view period,
                                                                            std::string_view started,
                                                                            std::string_view stopped,
                                                                            bool only_running = false);

}  // namespace qm::services
