#include "core-lib/services/areas/stream_rounds.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/services/entry_list_steps.h"
#include "core-lib/services/maps/wakeups.h"
#include "core-lib/services/areas/workstreams.h"
#include "base/text.h"
#include "core-lib/vault/note_rewrites.h"
#include "decisions/slug_rules.h"
#include "decisions/card_fields.h"
#include "decisions/life_periods.h"
#include "decisions/maps/text_steps.h"
#include "decisions/text_rules.h"
#include "decisions/workstream_cards.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

std::string streams_list(const std::vector<models::WorkstreamSummary>& streams) {
  if (streams.empty()) return "none yet";
  std::vector<std::string> parts;
  for (const auto& s : streams) parts.push_back(fmt::format("`{}` ({})", s.name, s.title));
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string making_text(std::string_view folder, std::string_view list) {
  return fmt::format(
      "**You make the person's work streams** (the line *Keep each of my work streams moving*). Their answer to the\n"
      "card `work-streams` (in your backlog, or `Registry/<identity>/questions/work-streams.md`) names the things "
      "that keep going at work: a\n"
      "client, a product, a project, and what's next in each. For each one:\n"
      "\n"
      "1. `create_workstream` with a short slug `name`, `title` = the stream in their words, `area` = `Your work "
      "streams`, `purpose` = one\n"
      "   sentence in their words. **No `wake`**: a stream works only when the person presses *Keep working on the "
      "next steps*.\n"
      "   A stream already there under that name or title gets their new words in its next steps; never make one "
      "twice.\n"
      "2. Write `{0}/<name>/next-steps.md`:\n"
      "   ```markdown\n"
      "   ---\n"
      "   record: next-steps\n"
      "   paused: false\n"
      "   ---\n"
      "   # <title>: next steps\n"
      "\n"
      "   - [ ] <a next step, in their words>\n"
      "   ```\n"
      "   Only what they said; nothing invented. Said nothing about what's next: the list stays empty.\n"
      "3. Do not work any stream, and ask no card per stream: within a minute the app puts a *Keep working on the "
      "next steps*\n"
      "   card on each one, with its first step.\n"
      "\n"
      "If the answer names nothing you can make a stream of, ask one card (`workstream: biz-streams`) with what you "
      "need. A\n"
      "later answer on a card of this workstream that names a new stream: the same steps. One dated line in `log.md` "
      "naming the\n"
      "streams you made, then stop. Streams now: {1}.",
      folder, list);
}

std::string week_goals_text(std::string_view folder, std::string_view list, std::string_view today,
                            std::string_view week) {
  return fmt::format(
      "**Goals for the week, followed up day by day** (every morning at 08:00). Today is {2}, week `{3}`. The work\n"
      "streams: {1}. For each one, keep `{0}/<name>/goals.md` (make it if missing) in this shape:\n"
      "\n"
      "```markdown\n"
      "---\n"
      "record: stream-goals\n"
      "---\n"
      "# Goals for the week\n"
      "\n"
      "## Week 2026-W48\n"
      "- [ ] <a goal for the week>\n"
      "- [x] <one that is met>\n"
      "How it's going: <one line>\n"
      "\n"
      "### Day by day\n"
      "- Mon 23: moved: <what moved> \u00b7 next: <what's next>\n"
      "```\n"
      "\n"
      "- **Mondays, and any day the file has no `## Week {3}`:** write one to three goals for this week from its "
      "`next-steps.md`,\n"
      "  its `log.md` and last week's goals (an unmet goal carries over only if it still matters).\n"
      "- **Every day:** add one line under this week's `### Day by day` for the last working day: `- <Ddd D>: moved: "
      "<what moved,\n"
      "  from its log.md since the line before> \u00b7 next: <its first open next step>`. Nothing moved: `moved: "
      "nothing`. Tick a\n"
      "  goal (`- [x]`) the log shows is met, and keep this week's `How it's going:` to one line.\n"
      "- New periods go at the end of the file; older ones stay as they are.\n"
      "- **Write only `goals.md`.** The month's and the year's goals are in `goals-month-year.md`, kept by another "
      "session that may run at\n"
      "  the same time: read it if you need it, never write it, and put no `## Month` or `## Year` in `goals.md`. "
      "Never work a\n"
      "  stream's next steps and never change its `next-steps.md`.\n"
      "- **Ask no card**: the person reads the goals on the Week screen, so no review and no \"do these look "
      "right\". The one\n"
      "  exception: a stream with no open next step at all gets one card (`workstream: biz-week-goals`) asking "
      "what's next in\n"
      "  it; the app refuses any other card from this session.\n"
      "\n"
      "No streams yet: say so in `log.md` and stop.",
      folder, list, today, week);
}

std::string month_year_text(std::string_view folder, std::string_view list, std::string_view today,
                            std::string_view month, std::string_view year) {
  return fmt::format(
      "**The month and the year: goals and how they're going** (the 1st of each month). Today is {2}. The work\n"
      "streams: {1}. For each one, in `{0}/<name>/goals-month-year.md` (the shape below; make it if missing):\n"
      "\n"
      "```markdown\n"
      "---\n"
      "record: stream-goals\n"
      "---\n"
      "# Goals for the month and the year\n"
      "\n"
      "## Month 2026-11\n"
      "- [ ] <a goal for the month>\n"
      "How it's going: <one line>\n"
      "\n"
      "## Year 2026\n"
      "- [ ] <a goal for the year>\n"
      "How it's going: <one line>\n"
      "```\n"
      "\n"
      "- Under last month's section, one `How it's going:` line on how it went; then `## Month {3}` with one to "
      "three goals\n"
      "  for this month, from its `next-steps.md`, its `log.md` and this year's goals.\n"
      "- In January, or when the file has no `## Year {4}`: last year's `How it's going:` line, then `## Year {4}` "
      "with one\n"
      "  to three goals for the year. Every month, bring this year's `How it's going:` line up to date.\n"
      "- New periods go at the end of the file. **Write only `goals-month-year.md`.** The week's goals and the day "
      "lines are in `goals.md`,\n"
      "  kept by another session that may run at the same time: read it, never write it. Never work a stream and "
      "never change\n"
      "  its `next-steps.md`.\n"
      "- **Ask no card**, not even a review: the person reads the goals on the Week screen. The app refuses a card "
      "from this\n"
      "  session.\n"
      "\n"
      "No streams yet: say so in `log.md` and stop.",
      folder, list, today, month, year);
}

std::string stream_text(std::string_view folder, const models::WorkstreamSummary& s) {
  return fmt::format(
      "**This is a work stream: {1}.** It works only when the person presses *Keep working on the next steps* on "
      "its\n"
      "card, or tells you on it what to do; that answer is why this session runs. Its next steps are "
      "`{0}/{2}/next-steps.md`, and\n"
      "they are the work here (not `queue/`):\n"
      "\n"
      "1. Take the first open step, or the next few that need nothing from the person, and do what can be done from "
      "this Mac.\n"
      "2. Tick what is done (`- [x]`) and add the steps that follow, in their words. One dated line in `log.md` per "
      "thing done.\n"
      "3. Ask a card (`workstream: {2}`) **only** for a review of something you made (with its review page) or a "
      "decision\n"
      "   only they can make. Never ask whether to carry on.\n"
      "4. When the next step needs them, or what you can do now is done, stop. The app puts the *Keep working* card "
      "back.\n"
      "\n"
      "They ask to pause the stream: `paused: true` in `next-steps.md`'s frontmatter (and `paused: false` when they "
      "ask to start it\n"
      "again). Work only this stream; never another one's files, and never `goals.md` or `goals-month-year.md` (the "
      "goals sessions keep\n"
      "them).",
      folder, s.title, s.name);
}

}  // namespace

