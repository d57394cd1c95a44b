#include "core-lib/services/week_ahead_calendar.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core-lib/services/card_outcomes.h"
#include "codec/codec.h"
#include "core-lib/services/persons_answer.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWorkstream = "week-ahead";
constexpr std::string_view kApprovalsFile = "standing-approvals.md";
constexpr std::string_view kApprovalsHeading =
    "# The week ahead: standing approvals\n\nWhat the person said yes to once, for good.\n\n";
constexpr std::string_view kActions = "Add all|Not now|Always for school and daycare dates";
constexpr std::string_view kAlwaysMeaning = "Add the school and daycare dates now, and from now on without asking";

struct LocalStart {
  std::int64_t days = 0;
  std::optional<std::pair<unsigned, unsigned>> time;  // hour, minute
};

// Whole digits of `text` from `at`, between `min` and `max` of them.
std::optional<unsigned> digits(std::string_view text, std::size_t& at, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  unsigned value = 0;
  while (at + n < text.size() && n < max && text[at + n] >= '0' && text[at + n] <= '9')
    value = value * 10 + static_cast<unsigned>(text[at + n++] - '0');
  if (n < min) return std::nullopt;
  at += n;
  return value;
}

bool take(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

std::optional<std::int64_t> read_date(std::string_view text, std::size_t& at) {
  const auto year = digits(text, at, 4, 4);
  if (!year || !take(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 1, 2);
  if (!month || !take(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 1, 2);
  if (!day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const std::int64_t days = base::days_from_civil(*year, *month, *day);
  if (base::civil_from_days(days).day != *day) return std::nullopt;  // 31 April
  return days;
}

std::optional<std::int64_t> read_week(std::string_view text) {
  std::size_t at = 0;
  auto days = read_date(text, at);
  if (!days || at != text.size()) return std::nullopt;
  return days;
}

std::optional<LocalStart> read_start(std::string_view text) {
  std::size_t at = 0;
  auto days = read_date(text, at);
  if (!days) return std::nullopt;
  if (at == text.size()) return LocalStart{*days, std::nullopt};
  if (!take(text, at, 'T')) return std::nullopt;
  const auto hour = digits(text, at, 1, 2);
  if (!hour || !take(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 1, 2);
  if (!minute || at != text.size() || *hour > 23 || *minute > 59) return std::nullopt;
  return LocalStart{*days, std::pair(*hour, *minute)};
}

std::string when_text(const LocalStart& start) {
  static constexpr std::array<std::string_view, 7> kDays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const base::CivilDay day = base::civil_from_days(start.days);
  const auto weekday = kDays[static_cast<std::size_t>(((start.days % 7) + 7) % 7)];
  std::string out = fmt::format("{} {} {}", weekday, day.day, kMonths[day.month - 1]);
  if (start.time) out += fmt::format(" {:02}:{:02}", start.time->first, start.time->second);
  return out;
}

std::string alarm_text(std::uint32_t minutes) {
  if (minutes == 0) return "at the start";
  if (minutes % 1440 == 0) return fmt::format("{} d before", minutes / 1440);
  if (minutes % 60 == 0) return fmt::format("{} h before", minutes / 60);
  return fmt::format("{} min before", minutes);
}

bool standing_kind(const CalendarEvent& event) { return event.kind == "school" || event.kind == "daycare"; }

std::optional<std::string> read_calendar_text(const fs::path& path) {
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> card_status(std::string_view text) { return decisions::read_card_fields(text).status; }

Result<void> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", folder.string(), ec.message()));
  return {};
}

fs::path card_path_for(const fs::path& questions, std::string_view week) {
  const std::string base = fmt::format("week-ahead-calendar-{}", week);
  const fs::path first = questions / (base + ".md");
  const auto existing = read_calendar_text(first);
  if (!existing || card_status(*existing) != "answered") return first;
  for (int n = 2;; ++n) {
    const fs::path next = questions / fmt::format("{}-{}.md", base, n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(next, ec))) return next;
  }
}

std::string card_text(std::string_view slug, std::string_view calendar, const std::vector<CalendarEvent>& events,
                      std::string_view asked_at) {
  const std::string count = events.size() == 1 ? "this event" : fmt::format("these {} events", events.size());
  const std::string question = fmt::format("Add {} to {}?", count, calendar);
  std::string note;
  for (const CalendarEvent& event : events) note += calendar_card_line(event) + "\n";
  note += "Nothing is added before you answer. To add only some, say which.";
  const std::string actions = fmt::format("{} => {}", kActions, kAlwaysMeaning);
  return fmt::format(
      "---\nentity_type: question\nslug: {}\nquestion: {}\nstatus: open\nasked_by: dreamer:workstream\n"
      "asked_at: {}\nurgency: medium\nkind: judgment\nworkstream: {}\nnote: {}\nsuggested_actions: {}\n---\n"
      "# Question\n\n{}\n",
      slug, decisions::yaml_quote(question), asked_at, kWorkstream, decisions::yaml_quote(note),
      decisions::yaml_quote(actions), question);
}

enum class Answer { none, add_all, not_now, always, own_words };

// The card's answer, and the answer in the person's words.
std::pair<Answer, std::string> card_answer(const fs::path& vault, const std::optional<std::string>& card) {
  // The slug names a file of the questions folder, never a path elsewhere.
  if (!card || !decisions::is_safe_file_name(*card)) return {Answer::none, {}};
  std::vector<fs::path> identities;
  std::error_code ec;
  for (fs::directory_iterator it(vault / "Registry", ec), end; !ec && it != end; it.increment(ec))
    identities.push_back(it->path());
  std::optional<std::string> text;
  for (const fs::path& identity : identities)
    if ((text = read_calendar_text(identity / "questions" / (*card + ".md")))) break;
  if (!text) return {Answer::none, {}};
  const decisions::CardFields fields = decisions::read_card_fields(*text);
  if (fields.status != "answered") return {Answer::none, {}};
  // Only the person's own answer adds events or grants a standing approval;
  // one written into the card by anyone else counts as no answer.
  if (!answer_has_persons_receipt(vault, *text)) return {Answer::none, {}};
  const auto& answer = fields.answer;
  const std::string words(answer ? base::trim(*answer) : std::string_view());
  if (words.empty()) return {Answer::none, {}};
  const std::string lower = base::ascii_lower(words);
  if (lower == "add all" || lower == "yes" || lower == "add them") return {Answer::add_all, words};
  if (lower == "not now" || lower == "no") return {Answer::not_now, words};
  if (lower.starts_with("always for school and daycare dates") ||
      lower.starts_with("add the school and daycare dates now"))
    return {Answer::always, words};
  return {Answer::own_words, words};
}

Result<void> record_standing_approval(const fs::path& vault, base::Edition edition, std::string_view said_on) {
  const fs::path file = week_ahead_dir(vault, edition) / std::string(kApprovalsFile);
  std::string text = read_calendar_text(file).value_or(std::string(kApprovalsHeading));
  if (text.empty() || !text.ends_with('\n')) text += '\n';
  text += fmt::format("{} (said {})\n", kStandingCalendarApproval, said_on);
  if (auto made = make_folder(file.parent_path()); !made) return made;
  return base::write_file_atomically(file, text);
}

}  // namespace

fs::path calendar_adds_path(const fs::path& vault, std::string_view week) {
  return vault / "Media" / "workstreams" / std::string(kWorkstream) / std::string(week) / "calendar-adds.json";
}

fs::path week_ahead_dir(const fs::path& vault, base::Edition edition) {
  return vault / "Notes" / base::ascii_lower(base::edition_display_name(edition)) / "workstreams" /
         std::string(kWorkstream);
}

bool standing_approvals_text(const fs::path& vault, base::Edition edition) {
  const auto text = read_calendar_text(week_ahead_dir(vault, edition) / std::string(kApprovalsFile));
  if (!text) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (base::trim(rest.substr(0, end)).starts_with(kStandingCalendarApproval)) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::string calendar_card_line(const CalendarEvent& event) {
  const auto start = read_start(event.start);
  std::string alarms = "no alarm";
  if (!event.alarms.empty()) {
    alarms = "alarm ";
    for (std::size_t i = 0; i < event.alarms.size(); ++i) alarms += (i ? ", " : "") + alarm_text(event.alarms[i]);
  }
  return fmt::format("\u2022 {} {} ({})", start ? when_text(*start) : event.start, event.title, alarms);
}

Result<ProposedCalendar> propose_week_ahead_calendar(const fs::path& vault, base::Edition edition,
                                                     const fs::path& questions, std::string_view week,
                                                     const std::optional<std::string>& calendar,
                                                     const std::vector<CalendarEvent>& events,
                                                     std::string_view asked_at) {
  if (edition != base::Edition::Hearthly)
    return fail(fmt::format("{} does not run workstreams.", base::edition_display_name(edition)));
  if (!read_week(week)) return fail(fmt::format("`week: {}` is the Monday of the week, YYYY-MM-DD", week));
  for (const CalendarEvent& event : events) {
    if (base::trim(event.title).empty()) return fail(std::string("every event needs its `title`"));
    if (!read_start(event.start))
      return fail(fmt::format("`start: {}` is local YYYY-MM-DDTHH:MM, or YYYY-MM-DD for all day", event.start));
  }
  ProposedCalendar out;
  CalendarPlan& plan = out.plan;
  plan.week = std::string(week);
  const bool standing = standing_approvals_text(vault, edition);
  for (const CalendarEvent& event : events)
    (standing && standing_kind(event) ? plan.preapproved : plan.events).push_back(event);
  const std::string_view named = calendar ? base::trim(*calendar) : std::string_view();
  plan.calendar = named.empty() ? "the family calendar" : std::string(named);

  if (!plan.events.empty()) {
    if (auto made = make_folder(questions); !made) return fail(made.error().message());
    const fs::path path = card_path_for(questions, week);
    const std::string slug = path.stem().string();
    const std::string text = card_text(slug, plan.calendar, plan.events, asked_at);
    note_card_asked(vault, slug, asked_at);
    auto written = decisions::update_card_file(
        path, [&](std::optional<std::string_view>) -> Result<std::optional<std::string>> { return text; });
    if (!written) return fail(fmt::format("Could not write the card: {}", written.error().display()));
    plan.card = slug;
    out.card = path;
  }
  const fs::path plan_file = calendar_adds_path(vault, week);
  if (auto made = make_folder(plan_file.parent_path()); !made) return fail(made.error().message());
  if (auto written = base::write_file_atomically(plan_file, codec::to_json_text(plan, json::Layout::pretty)); !written)
    return fail(fmt::format("Could not write the plan: {}", written.error().display()));
  return out;
}

Result<ApprovedCalendar> approved_week_ahead_calendar(const fs::path& vault, base::Edition edition,
                                                      std::string_view week, std::string_view said_on) {
  std::string plan_text;
  {
    auto text = base::read_bounded(calendar_adds_path(vault, week), base::FileKind::data);
    if (!text) return fail(fmt::format("No additions were proposed for the week of {}.", week));
    plan_text = std::move(*text);
  }
  auto plan = codec::read_from_text<CalendarPlan>(plan_text);
  if (!plan) return fail(fmt::format("The plan for {} does not read: {}", week, plan.error().display()));

  const auto [answer, words] = card_answer(vault, plan->card);
  if (answer == Answer::always && !standing_approvals_text(vault, edition))
    if (auto recorded = record_standing_approval(vault, edition, said_on); !recorded)
      return fail(recorded.error().display());
  std::vector<CalendarEvent> standing;
  if (standing_approvals_text(vault, edition))
    std::copy_if(plan->preapproved.begin(), plan->preapproved.end(), std::back_inserter(standing), standing_kind);

  ApprovedCalendar out;
  auto then_standing = [&](std::vector<CalendarEvent> first) {
    first.insert(first.end(), standing.begin(), standing.end());
    return first;
  };
  switch (answer) {
    case Answer::none:
      out.add = standing;
      out.said = plan->events.empty()
                     ? "No card was needed."
                     : fmt::format("The card is not answered: add none of its {} events yet.", plan->events.size());
      break;
    case Answer::add_all:
      out.add = then_standing(plan->events);
      out.said = "Add all, as answered.";
      break;
    case Answer::not_now:
      out.add = standing;
      out.said = "Not now: add none of the card's events.";
      break;
    case Answer::always: {
      std::vector<CalendarEvent> dates;
      std::copy_if(plan->events.begin(), plan->events.end(), std::back_inserter(dates), standing_kind);
      out.add = then_standing(std::move(dates));
      out.said = "The school and daycare dates, as answered; ask again about the rest if they still matter.";
      break;
    }
    case Answer::own_words:
      out.add = standing;
      out.their_words = words;
      out.choose_from = plan->events;
      out.said = "They answered in words: add only the events they name.";
      break;
  }
  return out;
}

}  // namespace qm::services
