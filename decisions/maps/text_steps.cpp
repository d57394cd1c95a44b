#include "decisions/maps/text_steps.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/card_frontmatter.h"
#include "decisions/maps/map_scan.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

using base::trim;

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

std::string_view strip_quote_runs(std::string_view text) {
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> command_words(std::string_view command) {
  std::vector<std::string> out;
  for (std::string_view word : split_white_space(command)) out.push_back(base::unicode_lower(strip_quote_runs(word)));
  return out;
}

std::vector<const std::string*> find_start_points(const std::vector<std::string>& words) {
  std::vector<const std::string*> out;
  for (const std::string& w : words) {
    if (w.starts_with('-') || w == "!" || w == "(") break;
    out.push_back(&w);
  }
  return out;
}

std::vector<const std::string*> positional_arguments(const std::vector<std::string>& words) {
  std::vector<const std::string*> out;
  for (const std::string& w : words) {
    if (!w.starts_with('-')) out.push_back(&w);
  }
  return out;
}

std::vector<std::string> home_deny_rules(const std::vector<std::string>& folder_paths) {
  std::vector<std::string> out;
  for (const std::string& path : folder_paths) {
    out.push_back("Read(/" + path + "/**)");
    out.push_back("Edit(/" + path + "/**)");
  }
  return out;
}

std::vector<std::string_view> lines_outside_repo(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : scan_lines(text)) {
    if (!trim(line).starts_with("repo:")) out.push_back(line);
  }
  return out;
}

std::vector<std::string_view> fingerprint_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : scan_lines(text)) out.push_back(base::trim_end(line));
  return out;
}

std::vector<std::string_view> missing_campaign_keys(std::string_view draft) {
  static constexpr std::string_view kKeys[] = {"platform",        "audience",   "budget_amount",
                                               "budget_currency", "budget_per", "landing"};
  std::vector<std::string_view> out;
  for (std::string_view key : kKeys) {
    const auto value = frontmatter_field(draft, key);
    if (!value || trim(*value).empty()) out.push_back(key);
  }
  return out;
}

std::vector<std::size_t> brace_positions(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) out.push_back(at);
  return out;
}

void prune_allow_rules(json::Value& allow, const std::vector<std::string>& rules) {
  if (!allow.is_array()) return;
  json::erase_if(allow.as_array(), [&](const json::Value& v) {
    return v.is_string() && std::find(rules.begin(), rules.end(), v.as_string()) != rules.end();
  });
}

std::string strip_quotes(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.size() >= 2 && is_quote(t.front()) && t.back() == t.front()) return std::string(t.substr(1, t.size() - 2));
  return std::string(t);
}

std::vector<std::string_view> frontmatter_block_lines(std::string_view text) {
  std::vector<std::string_view> pieces = split_on(text, '\n');
  for (std::string_view& p : pieces) {
    while (p.ends_with('\r')) p.remove_suffix(1);
  }
  if (pieces.empty() || trim(pieces[0]) != "---") return {};
  std::vector<std::string_view> out;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (trim(pieces[i]) == "---") break;
    out.push_back(pieces[i]);
  }
  return out;
}

std::vector<std::string> block_list_items(const std::vector<std::string_view>& lines) {
  std::vector<std::string> out;
  for (std::string_view line : lines) {
    if (line.empty() || !(line.front() == ' ' || line.front() == '\t' || line.front() == '-')) break;
    const std::string_view t = trim(line);
    if (!t.starts_with('-')) continue;
    std::string item = strip_quotes(t.substr(1));
    if (!item.empty()) out.push_back(std::move(item));
  }
  return out;
}

std::vector<std::string> inline_list_items(std::string_view inner) {
  std::vector<std::string> out;
  for (std::string_view piece : split_on(inner, ',')) {
    std::string item = strip_quotes(piece);
    if (!item.empty()) out.push_back(std::move(item));
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> colon_pair(std::string_view piece) {
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(trim(piece.substr(0, colon))), strip_quotes(piece.substr(colon + 1))};
}

std::vector<std::pair<std::string, std::string>> inline_brief_pairs(std::string_view inner) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view piece : split_on(inner, ',')) {
    if (auto pair = colon_pair(piece)) out.push_back(std::move(*pair));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> block_brief_pairs(const std::vector<std::string_view>& lines) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view line : lines) {
    if (line.empty() || !(line.front() == ' ' || line.front() == '\t')) break;
    if (auto pair = colon_pair(trim(line))) out.push_back(std::move(*pair));
  }
  return out;
}

std::optional<ChecklistItem> read_checklist_item(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.size() < 6 || !(t.starts_with("- ") || t.starts_with("* "))) return std::nullopt;
  const std::string_view box = t.substr(2, 4);
  if (box != "[ ] " && box != "[x] " && box != "[X] ") return std::nullopt;
  const std::string_view text = trim(t.substr(6));
  if (text.empty()) return std::nullopt;
  return ChecklistItem{std::string(text), box != "[ ] "};
}

std::vector<std::string> open_checklist_items(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : scan_lines(text)) {
    if (auto item = read_checklist_item(line); item && !item->ticked) out.push_back(std::move(item->text));
  }
  return out;
}

std::vector<std::string_view> sector_line_parts(std::string_view text) {
  return split_line_fields(text, kDotSeparator, 3);
}

std::vector<std::string> bet_review_dates(std::string_view value) {
  std::vector<std::string> out;
  for (std::string_view piece : split_on(value, ',')) {
    const std::string_view date = strip_quote_runs(trim(piece));
    if (!date.empty()) out.emplace_back(date);
  }
  return out;
}

std::vector<std::string_view> tally_line_parts(std::string_view head) { return split_line_fields(head, kDotSeparator); }

std::vector<std::string_view> tally_label_parts(const std::vector<std::string_view>& parts, std::size_t count_at) {
  std::vector<std::string_view> out;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (i != count_at) out.push_back(parts[i]);
  }
  return out;
}

}  // namespace qm::decisions::maps