std::vector<VaultCard> read_vault_question_cards(const fs::path& folder) {
  std::vector<VaultCard> out;
  std::error_code ec;
  for (fs::directory_iterator id(folder / "Registry", ec), end; !ec && id != end; id.increment(ec)) {
    std::error_code inner;
    for (fs::directory_iterator it(id->path() / "questions", inner), e; !inner && it != e; it.increment(inner)) {
      if (it->path().extension() != ".md") continue;
      auto text = qm::vault::read_note_text(it->path());
      if (!text) continue;
      out.push_back({it->path(), base::lossy_utf8(it->path().stem().string()), std::move(*text)});
    }
  }
  return out;
}

std::vector<CardText> read_stream_cards(const fs::path& vault) {
  std::vector<CardText> out;
  for (auto& card : read_vault_question_cards(vault)) out.push_back({std::move(card.name), std::move(card.text)});
  return out;
}

std::optional<std::string> stream_goal_card_refusal(const fs::path& vault, base::Edition edition,
                                                    std::string_view kind) {
  if (edition != base::Edition::Hearthly) return std::nullopt;
  constexpr std::string_view kGoalsRefusal =
      "`{}` asks no card while every stream has an open next step: the person reads the week's goals on the Week "
      "screen. Write them in each stream's `{}`, one line in `log.md`, and stop.";
  constexpr std::string_view kMonthYearRefusal =
      "`{}` asks no card: the person reads the month's and the year's goals on the Week screen. Write them in each "
      "stream's `{}`, one line in `log.md`, and stop.";
  if (kind == "biz-month-year") return fmt::format(kMonthYearRefusal, "biz-month-year", "goals-month-year.md");
  if (kind != "biz-week-goals") return std::nullopt;
  for (const models::WorkstreamSummary& stream : work_streams_section(vault, edition)) {
    const std::string next_steps =
        qm::vault::read_note_text(workstream_dir(vault, edition, stream.name) / "next-steps.md").value_or("");
    if (decisions::maps::open_checklist_items(next_steps).empty()) return std::nullopt;
  }
  return fmt::format(kGoalsRefusal, "biz-week-goals", "goals.md");
}

