// Small list operations that other parts of the daemon share: each walks a
// list, a text or a folder listing once and answers one value. None writes,
// logs or fails; an entry that cannot be read is passed over.
//
//   latest_report_month({"2024-11.md", "2025-02.md", "notes.md"});   // "2025-02"
//   sniff_delimiter("date;amount;text,more");                        // ';'
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core/models/period_close_records.h"
#include "core/models/round_records.h"

namespace qm::services {

// The greatest "YYYY-MM" among report file names once every trailing ".md"
// is removed; none when no name is a month.
std::optional<std::string> latest_report_month(const std::vector<std::string>& names);

// The field separator of one statement line: the most frequent of ';', tab
// and ','; on a tie the later of the three, so a line of none gives ','.
char sniff_delimiter(std::string_view line);

// `start` plus the ".md" entries of every "parties" folder one level below
// the maps folder.
std::uint64_t count_party_notes(const std::filesystem::path& maps_folder, std::uint64_t start);

// The distinct lower-cased words of a text: runs of letters and digits.
std::set<std::string> word_set(std::string_view text);

// The lines of a manifest, trimmed, without blank lines and "#" comments.
std::vector<std::string> manifest_lines(std::string_view text);

// A relative path with each "/"-separated piece percent-encoded over its
// UTF-8 bytes; the unreserved characters stay.
std::string encode_url_path(std::string_view path);

// What a period-close round still has to visit: every run not exactly
// "done", in run order.
std::vector<models::RoundDestination> round_destinations(const std::vector<models::RunSummary>& runs);

}  // namespace qm::services
