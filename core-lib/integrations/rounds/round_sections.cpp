#include "core-lib/integrations/rounds/round_sections.h"

#include <algorithm>

#include <fmt/format.h>

#include "codec/yaml_value.h"
#include "core-lib/services/maps/map_notes.h"
#include "base/atomic_write.h"
#include "base/frontmatter.h"
#include "base/paths.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/card_fields.h"

namespace qm::rounds {

namespace fs = std::filesystem;

namespace {

std::vector<decisions::maps::MapCardFacts> vault_card_facts(const fs::path& vault) {
  std::vector<decisions::maps::MapCardFacts> out;
  vault::walk_question_cards(vault / "Registry", {}, [&](const fs::path&, const std::string& text) {
    decisions::CardFields card = decisions::read_card_fields(text);
    out.push_back({std::move(card.status).value_or(""), std::move(card.books), std::move(card.answered_at),
                   std::move(card.answered_by), std::move(card.review)});
    return true;
  });
  return out;
}

}  // namespace

std::optional<decisions::maps::StepBack> map_round_facts(const fs::path& vault, std::string_view map,
                                                         std::string_view today) {
  const auto notes = services::list_map_notes(vault);
  return decisions::maps::step_back_due(notes.files, map, today, vault_card_facts(vault));
}

std::string workstream_round_brief(std::string_view name) {
  return fmt::format(
      "**You are the `{0}` workstream** (`Notes/tallyfern/workstreams/{0}/`). Read its `CHARTER.md` first and keep to "
      "it. Then work its `queue/`: every job whose `status:` is `open` or `working`, oldest first. Keep `log.md` "
      "current: one dated line per thing that happened, since its last line is what the app shows. Working files go "
      "in `Media/workstreams/{0}/`. Every card you ask sets `workstream: {0}`, so the person's answer comes back to "
      "you.",
      name);
}

bool has_weekly_orientation_skill(const fs::path& vault) {
  std::error_code ec;
  return fs::is_regular_file(vault / ".claude" / "skills" / "weekly-orientation" / "SKILL.md", ec);
}

std::string weekly_orientation_section(bool has_skill, std::string_view calendar_command) {
  constexpr std::string_view kSkill = ".claude/skills/weekly-orientation";
  const std::string skill_paragraph =
      has_skill ? fmt::format(
                      "**Follow the vault's own weekly-orientation skill where it is**: read `{0}/SKILL.md` and "
                      "`{0}/scheduled-run.md` and use its `scripts/` in place (never copy them). Where they say to "
                      "open a terminal tab, ping on WhatsApp or wait in a tab for answers, do what this section says "
                      "instead: the app runs you, and the person answers on cards.",
                      kSkill)
                : std::string(
                      "This vault has no weekly-orientation skill: sweep the person's calendar, mail and messages "
                      "for the coming week, and keep the board's shape (Past, This Week as one row per day, Coming "
                      "Up, This Quarter, Longer Horizon, Promises, Pending Tasks).");
  return fmt::format(
      "## The week ahead: the weekly orientation\n"
      "\n"
      "You keep the person's **one orientation board**: `{0}`, read and written in place. There is no second\n"
      "board and no copy; the app's Week screens read this file. Keep its shape: `### Past (Recent)` week by week,\n"
      "`### Future` with **This Week** as a table with one row per day (the first column the day, then one column per\n"
      "person), **Coming Up**, **This Quarter** and **Longer Horizon**, and a `## Promises` section with **Made by "
      "you**\n"
      "and **Made to you** lists (`- [ ] what (due <date>)`). Update `Last updated:` when you write it.\n"
      "\n"
      "{1}\n"
      "\n"
      "**Health appointments stay on the board as they are**: in the medical section, in the day they fall on with\n"
      "what they are, and on the printout. They are family logistics. Give no medical advice, anywhere, and put\n"
      "nothing else from health (records, notes, a workout log) on the board or a card.\n"
      "\n"
      "The cards (every one with `workstream: {2}`; nothing goes to a terminal tab or a message app):\n"
      "\n"
      "{3}\n"
      "- **What's missing this week**: one card per open question from the skill's *What counts as missing* (who\n"
      "  drops off on Monday, what time the party ends), each naming its day by its weekday, with two or three likely\n"
      "  answers as `suggested_actions`. Never print or write a guessed time: an unknown stays a question.\n"
      "- **The family calendar**: every event you want to add to {4}, with its alarms, goes on ONE card through\n"
      "  `{5} action=propose`. **Add nothing to the calendar before that card is answered**: call\n"
      "  `{5} action=approved` and add exactly the events it returns, with their alarms, and nothing\n"
      "  else. Before the answer it returns none.\n"
      "- **The printout**: build the one-page week (the skill's print script), put its picture on a review page and\n"
      "  ask one card with `review:` that page and `suggested_actions: \"Print it|Fix something\"`. On *Print it*,\n"
      "  {6}. If three hours pass with no answer, print what you have and say so in `log.md` and on the board.\n"
      "\n"
      "Then commit the board, and keep `log.md` to one line per run: what changed and how many cards wait.",
      "Notes/orientation-board.md", skill_paragraph, "week-ahead",
      "- **Sign-ins**: raise ONE card with `kind: login` at the start for the portals that need the person, and go on "
      "without waiting for it.",
      "the calendar the person connected (Google or Outlook)", calendar_command,
      "say on the card where the PDF is, to print");
}
}  // namespace qm::rounds
