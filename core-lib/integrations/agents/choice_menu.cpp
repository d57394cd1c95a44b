#include "core-lib/integrations/agents/choice_menu.h"

#include "base/text.h"
#include "base/unicode.h"

namespace qm::agents {
namespace {

constexpr std::string_view kGlyphs[] = {"❯", ">", "▶"};
// The most lines one option of a menu may go on over.
constexpr std::size_t kMostContinuationLines = 4;

std::optional<std::string_view> glyph_at(std::string_view s) {
  for (std::string_view g : kGlyphs)
    if (s.starts_with(g)) return g;
  return std::nullopt;
}

struct Column {
  bool has_text = false;
  std::size_t column = 0;
};

// Leading white space, counted in characters.
std::size_t leading_space(std::string_view line, std::size_t& bytes) {
  std::size_t count = 0;
  bytes = 0;
  while (bytes < line.size()) {
    auto ch = base::decode_utf8_at(line, bytes);
    if (!base::is_white_space(ch.cp)) break;
    bytes += ch.len;
    ++count;
  }
  return count;
}

Column menu_text_column(std::string_view line) {
  std::size_t bytes = 0;
  std::size_t lead = leading_space(line, bytes);
  std::string_view rest = line.substr(bytes);
  if (auto g = glyph_at(rest)) {
    while (rest.starts_with(*g)) rest.remove_prefix(g->size());
    std::size_t wb = 0;
    std::size_t w = leading_space(rest, wb);
    return {true, lead + 1 + w};
  }
  return {!base::trim(rest).empty(), lead};
}

bool is_footer(std::string_view lowered_trimmed) {
  return lowered_trimmed.starts_with("enter to") || lowered_trimmed.starts_with("esc to") ||
         lowered_trimmed.find("to cancel") != std::string_view::npos;
}

bool is_menu_line(std::size_t cursor_column, std::string_view line) {
  std::string_view t = base::trim(line);
  if (t.empty()) return false;
  if (is_footer(base::unicode_lower(t))) return false;
  Column c = menu_text_column(line);
  return c.has_text && c.column == cursor_column;
}

}  // namespace

std::vector<std::string_view> screen_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<ChoiceMenu> parse_choice_menu(std::string_view screen) {
  auto lines = screen_lines(screen);
  std::size_t cursor = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (glyph_at(base::trim_start(lines[i]))) {
      cursor = i;
      break;
    }
  }
  if (cursor == lines.size()) return std::nullopt;
  std::size_t column = menu_text_column(lines[cursor]).column;
  std::size_t first = cursor, last = cursor;
  while (first > 0 && is_menu_line(column, lines[first - 1])) --first;
  // An option longer than the pane is wide goes on over the next lines
  // (wrapped by the terminal or by the agent, at another column): such lines
  // count where another option follows them, so that nothing below the
  // menu is taken for a part of its last option.
  const auto next_option = [&](std::size_t from) -> std::optional<std::size_t> {
    for (std::size_t at = from + 1; at < lines.size() && at <= from + 1 + kMostContinuationLines; ++at) {
      if (is_menu_line(column, lines[at])) return at;
      const std::string_view t = base::trim(lines[at]);
      if (t.empty() || is_footer(base::unicode_lower(t))) return std::nullopt;
    }
    return std::nullopt;
  };
  while (auto below = next_option(last)) last = *below;

  ChoiceMenu menu;
  for (std::size_t i = first; i <= last; ++i) {
    std::string_view t = base::trim(lines[i]);
    if (!is_menu_line(column, lines[i])) {
      menu.options.back() += t;  // the option above goes on here
      continue;
    }
    if (glyph_at(t)) {
      while (auto g = glyph_at(t)) t.remove_prefix(g->size());
      t = base::trim(t);
      menu.selected = menu.options.size();
    }
    menu.options.emplace_back(t);
  }
  if (menu.options.size() < 2) return std::nullopt;
  menu.numbered = true;
  for (const std::string& o : menu.options)
    if (o.empty() || o[0] < '0' || o[0] > '9' || o.find('.') == std::string::npos) menu.numbered = false;
  return menu;
}

std::vector<std::string> menu_keys(const ChoiceMenu& menu, std::size_t k) {
  std::vector<std::string> keys;
  if (menu.numbered) {
    keys.push_back(std::to_string(k + 1));
  } else if (k > menu.selected) {
    keys.insert(keys.end(), k - menu.selected, "Down");
  } else if (k < menu.selected) {
    keys.insert(keys.end(), menu.selected - k, "Up");
  }
  keys.emplace_back("Enter");
  return keys;
}

bool claude_folder_trust_screen(std::string_view text) {
  return text.find("Do you trust the files in this folder") != std::string_view::npos ||
         text.find("Is this a project you created or one you trust") != std::string_view::npos ||
         text.find("trust this folder") != std::string_view::npos;
}

std::optional<std::size_t> trusting_option(const ChoiceMenu& menu) {
  std::vector<std::string> lowered;
  for (const std::string& o : menu.options) lowered.push_back(base::unicode_lower(o));
  for (std::string_view phrase : {"yes, i trust", "yes, proceed", "trust this folder", "yes,"}) {
    for (std::size_t i = 0; i < lowered.size(); ++i) {
      const std::string& o = lowered[i];
      if (o.starts_with("no,") || o.starts_with("exit")) continue;
      if (o.find(phrase) != std::string::npos) return i;
    }
  }
  return std::nullopt;
}

}  // namespace qm::agents
