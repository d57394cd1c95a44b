#include "desktop-app/life/story_months.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/text.h"
#include "decisions/life_periods.h"
#include "decisions/story_months.h"
#include "decisions/language.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/life/life_reads.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::vector<IndexMonthCount> index_months_or_none(bool& readable) {
  auto counted = index_month_counts();
  readable = counted && counted->has_value();
  return readable ? **counted : std::vector<IndexMonthCount>{};
}

}  // namespace

qm::Result<std::string> parse_month_key(std::string_view text) {
  const bool shape = text.size() == 7 && text[4] == '-' && ascii_digit(text[0]) && ascii_digit(text[1]) &&
                     ascii_digit(text[2]) && ascii_digit(text[3]) && ascii_digit(text[5]) && ascii_digit(text[6]);
  if (!shape) return qm::fail("not a month: " + std::string(text));
  return std::string(text);
}

qm::Result<std::string> check_piece_period(std::string_view text) {
  const std::string_view trimmed = base::trim(text);
  if (trimmed.starts_with("era-") && trimmed.size() > 4 &&
      std::all_of(trimmed.begin() + 4, trimmed.end(), ascii_digit)) {
    return std::string(trimmed);
  }
  if (!trimmed.empty() && decisions::parse_life_period(trimmed)) return std::string(trimmed);
  return qm::fail("not a piece of a life: " + std::string(text));
}

std::optional<std::string> suggest_first_month(const std::vector<IndexMonthCount>& months, std::string_view now) {
  const std::string last = decisions::shift_month(now, -1);
  const std::string year_ago = decisions::shift_month(now, -12);
  std::vector<const IndexMonthCount*> candidates, recent;
  for (const auto& m : months) {
    const bool has_items = m.photos_and_videos != 0 || m.voice_memos != 0 || m.other_kinds != 0;
    if (has_items && m.month <= last) candidates.push_back(&m);
  }
  if (candidates.empty()) return std::nullopt;
  for (const auto* m : candidates) {
    if (m->month >= year_ago) recent.push_back(m);
  }
  auto greatest = [](const std::vector<const IndexMonthCount*>& list) {
    return (*std::max_element(list.begin(), list.end(), [](auto* a, auto* b) { return a->month < b->month; }))->month;
  };
  if (recent.empty()) return greatest(candidates);
  const IndexMonthCount* best = recent.front();
  const IndexMonthCount* last_counts = nullptr;
  for (const auto* m : recent) {
    if (m->photos_and_videos > best->photos_and_videos ||
        (m->photos_and_videos == best->photos_and_videos && m->month > best->month)) {
      best = m;
    }
    if (m->month == last) last_counts = m;
  }
  const bool too_few =
      best->photos_and_videos < 10 || (last_counts && best->photos_and_videos < 2ull * last_counts->photos_and_videos);
  if (best->month == last || too_few) return last_counts ? last : greatest(recent);
  return best->month;
}

std::optional<std::string> month_holds(const IndexMonthCount& counts, const decisions::TextLocale& locale) {
  std::vector<std::string> parts;
  auto part = [&](std::uint32_t n, std::string_view key) {
    if (n) parts.push_back(decisions::plural_category("app", key, n, {}, locale));
  };
  part(counts.photos_and_videos, "life_holds_photos");
  part(counts.voice_memos, "life_holds_voice_memos");
  part(counts.other_kinds, "life_holds_other");
  if (parts.empty()) return std::nullopt;
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    out += life_word(i + 1 == parts.size() ? "list_two" : "list_separator", locale) + parts[i];
  }
  return out;
}

qm::Result<StoryListReply> story_list_reply(std::string_view now_text) {
  auto now = parse_month_key(now_text);
  if (!now) return qm::fail(now.error());
  std::set<std::string> written;
  std::vector<std::pair<std::string, std::optional<std::string>>> titles;
  // The list is the daemon's when it can be had: without it, the index's months alone.
  if (auto list = daemon_get(models::routes::kLifeMonthsView)) {
    for (const models::LifeNoteSummary& item : list->months) {
      titles.emplace_back(item.period, item.title);
      if (item.has_entry) written.insert(item.period);
    }
  }
  bool readable = false;
  const std::vector<IndexMonthCount> index = index_months_or_none(readable);
  std::set<std::string> all = written;
  for (const auto& m : index) {
    if (m.photos_and_videos || m.voice_memos || m.other_kinds) all.insert(m.month);
  }
  StoryListReply out;
  for (const auto& key : all) {
    if (key >= *now) continue;
    const auto titled = std::find_if(titles.begin(), titles.end(), [&](const auto& t) { return t.first == key; });
    out.months.push_back({.name = decisions::month_long_name(key),
                          .period = key,
                          .title = titled != titles.end() ? titled->second : std::nullopt,
                          .written = written.contains(key)});
    out.opening = key;
  }
  const auto suggested = suggest_first_month(index, *now);
  if (!out.opening) out.opening = suggested;
  out.first_month = suggested ? *suggested : decisions::shift_month(*now, -1);
  out.index = readable;
  return out;
}

