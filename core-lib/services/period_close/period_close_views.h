// Reading where the closes stand: every run header of the vault's sets of
// books, the sweep round's header (Notes/bookkeeping/round.md) and what a
// round would sweep now. Nothing here fails: unreadable folders are skipped
// and unreadable headers read with their fields absent.
//
//   auto runs = list_period_close_runs(vault);      // newest period first
//   auto scope = period_close_scope(runs);          // every run not "done", oldest first
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/yaml_value.h"
#include "core/models/period_close_records.h"

namespace qm::services {

// A note's front matter as a mapping in file order; the empty mapping when
// the file is missing or its front matter cannot be read as one.
codec::yaml::Value read_note_frontmatter(const std::filesystem::path& note);

// The run header of a period folder; none when its run.md does not exist.
std::optional<models::RunSummary> read_run_summary(const std::filesystem::path& vault,
                                                   const std::optional<std::string>& books, std::string_view period);

// Every run: the unnamed set's period folders and one level down in each
// set's folder (never in "books"), sorted by period, newest first (stable).
std::vector<models::RunSummary> list_period_close_runs(const std::filesystem::path& vault);

// The sweep round's header; none when round.md cannot be read.
std::optional<models::RoundSummary> read_period_close_round(const std::filesystem::path& vault);

// One destination for every run whose status is not exactly "done", by
// period, then books (none first).
std::vector<models::RoundDestination> period_close_scope(const std::vector<models::RunSummary>& runs);

// The bookkeeping sets of books as the screens show them, by slug.
std::vector<models::SetSummary> bookkeeping_set_summaries(const std::filesystem::path& vault);

}  // namespace qm::services