std::vector<models::WorkstreamSummary> work_streams_section(const fs::path& vault, base::Edition edition) {
  const std::string area = decisions::slugify(kStreamsAreaName);
  return keep_workstream_cards(list_workstreams(vault, edition), area);
}

std::optional<std::string> streams_round_prompt(const fs::path& vault, base::Edition edition, std::string_view slug,
                                                std::string_view today) {
  const std::string folder = workstreams_vault_path(edition);
  const auto streams = work_streams_section(vault, edition);
  const std::string list = streams_list(streams);
  if (slug == decisions::kStreamsMakingWorkstream) return making_text(folder, list);
  if (slug == "biz-week-goals" || slug == "biz-month-year") {
    const auto date = decisions::parse_ymd(today);
    if (!date) return std::nullopt;
    if (slug == "biz-week-goals") {
      const auto [week_year, week] = decisions::iso_week(*date);
      return week_goals_text(folder, list, today, fmt::format("{}-W{:02}", week_year, week));
    }
    return month_year_text(folder, list, today, decisions::format_ym(date->year, date->month),
                           std::to_string(date->year));
  }
  for (const auto& s : streams) {
    if (s.name == slug) return stream_text(folder, s);
  }
  return std::nullopt;
}

bool workstream_has_pending_work(const fs::path& vault, base::Edition edition, std::string_view name,
                                 const std::vector<CardText>& cards) {
  for (const CardText& card : cards) {
    if (decisions::read_card_fields(card.text).workstream == name) return true;
  }
  std::error_code ec;
  for (fs::directory_iterator it(workstream_dir(vault, edition, name) / "queue", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".md") return true;
  }
  return false;
}

std::vector<HelpItemView> collect_help_item_views(const fs::path& vault, base::Edition edition,
                                                  const decisions::HelpList& list) {
  const auto workstreams = list_workstreams(vault, edition);
  const auto cards = read_stream_cards(vault);
  std::vector<HelpItemView> out;
  for (const decisions::HelpItem& item : list.items) {
    HelpItemView view{item, std::nullopt, false, StreamWake::none};
    const auto stream = decisions::help_stream_of(item);
    if (stream) {
      for (const auto& w : workstreams) {
        if (w.name == stream->id) {
          view.workstream = w.name;
          break;
        }
      }
      if (!view.workstream) {
        for (const auto& w : workstreams) {
          if (decisions::help_stream_matches(*stream, w.name, w.title)) {
            view.workstream = w.name;
            break;
          }
        }
      }
    }
    // Items of the "other" cadence kind work only when asked: no wake-up.
    const bool no_wake_needed = !stream || stream->cadence_kind == decisions::HelpCadenceKind::other;
    if (no_wake_needed) {
      view.wake = StreamWake::not_needed;
    } else if (view.workstream && has_workstream_wakeup(vault, *view.workstream)) {
      view.wake = StreamWake::scheduled;
    }
    if (view.workstream) view.has_pending_work = workstream_has_pending_work(vault, edition, *view.workstream, cards);
    out.push_back(std::move(view));
  }
  return out;
}

}  // namespace qm::services