qm::Result<StoryMonthReply> story_month_reply(std::string_view period_text) {
  auto period = parse_month_key(period_text);
  if (!period) return qm::fail(period.error());
  // The month's entry when the daemon has one; a month it cannot give is unwritten.
  std::optional<models::LifeNoteDetail> entry;
  if (auto got = daemon_get_at(models::routes::kLifeMonthView, {{"period", *period}})) entry = std::move(*got);
  bool readable = false;
  IndexMonthCount counts;
  for (const auto& m : index_months_or_none(readable)) {
    if (m.month == *period) counts = m;
  }
  StoryMonthReply out;
  if (entry) out.body = entry->body;
  out.edited = entry && entry->summary.edited;
  out.holds = month_holds(counts, load_ui_words(std::nullopt));
  out.name = decisions::month_long_name(*period);
  std::vector<decisions::NamedEntry> people;
  for (const models::MonthPerson& person : entry ? entry->summary.people : std::vector<models::MonthPerson>{}) {
    std::optional<std::string> role = person.role;
    if (role && role->empty()) role.reset();
    people.push_back({person.name, role});
  }
  if (!people.empty()) out.people_line = decisions::join_named(people);
  out.period = *period;
  if (out.body) out.text = decisions::story_month_body(*out.body);
  if (entry) out.title = entry->summary.title;
  out.written = entry.has_value();
  return out;
}

qm::Result<void> story_save(std::string_view period_text, std::string_view body) {
  auto period = parse_month_key(period_text);
  if (!period) return qm::fail(period.error());
  auto saved = daemon_put_at(models::routes::kLifeMonthSave, {{"period", *period}},
                             models::MonthEdit{.body = std::string(body)});
  if (!saved) return qm::fail(std::move(saved.error()));
  return {};
}

qm::Result<models::ClueSaved> life_clue(std::string_view period_text, std::string_view text) {
  auto period = check_piece_period(period_text);
  if (!period) return qm::fail(period.error());
  const std::string_view clue = base::trim(text);
  if (clue.empty()) return qm::fail(std::string("Nothing to add"));
  return daemon_post(models::routes::kPieceClue, models::ClueBody{.period = *period, .text = std::string(clue)});
}

namespace {

std::string month_item_name(std::string_view period) {
  if (!decisions::parse_year_month(period)) return std::string(period);
  const std::string long_name = decisions::month_long_name(period);
  return long_name.substr(0, long_name.find(' '));
}

}  // namespace

qm::Result<LifeYearsReply> life_years_reply() {
  auto listing = daemon_get(models::routes::kLifeYearsView);
  if (!listing) return qm::fail(std::move(listing.error()));
  LifeYearsReply out;
  for (models::LifeYear& year : listing->years) {
    YearItem shown{.year = std::move(year.summary)};
    for (models::LifeNoteSummary& month : year.months) {
      std::string name = month_item_name(month.period);
      shown.months.push_back({.month = std::move(month), .name = std::move(name)});
    }
    out.years.push_back(std::move(shown));
  }
  return out;
}

qm::Result<std::optional<LifeYearReply>> life_year_reply(std::string_view year) {
  if (year.size() != 4 || !std::all_of(year.begin(), year.end(), ascii_digit)) {
    return qm::fail("not a year: " + std::string(year));
  }
  auto story = none_if_missing(daemon_get_at(models::routes::kLifeYearView, {{"year", year}}));
  if (!story) return qm::fail(std::move(story.error()));
  if (!*story) return std::nullopt;
  const models::LifeNoteDetail& note = **story;
  return LifeYearReply{.edited = note.summary.edited,
                       .path = note.path,
                       .period = std::string(year),
                       .text = decisions::life_year_body(note.body),
                       .title = note.summary.title};
}

namespace {

std::string first_two(const std::vector<std::string>& items) {
  std::string out = items.front();
  if (items.size() > 1) out += ", " + items[1];
  return out;
}

}  // namespace

std::string era_years_label(const models::EraCandidate& era) {
  const std::string start = era.date_start.substr(0, 4);
  const std::string end = era.date_end.substr(0, 4);
  return start == end ? start : start + "\u2013" + end;
}

std::string era_summary(const models::EraCandidate& era) {
  // A count past the signed range is shown as none, as the count label takes it.
  const std::int64_t n =
      era.photo_count <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(era.photo_count) : 0;
  std::string out = decisions::format_count_label(n) + " items";
  if (!era.top_places.empty()) out += " \u00b7 " + first_two(era.top_places);
  if (!era.top_people.empty()) out += " \u00b7 with " + first_two(era.top_people);
  return out;
}

qm::Result<EraPickerReply> era_picker_reply() {
  auto candidates = daemon_get(models::routes::kEraCandidatesView);
  if (!candidates) return qm::fail(std::move(candidates.error()));
  const decisions::TextLocale locale = load_ui_words(std::nullopt);
  EraPickerReply out{.copy = {.body = life_word("life_eras_pick_body", locale),
                              .cancel = "Cancel",
                              .empty_body = life_word("life_eras_empty_body", locale),
                              .empty_title = life_word("life_eras_empty_title", locale),
                              .go = life_word("life_eras_go", locale),
                              .loading = "Detecting your eras\u2026",
                              .title = life_word("life_write_chapter", locale)}};
  for (models::EraCandidate& era : candidates->eras) {
    std::string meta = era_summary(era), years = era_years_label(era);
    out.eras.push_back({.era = std::move(era), .meta = std::move(meta), .years = std::move(years)});
  }
  return out;
}

}  // namespace qm::desktop
