#include "core-lib/services/work_streams.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/frontmatter.h"
#include "core-lib/utils/text.h"
#include "decisions/answer_attachment.h"
#include "decisions/life_periods.h"
#include "decisions/text_rules.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStreamsArea = "your-work-streams";
constexpr std::string_view kMakingRound = "biz-streams";

std::optional<std::string> area_of(std::string_view charter) {
  auto value = decisions::frontmatter_value(charter, "area");
  if (!value) return std::nullopt;
  std::string_view v = *value;
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::string title_of(std::string_view charter, const std::string& name) {
  const auto split = utils::split_frontmatter(charter);
  const std::string_view body = split ? std::string_view(split->body) : charter;
  for (std::string_view line : decisions::split_lines(body)) {
    if (line.starts_with("# ")) return std::string(utils::trim(line.substr(2)));
  }
  return name;
}

std::string streams_list(const std::vector<WorkstreamEntry>& streams) {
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

std::string stream_text(std::string_view folder, const WorkstreamEntry& s) {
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

std::vector<WorkstreamEntry> list_workstream_entries(const fs::path& vault, std::string_view folder_word) {
  std::vector<WorkstreamEntry> out;
  std::error_code ec;
  const fs::path folder = vault / "Notes" / std::string(folder_word) / "workstreams";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = utils::lossy_utf8(it->path().filename().string());
    // Only a folder named as a workstream is one.
    if (name.empty() || decisions::slugify(name) != name || name.find('_') != std::string::npos) continue;
    auto charter = utils::read_bounded(it->path() / "CHARTER.md", utils::FileKind::note);
    if (!charter) continue;
    out.push_back({name, title_of(*charter, name), area_of(*charter)});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

std::vector<WorkstreamEntry> work_streams_section(const fs::path& vault, std::string_view folder_word) {
  std::vector<WorkstreamEntry> streams;
  for (auto& w : list_workstream_entries(vault, folder_word)) {
    if (w.area == kStreamsArea && w.name != kMakingRound) streams.push_back(std::move(w));
  }
  return streams;
}

std::optional<std::string> streams_round_prompt(const fs::path& vault, std::string_view folder_word,
                                                std::string_view slug, std::string_view today) {
  const std::string folder = fmt::format("Notes/{}/workstreams", folder_word);
  const auto streams = work_streams_section(vault, folder_word);
  const std::string list = streams_list(streams);
  if (slug == kMakingRound) return making_text(folder, list);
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

}  // namespace qm::services
