// Choice menus on an agent's screen: a list of options, one marked by a
// cursor glyph ("❯", ">" or "▶"), often numbered. Read from a captured pane
// and answered with the keys that choose an option.
//
//   auto menu = parse_choice_menu("❯ 1. Yes\n  2. No\n");
//   menu_keys(*menu, 1);   // {"2", "Enter"}
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents {

struct ChoiceMenu {
  std::vector<std::string> options;
  std::size_t selected = 0;
  bool numbered = false;
  friend bool operator==(const ChoiceMenu&, const ChoiceMenu&) = default;
};

std::optional<ChoiceMenu> parse_choice_menu(std::string_view screen);
std::vector<std::string> menu_keys(const ChoiceMenu& menu, std::size_t k);
bool claude_folder_trust_screen(std::string_view text);

// The option a first-run menu is answered with: the first option holding
// "yes, i trust", then "yes, proceed", "trust this folder", "yes," (lower-
// cased), never one that begins with "no," or "exit".
std::optional<std::size_t> trusting_option(const ChoiceMenu& menu);

// Screen lines: split at "\n", a "\r" before it dropped, no empty last line
// after a final line feed.
std::vector<std::string_view> screen_lines(std::string_view text);

}  // namespace qm::agents
