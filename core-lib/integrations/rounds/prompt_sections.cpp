#include "core-lib/integrations/rounds/prompt_sections.h"

#include <fmt/format.h>

#include "base/paths.h"

namespace qm::rounds {

const std::string_view kStoryOnlyParagraph =
    "Quillmoor keeps the story of the person's life: their months, the events in them, the people who mattered. It "
    "is not an assistant. Never ask about, remind of or write notes on errands, bills, payments, forms, appointments, "
    "deadlines, follow-ups, work threads or anything else that belongs on a to-do list, however important it looks. "
    "Do not write `Notes/life/current-context.md` or `Notes/life/may-need-attention.md`.";

const std::string_view kClosingLines =
    "Work through the instructions in CLAUDE.md. Keep changes focused and\nreversible — the user reviews your diffs.\n";

namespace {

constexpr std::string_view kToolsSection =
    "### The app's tools\n"
    "Every app tool named here or in a skill (`ask_question`, `query_assets`, …) is a command: `tallyfernd tool "
    "<name> key=value …`. For any prose (a question, a note, a letter) first write the arguments as one JSON object "
    "to your own arguments file (named at the end of this prompt; other rounds share `.tmp/`) with the Write tool, "
    "then run `tallyfernd tool <name> @<that file>`. Never put JSON, a heredoc or a `$` on the command line: the "
    "shell check refuses those even though this command is allowed. `tallyfernd tool help <name>` shows its "
    "arguments; `tallyfernd tool` lists them all. A refusal prints why and exits 1: read it and fix the call rather "
    "than retrying it unchanged.";

}  // namespace

std::string app_tools_prompt_section() { return std::string(kToolsSection); }

std::string round_attribution_section(std::string_view word) {
  return fmt::format(
      "{}\n\n### Question attribution (required)\n"
      "Whenever you raise a question for the user — via `ask_question` OR by writing a question file directly — "
      "you MUST set `asked_by` to exactly `dreamer:{}` — never omit it. This is how {} routes the user's answer "
      "back into your live session and shows the right status in the app. Questions without it are effectively "
      "orphaned.",
      kToolsSection, word, base::app_display_name());
}

std::string apply_story_only(std::string_view text) {
  constexpr std::string_view kMarker = "{STORY_ONLY}";
  std::string out;
  for (;;) {
    const std::size_t at = text.find(kMarker);
    out += text.substr(0, at);
    if (at == std::string_view::npos) return out;
    out += kStoryOnlyParagraph;
    text.remove_prefix(at + kMarker.size());
  }
}

}  // namespace qm::rounds
