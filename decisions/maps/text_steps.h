// Small text steps over commands, settings and light-weight vault Markdown
// that the home-folder guard, the pre-send review, the round-permission
// settings writer, the copy module, the growth-plan checker, the step-back
// and the workstream next steps share. They cut text at fixed characters,
// not by YAML rules; none reads a file and none fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"

namespace qm::decisions::maps {

// ---- commands, settings and review texts ----------------------------------------

// The words of one command: cut at white space, quote characters stripped
// from both ends of each word, lower-cased.
std::vector<std::string> command_words(std::string_view command);
// The start points of `find`: the words up to the first option, "!" or "(".
std::vector<const std::string*> find_start_points(const std::vector<std::string>& words);
// Every word that does not begin with "-".
std::vector<const std::string*> positional_arguments(const std::vector<std::string>& words);
// "Read(/<path>/**)" and "Edit(/<path>/**)" for each folder path, in order.
std::vector<std::string> home_deny_rules(const std::vector<std::string>& folder_paths);
// The lines of a text whose trimmed form does not begin with "repo:".
std::vector<std::string_view> lines_outside_repo(std::string_view text);
// The lines of a text without their trailing white space.
std::vector<std::string_view> fingerprint_lines(std::string_view text);
// The campaign keys a draft lacks (absent or blank), in their order.
std::vector<std::string_view> missing_campaign_keys(std::string_view draft);
// The byte position of every "{".
std::vector<std::size_t> brace_positions(std::string_view text);
// Removes every string element equal to one of `rules` from a JSON array.
void prune_allow_rules(json::Value& allow, const std::vector<std::string>& rules);

// ---- front matter, lists and pairs ----------------------------------------------

// `text` trimmed, one enclosing pair of matching quotes removed.
std::string strip_quotes(std::string_view text);
std::vector<std::string_view> frontmatter_block_lines(std::string_view text);
std::vector<std::string> block_list_items(const std::vector<std::string_view>& lines);
std::vector<std::string> inline_list_items(std::string_view inner);
std::optional<std::pair<std::string, std::string>> colon_pair(std::string_view piece);
std::vector<std::pair<std::string, std::string>> inline_brief_pairs(std::string_view inner);
std::vector<std::pair<std::string, std::string>> block_brief_pairs(const std::vector<std::string_view>& lines);

struct ChecklistItem {
  std::string text;
  bool ticked = false;
};
std::optional<ChecklistItem> read_checklist_item(std::string_view line);
std::vector<std::string> open_checklist_items(std::string_view text);

// ---- dotted lines -------------------------------------------------------------

inline constexpr std::string_view kDotSeparator = " \xC2\xB7 ";  // " · "
std::vector<std::string_view> sector_line_parts(std::string_view text);
std::vector<std::string> bet_review_dates(std::string_view value);
std::vector<std::string_view> tally_line_parts(std::string_view head);
std::vector<std::string_view> tally_label_parts(const std::vector<std::string_view>& parts, std::size_t count_at);

}  // namespace qm::decisions::maps
