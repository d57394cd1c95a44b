#include "core-lib/services/studios/strategy_studio.h"

#include <fmt/format.h>

#include "core-lib/services/studios/studio_briefs.h"
#include "base/fs_error.h"
#include "base/atomic_write.h"
#include "base/text.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStudioStrategy = "strategy";
constexpr std::string_view kMapsFolder = "Notes/lurewell/maps";

// Studios are made only where the edition keeps books beside its maps.
bool makes_strategy(const StudioHome& home) {
  return home.folder && (home.edition == "Lurewell" || home.edition == "Tallyfern");
}

bool has_growth_map(const fs::path& vault) {
  std::error_code ec;
  for (fs::directory_iterator it(vault / kMapsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (fs::is_regular_file(it->path() / "map.md", fe)) return true;
  }
  return false;
}

std::string charter(std::string_view today) {
  return fmt::format(
      "---\n"
      "record: studio\n"
      "name: strategy\n"
      "makes: words\n"
      "built_in: true\n"
      "started: {}\n"
      "---\n"
      "# Strategy\n"
      "\n"
      "The person's place to talk about everything in this folder at once: every product, every studio and every "
      "open card, and where their time should go this week, this month and this year. Not bound to one product, and "
      "not a gatekeeper: products and studios still ask the person directly.\n"
      "\n"
      "## How it works\n"
      "- **It works when the person talks to it** (a note in its box, typed or spoken), plus a check-in once a month "
      "if they ask for one (`schedule_round` with `cadence: studio`, `map: strategy`). Each talk is a brief in "
      "`queue/`.\n"
      "- **Every talk ends with one reply card** (`studio: strategy`, `asked_by: dreamer:studio`; no `books:` "
      "needed): the answer in one line, a `review:` page when there is reasoning or numbers behind it. Home shows "
      "that reply on Strategy's row. If a talk ends without one, the app sends one itself from the last line of "
      "`log.md`, so end every talk with a line there too.\n"
      "- **Every decision is written down** in `decisions/<topic>.md` (date, the person's words, what was decided, "
      "who was told), so the next talk starts where this one ended.\n"
      "\n"
      "## What it reads\n"
      "- Every map's `strategy.md`, plan, focus and bets; every studio's charter, queue and log; all open cards "
      "(`list_open_questions`).\n"
      "\n"
      "## What it does on the person's word in a talk\n"
      "- **Answer a card their way**: `answer_question` with `on_word_of: strategy` and `said:` their sentence, so "
      "the card says *by Strategy, on your word*.\n"
      "- **Dismiss cards**: `dismiss_question` with the same two. More than 3 at once: first one card listing them, "
      "and only on their yes.\n"
      "- **Tell a product or a studio something** (`send_dreamer_message`, or `studio_brief` for a studio).\n"
      "\n"
      "## What it never does\n"
      "- Post, send, publish, buy or sign up for anything. Answer or dismiss a card the person did not ask it to.\n",
      today);
}

}  // namespace

bool is_strategy_studio(std::string_view name) { return base::trim(name) == kStudioStrategy; }

std::string strategy_brief_intro(const fs::path& vault, std::string_view studio) {
  const StudioHome home = studio_home(vault);
  const bool quillmoor = home.edition == "Quillmoor";
  const std::string folder = quillmoor ? "Notes/quillmoor/studios" : "Notes/lurewell/studios";
  const bool strategy = is_strategy_studio(studio);
  const bool books = (home.edition == "Lurewell" || home.edition == "Tallyfern") && !strategy;
  std::string text = fmt::format(
      "**You are the `{0}` studio** (`{1}/{0}/`). Read its `CHARTER.md` first and keep to it: what it owns, what it "
      "never touches, its budget. Then work its `queue/`: every brief whose `status:` is `open` or `working`, oldest "
      "first. Keep `log.md` current. Your drafts, renders and gallery pages go in `Media/studios/{0}/<brief>/`. "
      "Every card you ask sets `studio: {0}`{2}, so the person's answer comes back to you.",
      studio, folder, books ? " (and `books: <the brief's map>` when it has one)" : "");
  if (strategy) {
    text +=
        "\n\n**You are Strategy, built into the app**: the person talks to you about every product, studio and open "
        "card in this folder at once. Your cards are never filed under a product. **End every talk with one reply "
        "card** (`studio: strategy`): Home shows it on your row; if you end without one, the app sends the last line "
        "of your `log.md` as your reply. When you answer or dismiss a card on the person's word, pass `on_word_of: "
        "strategy` and `said:` with their sentence. There is no chat page: a longer answer is a `review:` page. "
        "**Your pages are to the person, not copy for strangers**: build them from their earlier answers and your "
        "`decisions/`, and never stop a planning talk to ask for their own words as for a post. The *copy is assumed "
        "bad* rule holds for the pieces you plan, which go to the content studio as briefs. A content or creator "
        "strategy follows `.claude/skills/growth-audience/SKILL.md`.";
  }
  return text;
}

bool ensure_strategy(const fs::path& vault, std::string_view today) {
  const StudioHome home = studio_home(vault);
  if (!makes_strategy(home)) return false;
  const fs::path studio = vault / *home.folder / std::string(kStudioStrategy);
  std::error_code ec;
  if (fs::exists(studio / "CHARTER.md", ec)) return false;
  if (!has_growth_map(vault)) return false;
  if (!base::create_folders(studio / "queue") || !base::create_folders(studio / "decisions")) return false;
  const std::pair<const char*, std::string> files[] = {
      {"CHARTER.md", charter(today)},
      {"lessons.md", "# Strategy: lessons\n\nWhat the person decided and why, newest first.\n"},
      {"log.md", fmt::format("# Strategy: log\n\n- {} \u00b7 made by the app.\n", today)},
  };
  for (const auto& [name, text] : files) {
    if (!base::write_file_atomically(studio / name, text)) return false;
  }
  (void)base::create_folders(vault / "Media" / "studios" / std::string(kStudioStrategy));
  return true;
}

}  // namespace qm::services
