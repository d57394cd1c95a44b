#include "core-lib/integrations/rounds/round_prompts.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/persons_answer.h"
#include "base/frontmatter.h"
#include "base/paths.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "core/models/vault_layout.h"
#include "decisions/card_frontmatter.h"
#include "decisions/language_line.h"
#include "decisions/life_periods.h"
#include "decisions/maps/map_records.h"
#include "decisions/question_reading.h"
#include "core-lib/integrations/rounds/life_story_prompt.h"

namespace qm::rounds {

namespace fs = std::filesystem;
using models::DreamerCadence;

namespace {

constexpr std::string_view kNarrativePass =
    "## Daily pass: this month's story so far\n\n"
    "{STORY_ONLY}\n\n"
    "Read what arrived since yesterday: photos with their captions, places and people, voice memos with their\n"
    "transcripts, notes. For each thing that belongs to this month's story (a moment, a place, someone who\n"
    "mattered, something the person said at the time) add one dated line under `## Notes for the month` at the\n"
    "end of `Notes/life/months/YYYY/MM.md`. Create that file when it is missing, with `rollup_type: monthly` and\n"
    "`rollup_status: done` in its front matter, so that the monthly pass writes the month from those lines.\n"
    "Never change an entry the person edited (`entry_edited: true`): only add lines under it. Most days that is\n"
    "a line or two, or nothing.\n\n"
    "Ask no question in this pass.";

constexpr std::string_view kDetectivePass =
    "## Mid-week pass: what the story is missing\n\n"
    "{STORY_ONLY}\n\n"
    "Look at this month and the last one for what only the person can tell: someone in many photos who has no\n"
    "name or no known place in their life, a place that keeps coming back with no meaning attached, a day full\n"
    "of photos that no trail explains. Read every trail first (the month's items day by day with `query_assets`,\n"
    "breadcrumbs, the work log, memos, the People entities).\n\n"
    "Ask **at most one** question with `ask_question`, about the story and nothing else, with `period:` the\n"
    "month it belongs to, 1–3 `related_assets` (the photos it is about) and a `note` saying what was read.\n"
    "When that month already has an open question, ask nothing. Most weeks the right answer is no question.";

constexpr std::string_view kWeeklyPass =
    "## Weekly pass: the week, for its month\n\n"
    "{STORY_ONLY}\n\n"
    "Write the past seven days as a short piece in the month's shape in `Notes/life/weeks/YYYY/WXX.md`: keep its\n"
    "front matter and set `entry: drafted` and `entry_title` (the week the way a person would name it). One or\n"
    "two short paragraphs in the second person, in the order things happened, with only the dates, places and\n"
    "people the archive has, and one or two photos, each on a line of its own as\n"
    "`![<a short caption in the person's language>](photo:<UUID>)`. Keep the links and stats the file already\n"
    "had under `## From the archive`. A quiet week is a sentence. When a named era ends or begins, update\n"
    "`Registry/{identity}/eras/`.\n\n"
    "Ask no question in this pass.";

constexpr std::string_view kBiographyPass =
    "## Biography pass (manual)\n\n"
    "Write the life arc as two drafts.\n\n"
    "1. `Notes/life/eras.md`: the named eras (year-spans) under H2 headings, the span in italics and one or two\n"
    "   sentences each, plus one line of rationale per era. Era boundaries come from moves (location changes\n"
    "   lasting more than 6 months), job or school transitions (time-log clients and projects), shifts in who is\n"
    "   seen together, and changes of recurring places. Even a long life fits in 30 eras.\n"
    "2. `Notes/life/biography.md`: all eras woven in chronological order, one section per era under the same\n"
    "   heading, 2–3 paragraphs each (who was around, what mattered, recurring places, the shape of the period),\n"
    "   with the canonical names from the People and Places entity files. Say what is inferred, and flag the eras\n"
    "   the index is thin on.\n\n"
    "Existing files are the person's edits plus the earlier pass: refine rather than overwrite, and cite what\n"
    "changed.\n\n"
    "Signals, in priority order: time logs (`item_type='time_entry'`), photo locations clustered by year and\n"
    "locality, people co-occurrence per year, voice-memo transcriptions, existing rollups under `Notes/life/`.";

constexpr std::string_view kPeriodClosePass =
    "## Period close (Fennick.AI hero — manual)\n\n"
    "Goal: collect everything the accountant needs for the most recent period and assemble a handoff packet.\n"
    "Prefer the installed skill `.claude/skills/period-close/SKILL.md` when it exists; the steps below are the\n"
    "fallback and the contract that skill honours.\n\n"
    "1. Ask which period only when nobody has said: when this prompt names the period or a `run.md` exists under\n"
    "   `Notes/bookkeeping/`, close that one. Otherwise ask one `ask_question` with urgency high, defaulting to the\n"
    "   most recent complete calendar month, answerable in one spoken sentence, and wait.\n"
    "2. Read `Notes/bookkeeping/accountant.md` (the accountant's e-mail, billing entity, VAT or tax regime,\n"
    "   personal-versus-business split). When it is thin, ask once and write the answer there.\n"
    "2b. Before collecting anything, list the checklist (one row per source) and write\n"
    "   `Notes/bookkeeping/[{books}/]{period}/accountant-email-draft.md` (To line, Subject naming\n"
    "   the period, greeting, one line per checklist row saying what is still to come, sign-off). Keep it current\n"
    "   as files land in `attachments-to-send/`, naming a file only once it exists under that exact name. One\n"
    "   period, one company, one e-mail.\n"
    "3. Inventory the period with `query_assets` (`date_from`/`date_to`) and `parsed-time-logs/`.\n"
    "4. Collect statements, payouts and invoices by driving the person's own browser with the\n"
    "   `browser-automation` plugin. Ask with `ask_question` when a bank login needs their approval, never store\n"
    "   passwords, fall back to asking for the file, and ask for photos of missing receipts.\n"
    "5. Per transaction draft the amount, date, vendor, category (from earlier periods' patterns) and a\n"
    "   confidence. Raise a focused question for every low-confidence or ambiguous item, with the receipt paths\n"
    "   in `related_assets`.\n"
    "6. Assemble the packet under `Notes/bookkeeping/{period}/`: `index.md`, receipt images, transcripts and\n"
    "   statements.\n"
    "7. Stop changing the e-mail: a last pass on the summary, a numbered attachment list in date order whose\n"
    "   every file is in `attachments-to-send/`, the folder link. Then set `status:\"review\"` and stop: send\n"
    "   nothing and make no mail draft. Only the person marks the close done.\n\n"
    "**Confidence is a feature**: never guess a category silently.";

constexpr std::string_view kAfterClosePass =
    "## After the close (Fennick.AI — the favour ask)\n\n"
    "The person has just marked a period closed. Ask for **one favour** built from what that close took, and\n"
    "carry it out on a yes. Prefer `.claude/skills/after-close/SKILL.md`.\n\n"
    "Read `Notes/bookkeeping/asks.md` first. When it already has an entry for this period, this round was\n"
    "started again to handle an answer: do what was agreed, record the outcome and stop.\n\n"
    "Otherwise:\n"
    "- Choose one favour. When the close left things unresolved, the only honest ask is what went wrong.\n"
    "- Ask it with `ask_question`, `kind: favour`, stamped with the period, the ask in `note:` (never\n"
    "  `context:`, which never leaves the computer), one or two sentences under 40 words.\n"
    "- For now the favour is feedback: when something went wrong, offer to file the report\n"
    "  (`preview_bug_report`, `submit_bug_report`, sent only on a yes); else ask how it went in a few spoken\n"
    "  sentences. The feedback ask carries no suggested actions.\n"
    "- Never the same favour twice. Never call the second button permanent, and never promise to ask only once.\n"
    "- Append what was asked to `asks.md`. Then exactly one question, and end the turn.\n\n"
    "Hard rules: every number comes from the fact block given, no figure from the person's books; never ask a\n"
    "paying customer for money; nothing that asks for their data or costs them money.";

constexpr std::string_view kNightlyCheckPass =
    "## Nightly check (Fennick.AI)\n\n"
    "Most nights nothing needs doing: say so and stop. Do no reading of the person's life for patterns.\n\n"
    "Look only at time and periods:\n"
    "- Has a new period begun since the last close?\n"
    "- Is a started period still unfinished long enough to mention?\n"
    "- Is something waiting on the person (an unanswered question, a letter drafted and never sent) that time\n"
    "  has made more pressing?\n\n"
    "When one is true, ask at most one question about the books, following the questions convention in\n"
    "`Registry/{identity}/questions/`, with the readable prose in `note:`. Otherwise write nothing at all.";

std::string_view pass_text(DreamerCadence c) {
  switch (c) {
    case DreamerCadence::Narrative:
      return kNarrativePass;
    case DreamerCadence::Detective:
      return kDetectivePass;
    case DreamerCadence::Weekly:
      return kWeeklyPass;
    case DreamerCadence::Biography:
      return kBiographyPass;
    case DreamerCadence::PeriodClose:
      return kPeriodClosePass;
    case DreamerCadence::AfterClose:
      return kAfterClosePass;
    default:
      return kNightlyCheckPass;
  }
}

std::string dreamer_wrapper(DreamerCadence c, std::string_view now, std::string_view vault, std::string_view today) {
  return fmt::format(
      "It is {}.\n\n"
      "You are running as the {} *dreamer* cron (cadence: {}).\n"
      "This is NOT the hourly utility cron — the utility cron handles per-item\n"
      "triage, skill-relevance tagging, and orientation-board refreshing. Your\n"
      "job is the slower, narrative-oriented pass described below.\n\n"
      "Vault path: {}\n"
      "Today: {}\n\n"
      "{}\n\n"
      "{}\n\n"
      "{}",
      now, base::app_display_name(), models::cadence_name(c), vault, today, apply_story_only(pass_text(c)),
      round_attribution_section(models::cadence_word(c)), kClosingLines);
}

std::string list_or_none(const std::vector<std::string>& items) {
  if (items.empty()) return "(none detected — discover them by querying the span)";
  return fmt::format("{}", fmt::join(items, ", "));
}

std::string first_chapter(const models::EraRef& era, std::string_view now, std::string_view vault,
                          std::string_view today) {
  const std::string section = fmt::format(
      "## First chapter — \"{0}\"  ({1} → {2})\n\n"
      "The user opened their Life Book and chose the chapter for **{0}**. Write ONE focused chapter, and ask the\n"
      "few questions only they can answer.\n\n"
      "### Detected context (your warm start — verify and deepen, don't just trust it)\n\n"
      "- Span: {1} to {2}\n"
      "- Recurring places: {3}\n"
      "- Recurring people: {4}\n\n"
      "### What to do\n\n"
      "1. Re-query the span: `query_assets` with `date_from`/`date_to`, the People and Places entity files,\n"
      "   and the time logs (`item_type='time_entry'`).\n"
      "2. Before writing, read `Notes/life/biography-feedback.md` and apply every standing correction, and fold in\n"
      "   the answered questions under `Registry/{{identity}}/questions/` with `asked_by: dreamer:biography` and\n"
      "   `status: answered`. A correction is fixed in the chapter and also appended as a dated one-line entry to\n"
      "   `biography-feedback.md` (created when absent, newest last); new detail goes in the chapter only.\n"
      "3. Append one chapter to `Notes/life/biography.md` under an H2 equal to the era name, with the year-span in\n"
      "   italics, 2–3 paragraphs, inserted in chronological order without touching other chapters; when the\n"
      "   chapter already exists, refine it in place.\n"
      "4. Add or update the era's entry in `Notes/life/eras.md`.\n"
      "5. Raise the 2–4 highest-value questions with `ask_question`, each with an honest `urgency`, a short\n"
      "   `context` and 1–3 asset paths from the span in `related_assets` (for example: who is the person who\n"
      "   keeps appearing in the {1} photos?).\n"
      "6. Write the best-effort chapter now; do not wait for answers.",
      era.name, era.date_start, era.date_end, list_or_none(era.top_places), list_or_none(era.top_people));
  return fmt::format(
      "It is {}.\n\n"
      "You are running as the {} *dreamer* — the first-chapter (biography)\n"
      "pass. The user picked a specific era to write; your whole job this run is that\n"
      "one chapter plus the clarifying questions that make it better.\n\n"
      "Vault path: {}\n"
      "Today: {}\n\n"
      "{}\n\n"
      "{}\n\n"
      "{}",
      now, base::app_display_name(), vault, today, section, round_attribution_section("biography"), kClosingLines);
}

std::string first_run(std::string_view now, std::string_view vault, std::string_view today) {
  return fmt::format(
      "## First run — what they told you ({})\n\n"
      "Today is {}. The vault is at `{}`.\n\n"
      "The person has just answered, by voice or by typing, the question card with slug **`setup-business`** under\n"
      "the active identity's `questions/` folder. Read it first. When it is not there yet, wait and look again\n"
      "rather than proceed.\n\n"
      "### What to do\n\n"
      "Write `Notes/setup.md` with exactly these headings and bullet prefixes:\n\n"
      "```markdown\n"
      "## Archive\n"
      "- what to remember: <in their words>\n"
      "\n"
      "## Conventions\n"
      "- standing instructions: <anything they want always done or never done>\n"
      "```\n\n"
      "### The rules, in order of how badly breaking them hurts\n\n"
      "1. **Write only what they said.** Leave the `people:` and `named:` lines out when they mentioned no one.\n"
      "   Never write \"unknown\", infer or guess.\n"
      "2. **Their words, not yours.** Keep their phrasing; tidy only what would not read.\n"
      "3. **One chapter, and only if they gave you one.** Otherwise leave `## First chapter` out entirely.\n"
      "4. **Do not ask them anything.** No question cards in this run.\n"
      "5. **Do not touch anything else.** No other file, note or setting.\n\n"
      "Then stop. Writing the file IS the whole job.",
      now, today, vault);
}

std::string unattended_opening(std::string_view title, std::string_view app, std::string_view now,
                               std::string_view vault, std::string_view today) {
  return fmt::format(
      "## {} ({})\n\n"
      "Today is {}. The vault is at `{}`. You are running unattended from the\n"
      "{} app; there is no terminal in front of anyone. **Every question goes through the `ask_question` tool**:\n"
      "after asking one, end your turn and wait; the answer comes back into this session.",
      title, now, today, vault, app);
}

std::string money_round(std::string_view now, std::string_view vault, std::string_view today) {
  std::string out = unattended_opening("Money round", "Pennyrook", now, vault, today);
  out +=
      "\n\n**Follow the installed skill.** Read `.claude/skills/money-act/SKILL.md` first: it is the whole method.\n"
      "Two things only, in case it is missing:\n\n"
      "1. **Start from what the person said.** Their answer to the first screen is the card with slug\n"
      "   `setup-business` under the active identity's `questions/` folder in `Registry/`: which banks and cards,\n"
      "   what worries them, and what they said would be most interesting, which becomes the first section of the\n"
      "   report.\n"
      "2. **The laws.** You read banks in a real browser the person signs into themselves and you never store, ask "
      "for or type a password. You ask whether to keep something, never whether it is there. You analyse and never "
      "advise. You change, cancel or send nothing without a yes for that one action, and you verify at source "
      "afterwards. Nothing leaves this computer. Photos, browsing history and Messages are asked for in context, per "
      "payment, in a narrow window, and never swept.\n\n"
      "**Run every `browser-automation` command alone**: never with `;`, `&&`, a pipe or `sleep` around it. Alone\n"
      "it matches the vault's allow rule, while the agent's safety check judges a chained line as a whole. To wait,\n"
      "run `sleep` as its own command.\n\n";
  out += bills_section(fs::path(std::string(vault)), today);
  out +=
      "Write to `Notes/money/`: `round.md` as the round goes (what was read, what waits on whom, `live_row` while\n"
      "one is named), `rows/{YYYY-MM}.md` for every transaction as it is named, `reports/{period}.md` as the\n"
      "deliverable (one per month, quarter and year read), `ledger.md`, `items/`, `evidence/`, `lines/`,\n"
      "`actions.md`. Answer anything open under `asks/` first. The app shows those files; nothing else needs\n"
      "rendering. A portal that needs the person is asked with `kind: \"login\"`; a recurring charge that needs a\n"
      "decision with `kind: \"judgment\"` and the suggested actions the skill names.\n\n";
  out += round_attribution_section("money-round");
  return out;
}

std::string map_scan(std::string_view now, std::string_view vault, std::string_view today) {
  std::string out = unattended_opening("Map scan", base::app_display_name(), now, vault, today);
  out +=
      "\n\n**Follow the installed skills.** `.claude/skills/growth-laws/SKILL.md` first, then\n"
      "`.claude/skills/growth-round/SKILL.md` (the whole method; it names the other skills). Every move comes from\n"
      "the map's plan (`.claude/skills/growth-plan/SKILL.md`): when `lwf_map`'s `plan.todo` lists something\n"
      "missing, building it is the work, and a bet whose review date has come (`plan.reviews_due`) is read before\n"
      "anything new is proposed.\n\n"
      "**No maps yet** (`Notes/lurewell/maps/` is empty) is the first run: the answers to the opening questions\n"
      "are cards under the active identity's `questions/` folder. Create the map first with `create_map` (with\n"
      "`shared=` for any folder the answer names) before reading any source or asking, then act on what the\n"
      "answer points to before asking only what is still missing.\n\n"
      "**Maps exist:** answer the person's open asks first (`maps/<map>/asks/`, `status: open`), then refresh\n"
      "each map since its `last_scan`, or the one asked about. Check the work with `lwf_map` and fix every\n"
      "problem it lists. Never write a `ring:` key (rings are computed from events). A scan contacts nobody.\n\n"
      "**Next steps say whose move they are** (`next_step_by: person|agent|them`): do `agent` steps now, check\n"
      "`them` steps in the sources; an `agent` step promised for later gets a `due` date, and the app wakes the\n"
      "map's round that day.\n\n"
      "**Never end with nothing for the person to do.** When none of the round's cards on a map is open, ask one:\n"
      "the most pressing `person` step as `Done|Not yet|Drop it` or its decision, else the next step of the\n"
      "best-ranked bet or the next piece of the plan with `suggested_actions` `Do it|Not now`. A card about a bet\n"
      "carries its `sector` and `bet`.\n\n"
      "**A map you leave with no open card gets its next round booked.** With nothing to ask yet, book it with\n"
      "`schedule_round` giving `map`, `at` and a few-word `reason`. A map left with neither card nor booking is\n"
      "started again by the app the next morning at 07:00. A map whose `map.md` says `paused: true` is worked only\n"
      "when the person asks.\n\n"
      "**Do the math before you propose a move** (growth-laws 17, growth-plan § 4 `math`): the people at that\n"
      "stage today, the rate at each step, the product in the bet's window, in one line on the card. A move whose\n"
      "likely result rounds to nothing is not proposed; brand and audience bets are judged by leading signals.\n\n"
      "**Chores go in one card.** What the round needs from the person only to carry on is asked with\n"
      "`chores: yes` and `books: <map>`, which updates the map's one *Things I need from you* card, every open\n"
      "chore one line in its `note`.\n\n"
      "**Copy is assumed bad until the person shaped it.** Read `.claude/skills/growth-marketing-craft/SKILL.md`\n"
      "in full every time, and the content-studio copy and voice references. Ask first on one card without\n"
      "`review:`: two or three specific prompts, a spoken answer welcome. Build from their answer, mark their\n"
      "lines, and put `from_the_person:` and `craft:` in the front matter, which the app requires on any card with\n"
      "`review:` on a draft or gallery. Up to three answers per card. The app's *Something's off?* outcome comes\n"
      "back with what to do; a critique is never answered by polishing; after one send-back, offer one-line\n"
      "directions or take dictation.\n\n"
      "**Any piece of content goes to the content studio from the first draft**: the round writes only the brief\n"
      "and sends it with `studio_brief`; with no content studio it makes one with `create_studio`. Only a note to\n"
      "one named person and a reply in a running thread stay with the round.\n\n"
      "**The person's dictation is raw material, not the text**: shape it, keep their words where they carry, and\n"
      "show them the result.\n\n";
  const std::string shared = shared_places_section(fs::path(std::string(vault)));
  if (!shared.empty()) out += shared + "\n\n";
  out += round_attribution_section("growth-round");
  return out;
}

std::string studio_session(std::string_view now, std::string_view vault, std::string_view today) {
  std::string out = unattended_opening("Studio session", base::app_display_name(), now, vault, today);
  out +=
      "\n\n**Follow the installed skills.** Read `.claude/skills/content-studio/SKILL.md` and its\n"
      "`references/brief.md` in full first, then `growth-laws` and `growth-studio` (its section *Working as a\n"
      "studio*). The studio's `CHARTER.md` wins over any brief.\n\n"
      "For each brief in the studio's `queue/` with `status: open` or `working`, oldest first:\n"
      "1. Set it `working`, make the variations, choose the best and finish it.\n"
      "2. Put it on one gallery page (`Media/studios/<studio>/<brief>/gallery.md`) with two or three whole\n"
      "   alternatives, the recommended one first, each with its cost and time; images as JPEG previews each under\n"
      "   1.5 MB, and the page under 6 MB so it reaches the phone.\n"
      "3. Ask one card with `review:` the gallery, `studio:`, `books:` (the brief's map), its `sector` and `bet`,\n"
      "   and up to three `suggested_actions` (never *Something's off*, which the app puts on every card). Record\n"
      "   the card in the brief.\n"
      "4. On the answer write the pick and its reasons into `lessons.md` and the map's `house-style-<map>.md`,\n"
      "   make the pick well, and set the brief `done` with outputs, costs and what the round should do next.\n\n"
      "Copy rules as the map scan's, plus: copy for strangers carries `brief:` with `reader:` and `awareness:`,\n"
      "`hooks_tried:` (at least 5) and `reader_test:`; the app refuses the card without them (a charter with\n"
      "`makes: software` and Strategy's planning pages are exempt).\n\n"
      "Nothing made goes out: no posting, uploading, sending or buying. With no brief open, working or waiting on\n"
      "a card, say so in `log.md` and finish.\n\n";
  out += round_attribution_section("studio");
  return out;
}

std::string workstream_session(std::string_view now, std::string_view vault, std::string_view today) {
  std::string out = unattended_opening("Workstream session", base::app_display_name(), now, vault, today);
  out +=
      "\n\nThe workstream's `CHARTER.md` (what it is for, what it reads, what it may touch, what it never does)\n"
      "wins. Read `lessons.md` before making anything.\n\n"
      "For each job in `queue/` with `status: open` or `working`, oldest first:\n"
      "1. Set it `working` and do the work.\n"
      "2. Put the result on one review page (a Markdown file in the workstream's media folder, every number with\n"
      "   its source).\n"
      "3. Ask one card with `review:` that page and `workstream:` its name, asking the one decision needed\n"
      "   (`suggested_actions` with two or three answers, and room to say what is off). Record the card in the job.\n"
      "4. On the answer keep the corrections in `lessons.md`, finish, and set the job `done` with its outputs.\n\n"
      "A wake-up with no job is the charter's regular work: write it as a job first, then work it.\n\n"
      "Nothing goes out: no sending, submitting, paying or signing. Prepare it in the person's own browser when\n"
      "the charter says so, bring it to the front and ask. Unknown stays unknown and becomes a card. With nothing\n"
      "open, say so in `log.md` and finish.\n\n";
  out += round_attribution_section("workstream");
  return out;
}

// ---- the bills section ----

std::string text_of(const codec::yaml::Value& fm, std::string_view key) {
  const auto* v = fm.find(key);
  if (!v || v->kind != codec::yaml::Value::Kind::String) return {};
  return std::string(base::trim(v->text));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The first `n` characters of a UTF-8 text.
std::string head_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(text.substr(0, i));
}

bool refuses_payment(std::string_view answer) {
  std::string a = ascii_lower(answer);
  while (!a.empty() && (a.back() == '.' || a.back() == '!')) a.pop_back();
  const std::string t(base::trim(a));
  for (std::string_view no : {"no", "not yet", "dont pay", "don't pay", "do not pay", "leave it for now",
                              "i'll do it later", "leave them for now"})
    if (t == no) return true;
  return false;
}

}  // namespace

std::string card_context_text(const codec::yaml::Value& frontmatter) { return text_of(frontmatter, "context"); }

std::optional<std::string> period_close_section(DreamerCadence cadence, const std::optional<std::string>& period) {
  if (cadence != DreamerCadence::PeriodClose || !period) return std::nullopt;
  const std::string p(base::trim(*period));
  if (p.empty()) return std::nullopt;
  return fmt::format(
      "## The period\n\nThe person chose to close **{0}** (the app has already written its `run.md`). Close {0}: do "
      "NOT ask which period, and use `{0}` verbatim as the period slug everywhere.",
      p);
}

std::string bills_section(const fs::path& vault, std::string_view today) {
  const auto config = config::load_config();
  const auto today_day = decisions::parse_iso_date(today);
  if (!config || !config->active_identity_id || !today_day || base::trim(today).size() != 10) return {};
  std::vector<std::pair<std::string, std::string>> lines;  // answered_at, line
  const vault::CardWalkOptions active{.identity = config->active_identity_id};
  vault::walk_question_cards(models::registry_dir(*config), active, [&](const fs::path& path, const std::string& text) {
    auto split = base::split_frontmatter(text);
    if (!split) return true;
    auto fm = codec::yaml::read_mapping(split->frontmatter);
    if (!fm) return true;
    if (!services::names_a_bill(text_of(*fm, "kind"), text_of(*fm, "question"))) return true;
    const std::string answer = text_of(*fm, "answer");
    if (decisions::question_card_status(text) != "answered" || text_of(*fm, "answered_by") != "user" ||
        answer.empty() || !text_of(*fm, "off_reasons").empty() || answer.starts_with("Something's off") ||
        refuses_payment(answer))
      return true;
    const std::string answered_at = text_of(*fm, "answered_at");
    if (answered_at.size() < 10) return true;
    const auto day = decisions::parse_iso_date(std::string_view(answered_at).substr(0, 10));
    if (!day || *day > *today_day || *day < *today_day - 45) return true;
    // Only the person's own answer, given to the bill card the daemon keeps
    // the record of, tells a round to pay; the bill is quoted as the person
    // saw it, whatever the card file says now.
    const services::GrantFinding told = services::persons_standing_answer(vault, path, text, services::kPaymentCard);
    if (told.check != services::GrantCheck::granted) return true;
    const services::ShownCard& shown = told.grant->record.shown;
    const std::string read_question = text_of(*fm, "question"), read_context = card_context_text(*fm);
    const std::string question(base::trim(
        services::recorded_form(read_question) == base::trim(shown.question) ? read_question : shown.question));
    const std::string context = head_chars(
        base::trim(services::recorded_form(read_context) == base::trim(shown.grants) ? read_context : shown.grants),
        200);
    lines.emplace_back(answered_at, fmt::format("- {}, on \"{}\"{}: \"{}\"", answered_at.substr(0, 10), question,
                                                context.empty() ? std::string() : " (the card: " + context + ")",
                                                head_chars(answer, 400)));
    return true;
  });
  if (lines.empty()) return {};
  std::sort(lines.begin(), lines.end());
  std::string body;
  for (const auto& [at, line] : lines) body += (body.empty() ? "" : "\n") + line;
  return "## Bills the person told you to pay\n\n"
         "These are the person's own answers on bill cards, quoted as they gave them. Where an answer says to pay or "
         "approve a bill, that is the person's instruction to pay that bill in this run: approve it or send it for "
         "payment in the portal named on the card, if `bills.md` does not already show it paid and the amount and "
         "payee still match the card. An answer that says not yet, or not to pay, is not an instruction to pay.\n\n" +
         body + "\n\n";
}

std::string shared_places_section(const fs::path& vault) {
  const auto notes = services::list_map_notes(vault);
  const auto maps = decisions::maps::list_growth_maps(notes.files);
  if (maps.empty()) return {};
  std::string out = "**Where the team keeps its work** (`shared:` in each `map.md`):";
  for (const auto& [slug, map_text] : maps) {
    const std::optional<std::string> shared = decisions::frontmatter_field(map_text, "shared");
    if (!shared) {
      out += fmt::format(
          "\n- {}: not in `map.md` yet. Record the place that the person's note, a brief or the setup "
          "answer names as `shared:` in its `map.md`; ask once, only when nothing names one.",
          slug);
    } else if (ascii_lower(*shared) == "none" || *shared == "[]") {
      out += fmt::format("\n- {}: none, so the team's work stays in the vault", slug);
    } else {
      out += fmt::format("\n- {}: {}", slug, *shared);
    }
  }
  out +=
      "\n\nKeep the team's work (drafts, designs, code, documents) in that place, and only the mechanical records "
      "(the map's notes, asks, tallies and reviews) in the vault.";
  return out;
}

std::string round_language_section() {
  auto config = config::load_config();
  if (!config) return decisions::language_line(decisions::LocaleUnreadable{});
  return decisions::language_line(decisions::read_locale_for_line(true, config->locale));
}

std::string one_map_scan_paragraph(std::string_view slug) {
  return fmt::format(
      "**This scan is for one map: `{0}`** (`Notes/lurewell/maps/{0}/`). Answer its open asks in `asks/` first, then "
      "refresh it since its `last_scan`, check it with `lwf_map` (map `{0}`), write today's three `## Lede` lines, "
      "set `books: {0}` (and `about:` when a card is about one person or asset) on every card you ask, and leave the "
      "other maps alone.",
      slug);
}

std::string build_round_prompt(DreamerCadence cadence, std::string_view now, std::string_view vault,
                               std::string_view today, const std::optional<models::EraRef>& era) {
  switch (cadence) {
    case DreamerCadence::Monthly:
      return build_life_story_prompt(now, vault, today, std::nullopt);
    case DreamerCadence::Biography:
      if (era) return first_chapter(*era, now, vault, today);
      return dreamer_wrapper(cadence, now, vault, today);
    case DreamerCadence::FirstRun:
      return first_run(now, vault, today);
    case DreamerCadence::MoneyRound:
      return money_round(now, vault, today);
    case DreamerCadence::GrowthRound:
      return map_scan(now, vault, today);
    case DreamerCadence::Studio:
      return studio_session(now, vault, today);
    case DreamerCadence::Workstream:
      return workstream_session(now, vault, today);
    default:
      return dreamer_wrapper(cadence, now, vault, today);
  }
}

}  // namespace qm::rounds
