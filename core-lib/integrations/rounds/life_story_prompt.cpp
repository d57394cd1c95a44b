#include "core-lib/integrations/rounds/life_story_prompt.h"

#include <fmt/format.h>

#include "core-lib/integrations/rounds/life_pieces.h"
#include "core-lib/integrations/rounds/prompt_sections.h"
#include "core-lib/services/config/config_service.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/life_periods.h"

namespace qm::rounds {

namespace fs = std::filesystem;
using decisions::LifePeriod;
using decisions::PeriodKind;

namespace {

constexpr std::string_view kNoteFromStory =
    "### When the person wrote to you from the story\n\n"
    "When this run carries a note from the person, it was typed or said under this piece and is about it. Do what\n"
    "it asks and change only what it touches. A correction (a day, a name, who was there) is fixed in the text and\n"
    "filed as a clue under `Notes/life/clues/` with `about:` the piece's period and their words quoted; something\n"
    "new goes in the same way into the part it belongs to. A question is answered on a card with `ask_question`,\n"
    "`period:` this piece. A wish about its films goes to the memory studio with `studio_brief`\n"
    "(`studio: memories`, `period:` this piece, their words quoted). The whole piece is written again only when it\n"
    "has no entry yet or they ask for that.";

constexpr std::string_view kBasedOn =
    "### Record what you used, and update rather than rewrite when asked\n\n"
    "Beside the file you write, write `<the same path without .md>.based-on.json` holding `written_at` (the\n"
    "timestamp set in the entry), `available` (the counts of `photo`, `video`, `voice_memo` and `time_entry` that\n"
    "the span held when written, counted with `query_assets`; the app later tells the person what is new since),\n"
    "`used` (`photo` ids placed or leaned on, `voice_memo` ids quoted, `answers` as question slugs, `clues` as clue\n"
    "paths, `pieces` read inside the span) and `parts` (a list of `part`, the first words of a paragraph or a day,\n"
    "with `used`, the ids that part rests on). Read the clues filed under the span first (their `about:` period\n"
    "overlaps it; the person's words outrank a guess). When an entry exists and the note asks to update it (or to\n"
    "add what is new), keep its text and every part the person edited, and work in only what changed since\n"
    "`written_at`. When the note names a part, rewrite that part only. Rewrite the whole only when asked or when\n"
    "there is no entry yet.";

constexpr std::string_view kEventPieceRule =
    "an event gets `Notes/life/events/YYYY/<start YYYY-MM-DD>-<slug>.md` with front matter `record: event`, `title`, "
    "`start` and `end` (`YYYY-MM-DD`), `period` (`YYYY-MM` of the start), `status: outline` (then `drafted` once the "
    "person has answered or adjusted it), `photos:` (up to six photo UUIDs) and `people:` in the month entry's form; "
    "its body has `## What the archive shows` (the days by hour and place, the gaps and the traces that explain "
    "them), `## Outline` (five to eight beats, the way there and back short, the days long), `## Draft` (the story in "
    "the person's language, two or three photos as `![<caption>](photo:<UUID>)`) and `## What I'd like to know` (at "
    "most three lines); beside it `<the same name>.based-on.json` as the based-on section says";

// The round reads photos by their captions, people and places: no tool it
// is offered hands it a photo itself.
constexpr std::string_view kAttachPhotoRule = "A photo is read by its caption, its people and its places.";

std::string tail_and_close() { return round_attribution_section("monthly") + "\n\n" + std::string(kClosingLines); }

std::string head(std::string_view now, std::string_view intro, std::string_view vault, std::string_view today) {
  return fmt::format("It is {}.\n\nYou are running as the {} *dreamer*{}\n\nVault path: {}\nToday: {}\n\n", now,
                     base::app_display_name(), intro, vault, today);
}

bool films_on() {
  auto config = config::load_config();
  return !config || config->life_films;
}

std::string month_shape(std::string_view now, std::string_view vault, std::string_view today, const std::string& month,
                        bool chosen) {
  const std::size_t dash = month.find('-');
  const std::string yyyy = dash == std::string::npos ? std::string() : month.substr(0, dash);
  const std::string mm = dash == std::string::npos ? std::string() : month.substr(dash + 1);
  std::string out = head(now,
                         ": the monthly pass, which writes one month of the person's life as\nan entry they will "
                         "read, fix and keep.",
                         vault, today);
  out += fmt::format("## A month, written as an entry: {}\n\n", month);
  out += chosen ? fmt::format("The person chose **{}**. Write that month; do not ask which.", month)
                : fmt::format(
                      "Nobody chose a month, so this is the pass after a month ended, or an answer coming "
                      "back. First fold every answered month question (`asked_by: dreamer:monthly`, "
                      "`status: answered`) into the month it is about. Then write **{}**, unless its entry "
                      "already exists and nothing new has arrived for it.",
                      month);
  out += fmt::format(
      "\n\n### Lay the month out first\n\n"
      "Before anything else, list the month's items day by day with `query_assets` (`date_from` {0}-01, `date_to` "
      "the month's last day): every day by hour (photos and videos, voice memos, the work log, breadcrumbs), its "
      "places, and its gaps (waking stretches of 2 h or more with no photo, video or voice memo on a day that has "
      "some, with what the other trails say). This is the month's skeleton.\n\n"
      "### Read every trail before you decide something is unknown\n\n"
      "For the stretches that matter read the breadcrumbs (`query_assets` with `item_type: breadcrumb` and the day: "
      "walks, sleep and time outdoors, messages, payments with minute and merchant), the work log, memos and "
      "transcripts, the photos either side with their people and places, the People entities and the notes. A gap "
      "whose traces explain it is no gap. Read message text only for the stretches needed, never the whole month.\n\n"
      "### Read the month\n\n"
      "Use the tools for {0}-01 to the month's last day (`query_assets` with `date_from`/`date_to`, the People and "
      "Places entity files; notes and time logs dated in the month count). {3} Read `Notes/life/biography-feedback.md` "
      "(standing corrections: never contradict one) "
      "and the answered questions with `asked_by: dreamer:monthly` before writing.\n\n"
      "### Write `Notes/life/months/{1}/{2}.md`\n\n"
      "Keep its front matter (add `rollup_type: monthly`, `rollup_status: done` when the file is new) and set "
      "`entry: drafted`, `entry_title`, `entry_written_at: {4}`, `photos:` (up to 3 UUIDs) and `people:` (at most "
      "eight, most present first, each `{{name: …, slug: …, role: …}}` in the person's language, `child: true` for "
      "the person's own children; nobody the archive does not show, and an unsure role is left out).\n\n"
      "⛔ When the front matter says `entry_edited: true`, do NOT change the entry: add at most a question and stop.\n\n"
      "Under the front matter:\n"
      "1. `# <Month name> {1} · <entry_title>`\n"
      "2. Two or three short paragraphs in the second person, in the order things happened, guesses said as guesses, "
      "a quiet month short; two to four photos, each on its own line as "
      "`![<a short caption in the person's language>](photo:<UUID>)`.\n"
      "3. `## Day by day`: one plain line per day that has anything (weekday and date, where, what the traces say); "
      "each unexplained stretch marked `no trace HH:MM–HH:MM`, filled in when an answer comes.\n"
      "4. Earlier sections kept under `## From the archive`.\n\n"
      "### Ask the one thing only they can answer\n\n"
      "Ask **one** question with `ask_question` (two at most), about the stretches still thin after every trail, "
      "together, saying what was read; else who is in a photo, what a day was, why a place mattered. The card's "
      "`note` says what was read and may name one unconnected source that could have answered; give 1–3 "
      "`related_assets` (the photos either side of the stretch) and `period: {0}`. When an answer corrects the "
      "entry, fix it and add a dated line to `Notes/life/biography-feedback.md`.\n\n"
      "Then update the era and group entities whose membership changed, `Notes/life/long-horizon-context.md` when "
      "the month moved the bigger picture, and `Notes/life/years/{1}.md` when it is already written and not edited "
      "(its paragraphs, its `## Month by month` line and, if needed, its `people:`). Fold the daily pass's "
      "`## Notes for the month` into the entry and remove that section.\n\n"
      "**The events inside the month.** A trip, a celebration or a dense day inside {0} gets its own piece, as the "
      "nightly round makes one ({5}), unless `Notes/life/events/` already has it. At most three, the ones that carry "
      "the month; say in the entry where each happened, in a sentence, and the app shows each piece under the "
      "month.\n\n",
      month, yyyy, mm, kAttachPhotoRule, now, kEventPieceRule);
  if (films_on())
    out += fmt::format(
        "**The month's films.** When {0} has enough material (photos or clips on three or more days, and 15 or more "
        "of them, as `query_assets` counts), brief the memory studio once for the month and its events with "
        "`studio_brief` (`studio: memories`, `period: {0}`, a `title`, and a brief naming the entry and each event "
        "piece, the audiences, each in the language they would read, and that the person picks between cuts in "
        "different styles), making the `memories` studio with `create_studio` first when the vault has none. Never "
        "brief a month twice (when `create_studio` without a name shows a brief for {0}, leave it), and tell the "
        "person nothing now.",
        month);
  else
    out +=
        "Films are off (the person's switch under Your account): make none and brief no studio. When the person "
        "asks for a film in their own words, tell them the switch is under Your account.";
  out += "\n\n" + std::string(kNoteFromStory) + "\n\n" + std::string(kBasedOn) +
         "\n\nDo not wait for answers: write the best entry you can now.\n\n" + tail_and_close();
  return out;
}

std::string year_shape(std::string_view now, std::string_view vault, std::string_view today, const std::string& y) {
  std::string out = head(now,
                         fmt::format(": the year pass, which writes one year of the person's life as an entry\nthey "
                                     "will read, fix and keep. The person chose **{0}**. Write that year; do not ask "
                                     "which.",
                                     y),
                         vault, today);
  const bool this_year = today.substr(0, 4) == y;
  out += fmt::format(
      "## A year, written as an entry: {0}\n\n{1}\n\n"
      "### Read the year from its months first\n\n"
      "Read every written month entry in `Notes/life/months/{0}/`, the event pieces in `Notes/life/events/{0}/`, the "
      "weeks in `Notes/life/weeks/{0}/`, the answered questions, `Notes/life/biography-feedback.md` and "
      "`Notes/life/eras.md`. Months with no entry are read lightly with `query_assets` and the "
      "memos that say most. {2}\n\n"
      "### Write `Notes/life/years/{0}.md`\n\n"
      "Front matter `type: yearly-rollup`, `year: {0}`, `rollup_status: done` when new; set `entry: drafted`, "
      "`entry_title`, `entry_written_at: {3}`, `photos:` (up to 3) and `people:` (at most eight, in the month "
      "entry's form).{4}\n\n"
      "⛔ When the year's front matter says `entry_edited: true`, do NOT change their text; stop.\n\n"
      "The entry: `# {0} · <entry_title>`; three to six short paragraphs in the second person with three to six "
      "photos; `## Month by month` with one line per month as `- <Month> · <the month's title, or a few words>`; "
      "earlier sections kept under `## From the archive`.\n\n"
      "Ask at most one question with `ask_question`, `period: {0}`, only when one answer would change the year's "
      "story (why a move happened, what a year-long thread was).\n\n",
      y, kStoryOnlyParagraph, kAttachPhotoRule, now,
      this_year ? fmt::format(" {0} is not over: write it as the year so far, and say so in a word in the title or the "
                              "first line.",
                              y)
                : std::string());
  // Appended piece by piece: g++ 12 warns falsely on the chained form.
  out += kNoteFromStory;
  out += "\n\n";
  out += kBasedOn;
  out += "\n\nDo not wait for answers: write the best year you can now.\n\n";
  out += tail_and_close();
  return out;
}

std::string piece_shape(std::string_view now, std::string_view vault, std::string_view today, const LifePeriod& p) {
  const fs::path root{std::string(vault)};
  const fs::path notes = root / "Notes";
  std::optional<fs::path> file;
  if (p.kind == PeriodKind::range)
    for (const EventPiece& e : list_event_pieces(notes))
      if (e.period.first == p.first && e.period.last == p.last) {
        file = e.file;
        break;
      }
  if (!file) file = life_piece_path(notes, p);
  std::string f = "Notes/life/periods/" + p.label + ".md";
  if (file) {
    const fs::path rel = file->lexically_relative(root);
    if (!rel.empty() && *rel.begin() != "..") f = rel.generic_string();
  }
  std::string_view inside, h;
  switch (p.kind) {
    case PeriodKind::window:
    case PeriodKind::quarter:
      inside =
          "the month entries inside it (`Notes/life/months/YYYY/MM.md`, the ones with `entry:`) and the event "
          "pieces in `Notes/life/events/`";
      h = "## Month by month";
      break;
    case PeriodKind::day:
      inside = "the archive for the day itself (photos, memos, notes, the work log, breadcrumbs), hour by hour";
      h = "## Hour by hour";
      break;
    case PeriodKind::decade:
      inside = "the year entries inside it (`Notes/life/years/YYYY.md`), then their months and events";
      h = "## Year by year";
      break;
    default:
      inside =
          "the days inside it (`Notes/life/days/YYYY/MM/DD.md` where written) and the archive day by day; "
          "`query_assets` for its month(s) gives each day by hour, its places and its gaps";
      h = "## Day by day";
  }
  const std::string title = life_period_title(p);
  const std::string start = decisions::format_ymd(p.first), end = decisions::format_ymd(p.last);
  std::string out = head(now,
                         fmt::format(": writing one piece of the person's life as an entry they will read, fix\nand "
                                     "keep. The person chose **{}** ({} to {}). Write that piece; do not ask which.",
                                     title, start, end),
                         vault, today);
  out += fmt::format(
      "## A piece of a life, written as an entry: {0}\n\n{1}\n\n"
      "### Read what is inside it first\n\n"
      "Read {2}, then the answered questions, `Notes/life/biography-feedback.md` and the clues filed under the span. "
      "Use the tools for {3} to {4}: `query_assets` with `date_from`/`date_to`, the People entities. {5}\n\n"
      "### Write `{6}`\n\n"
      "Keep or add its front matter; set `entry: drafted`, `entry_title`, `entry_written_at: {7}`, `photos:` (up to "
      "3) and `people:` (at most eight `{{name, slug, role}}`, `child: true` for the person's own children).{8}\n\n"
      "⛔ When its front matter says `entry_edited: true`, change it only where the person's note asks.\n\n"
      "{9}\n\n"
      "The entry: `# {0} · <entry_title>`, then short paragraphs in the second person in the order things happened, "
      "photos as `![<a short caption in the person's language>](photo:<UUID>)`. Then `{10}`: one line per part, "
      "plainly.\n\n"
      "Ask at most one question with `ask_question`, `period: {11}`, only when one answer would change the piece.\n\n"
      "{12}\n\n",
      title, kStoryOnlyParagraph, inside, start, end, kAttachPhotoRule, f, now,
      p.kind == PeriodKind::range
          ? " This is a named piece (a trip, a weekend, an event): keep `record: event`, `title`, `start`, `end`, set "
            "`status: drafted`, and keep its working sections (`## What the archive shows`, `## Outline`, `## What "
            "I'd like to know`) under the story, which goes in `## Draft`."
          : "",
      kNoteFromStory, h, p.label, kBasedOn);
  return out + tail_and_close();
}

std::string chapters_shape(std::string_view now, std::string_view vault, std::string_view today, const std::string& p) {
  std::vector<LifeChapter> chapters;
  if (auto t = decisions::parse_ymd(today)) chapters = read_life_chapters(fs::path(std::string(vault)) / "Notes", *t);
  std::string line;
  for (const LifeChapter& c : chapters)
    if (c.period.label == p) {
      line = fmt::format(
          "The person chose the chapter **{}** ({} to {}). Work on that chapter: its heading, its date "
          "line and its text in `Notes/life/eras.md`, and its section in `Notes/life/biography.md`. "
          "Leave the other chapters as they are unless their note asks otherwise.",
          c.name, c.first_year, c.last_year);
      break;
    }
  if (line.empty())
    line = chapters.empty()
               ? "The person chose **Your life**, and it has no chapters yet. Find them and write them; do "
                 "not ask which."
               : "The person chose **Your life**. Its chapters are written: refine them with what the "
                 "archive and the pieces written since show, and do what their note asks.";
  std::string out = head(
      now, ": writing the chapters of the person's life, which they will read, fix\nand keep. " + line, vault, today);
  out += fmt::format(
      "## The chapters of a life\n\n{0}\n\n"
      "### Read what is written first\n\n"
      "Read the decades, years and months already written with `entry:`, the event pieces, the answered questions, "
      "`Notes/life/biography-feedback.md` and the clues in `Notes/life/clues/`, then the archive across the years, "
      "year by year. A chapter is a stretch the person would name: its edges are found in moves that lasted, changes "
      "of work, people who came and went, places that recur.\n\n"
      "### Write `Notes/life/eras.md`\n\n"
      "Front matter `record: eras` when new. Under `# Your life`, one `## <the chapter the way a person would name "
      "it>` "
      "per chapter, oldest first; the next line is its span in italics with four-digit years such as `*1985 – 1994*` "
      "or `*August 2019 – present*`, because the app reads a chapter's years from that line and a chapter without a "
      "year there does not show. Then two or three sentences in the second person, and one plain line per chapter on "
      "what its edges rest on. A thinly covered stretch is still a chapter, written short and said to be thin.\n\n"
      "### Then `Notes/life/biography.md`\n\n"
      "The same chapters as `## ` sections in the same order, two or three short paragraphs each, with photos.\n\n"
      "⛔ Both files may hold the person's edits and the earlier pass: refine rather than overwrite, keep every "
      "sentence they wrote, and keep the chapters in the order of their years.\n\n"
      "{1}\n\n"
      "Ask at most one question with `ask_question`, `period: {2}`, only when one answer would move a chapter's "
      "edges.\n\n",
      kStoryOnlyParagraph, kNoteFromStory, p);
  return out + tail_and_close();
}

bool all_digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string build_life_story_prompt(std::string_view now, std::string_view vault, std::string_view today,
                                    const std::optional<std::string>& period) {
  std::string p = period ? std::string(base::trim(*period)) : std::string();
  if (!p.empty()) {
    if (p == "life" || p.starts_with("era-")) return chapters_shape(now, vault, today, p);
    if (p.size() == 4 && all_digits(p) && today.size() >= 4 && p <= today.substr(0, 4))
      return year_shape(now, vault, today, p);
    const auto t = decisions::parse_ymd(today);
    if (auto lp = decisions::parse_life_period(p); lp && t && lp->first <= *t) {
      switch (lp->kind) {
        case PeriodKind::decade:
        case PeriodKind::window:
        case PeriodKind::quarter:
        case PeriodKind::week:
        case PeriodKind::day:
        case PeriodKind::range:
          return piece_shape(now, vault, today, *lp);
        default:
          break;
      }
    }
  }
  const auto t = decisions::parse_ymd(today);
  if (p.size() == 7 && t)
    if (auto first = decisions::parse_ymd(p + "-01"); first && *first <= *t && base::trim(today).size() >= 10)
      return month_shape(now, vault, today, p, true);
  std::string month;
  if (t) month = t->month == 1 ? decisions::format_ym(t->year - 1, 12) : decisions::format_ym(t->year, t->month - 1);
  return month_shape(now, vault, today, month, false);
}

}  // namespace qm::rounds
