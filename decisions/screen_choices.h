// Small choices of the desktop screens: a listed name or the first, the
// coding agent's plug-in commands, the message of a missing program, whole
// word matching, live bets, and the words of the processing and people
// screens and of archive dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"
#include "base/edition.h"
#include "decisions/something_off.h"

namespace qm::decisions {

// The wanted name when an entry has it exactly, else the first entry's; empty
// for no entries.
std::string pick_listed_or_first(std::string_view wanted, const std::vector<std::string>& names);

// (marketplace command, install command); none for an edition without a plug-in.
std::optional<std::pair<std::string, std::string>> plugin_install_commands(base::Edition edition);

// "<folder>\<file>" with the folder's trailing "\" and "/" dropped.
std::string join_folder_file(std::string_view folder, std::string_view file);
std::string missing_program_message(std::string_view name, const std::optional<std::string>& first,
                                    const std::optional<std::string>& second);

// The word occurs with no letter or digit (any script) right before or after.
bool contains_word(std::string_view text, std::string_view word);

bool is_live_bet_of_sector(std::string_view sector, const std::optional<std::string>& bet_sector,
                           const std::optional<std::string>& bet_status);

// (title, note) rows for the counts above 0.
std::vector<std::pair<std::string, std::string>> processing_failure_rows(std::int64_t transcriptions,
                                                                         std::int64_t captions);
std::string counts_heading(const std::optional<std::int64_t>& year);
std::string photos_in_year(std::int64_t count, std::int64_t year);
// "14 Mar 2025" of a date text beginning "2025-03-14"; none otherwise.
std::optional<std::string> archive_date_label(std::string_view text);
// (title, body) of an empty people tab; none for another tab.
std::optional<std::pair<std::string, std::string>> people_tab_empty(std::string_view tab, bool people_exist);
std::optional<std::string> jpeg_data_url(const std::optional<std::string>& bytes);

// Each reason the person sent back by its name, in the given order.
std::vector<std::string> send_back_reason_names(const std::vector<OffReason>& reasons);

// One year's captured items by kind.
struct YearCounts {
  std::int64_t year = 0;
  std::int64_t photos = 0;
  std::int64_t videos = 0;
  std::int64_t voice_memos = 0;
  std::int64_t time_entries = 0;
};
// {year, photos, videos, voice_memos, time_entries, total} per year, in
// ascending year order whatever order the counts came in.
std::vector<json::Value> yearly_counts_json(std::vector<YearCounts> counts);

}  // namespace qm::decisions
