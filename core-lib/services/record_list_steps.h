// Small list steps that text recognition, the period-close views, the map
// lists and the round prompts share. Each
// takes its list by value and answers a new one (or a yes/no); none writes,
// logs or fails.
//
//   auto batch = take_ocr_batch(std::move(rows), skip, 250);   // the next 250 not skipped
//   auto names = workstream_names_of_area(list_workstreams(vault, edition), "home");
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/queues.h"
#include "core/models/areas_records.h"
#include "core/models/period_close_records.h"

namespace qm::services {

// The first `limit` photos, in order, whose file path is not in `skip`;
// the photos after the last one taken are not looked at.
std::vector<index::OcrCandidate> take_ocr_batch(std::vector<index::OcrCandidate> photos,
                                                const std::set<std::string>& skip, std::size_t limit);

// (name, text) of every section whose lines, joined by line feeds and
// trimmed of white space, are not empty.
std::vector<std::pair<std::string, std::string>> join_section_lines(
    std::vector<std::pair<std::string, std::vector<std::string>>> sections);

// The runs of `period` (exactly) whose status is exactly "running".
std::vector<models::RunSummary> keep_running_close_runs(std::vector<models::RunSummary> runs, std::string_view period);

// (key, the note's front-matter `name`, else the key) for each (key, note).
std::vector<std::pair<std::string, std::string>> names_from_front_matter(
    std::vector<std::pair<std::string, std::string>> notes);

// The names of the workstreams whose area is exactly `area`.
std::vector<std::string> workstream_names_of_area(std::vector<models::WorkstreamSummary> workstreams,
                                                  std::string_view area);

}  // namespace qm::services
