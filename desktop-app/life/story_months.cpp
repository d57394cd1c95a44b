#include "desktop-app/life/story_months.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "core-lib/utils/http_client.h"
#include "core-lib/utils/text.h"
#include "decisions/life_periods.h"
#include "decisions/story_months.h"
#include "decisions/language.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The daemon's answer on a route as JSON; none when it cannot be had.
std::optional<json::Value> daemon_json_or_none(std::string_view route) {
  auto got = get_from_daemon(route);
  if (!got) return std::nullopt;
  auto value = json::parse(*got);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->as_string().view());
}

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
  const std::string_view trimmed = utils::trim(text);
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
  const bool too_few = best->photos_and_videos < 10 ||
                       (last_counts && best->photos_and_videos < 2ull * last_counts->photos_and_videos);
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

qm::Result<json::Value> story_list(std::string_view now_text) {
  auto now = parse_month_key(now_text);
  if (!now) return qm::fail(now.error());
  std::set<std::string> written;
  std::vector<std::pair<std::string, std::optional<std::string>>> titles;
  if (auto list = daemon_json_or_none("/life/months"); list && list->is_object()) {
    if (const json::Value* months = list->find("months"); months && months->is_array()) {
      for (const auto& item : months->as_array()) {
        const auto period = text_member(item, "period");
        if (!period) continue;
        titles.emplace_back(*period, text_member(item, "title"));
        const json::Value* entry = item.find("has_entry");
        if (entry && entry->is_bool() && entry->as_bool()) written.insert(*period);
      }
    }
  }
  bool readable = false;
  const std::vector<IndexMonthCount> index = index_months_or_none(readable);
  std::set<std::string> all = written;
  for (const auto& m : index) {
    if (m.photos_and_videos || m.voice_memos || m.other_kinds) all.insert(m.month);
  }
  json::Value months = json::Value::array();
  std::optional<std::string> opening;
  for (const auto& key : all) {
    if (key >= *now) continue;
    json::Value item = json::Value::object();
    item["name"] = json::Value(decisions::month_long_name(key));
    item["period"] = json::Value(key);
    const auto titled = std::find_if(titles.begin(), titles.end(), [&](const auto& t) { return t.first == key; });
    item["title"] = titled != titles.end() && titled->second ? json::Value(*titled->second) : json::Value();
    item["written"] = json::Value(written.contains(key));
    months.push_back(std::move(item));
    opening = key;
  }
  const auto suggested = suggest_first_month(index, *now);
  if (!opening) opening = suggested;
  json::Value out = json::Value::object();
  out["first_month"] = json::Value(suggested ? *suggested : decisions::shift_month(*now, -1));
  out["index"] = json::Value(readable);
  out["months"] = std::move(months);
  out["opening"] = opening ? json::Value(*opening) : json::Value();
  return out;
}

qm::Result<json::Value> story_month(std::string_view period_text) {
  auto period = parse_month_key(period_text);
  if (!period) return qm::fail(period.error());
  std::optional<json::Value> entry = daemon_json_or_none("/life/months/" + *period);
  if (entry && !text_member(*entry, "body")) entry.reset();
  bool readable = false;
  IndexMonthCount counts;
  for (const auto& m : index_months_or_none(readable)) {
    if (m.month == *period) counts = m;
  }
  json::Value out = json::Value::object();
  const auto body = entry ? text_member(*entry, "body") : std::nullopt;
  const auto title = entry ? text_member(*entry, "title") : std::nullopt;
  out["body"] = body ? json::Value(*body) : json::Value();
  const json::Value* edited = entry ? entry->find("edited") : nullptr;
  out["edited"] = json::Value(edited && edited->is_bool() && edited->as_bool());
  const auto holds = month_holds(counts, load_ui_words(std::nullopt));
  out["holds"] = holds ? json::Value(*holds) : json::Value();
  out["name"] = json::Value(decisions::month_long_name(*period));
  std::vector<decisions::NamedEntry> people;
  if (const json::Value* list = entry ? entry->find("people") : nullptr; list && list->is_array()) {
    for (const auto& person : list->as_array()) {
      const auto name = text_member(person, "name");
      if (!name) continue;
      auto role = text_member(person, "role");
      if (role && role->empty()) role.reset();
      people.push_back({*name, role});
    }
  }
  out["people_line"] = people.empty() ? json::Value() : json::Value(decisions::join_named(people));
  out["period"] = json::Value(*period);
  out["text"] = body ? json::Value(decisions::story_month_body(*body)) : json::Value();
  out["title"] = title ? json::Value(*title) : json::Value();
  out["written"] = json::Value(entry.has_value());
  return out;
}

qm::Result<json::Value> story_save(std::string_view period_text, std::string_view body) {
  auto period = parse_month_key(period_text);
  if (!period) return qm::fail(period.error());
  const auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  json::Value payload = json::Value::object();
  payload["body"] = json::Value(body);
  const std::string url = daemon_url(*port, "/life/months/" + *period);
  const auto limit = post_time_limit("/life/months/");
  utils::HttpClient client({.connect_timeout = limit, .timeout = limit});
  auto response = client.send(utils::HttpRequest::json("PUT", url, json::to_text(payload)));
  if (!response) return qm::fail(url + ": Connection Failed: " + response.error().display());
  if (response->status() >= 400) return qm::fail(url + ": status code " + std::to_string(response->status()));
  while (true) {
    auto piece = response->next_piece();
    if (!piece) return qm::fail(piece.error().display());
    if (piece->kind != utils::BodyPiece::Kind::data) break;
  }
  return json::Value();
}

qm::Result<json::Value> life_clue(std::string_view period_text, std::string_view text) {
  auto period = check_piece_period(period_text);
  if (!period) return qm::fail(period.error());
  const std::string_view clue = utils::trim(text);
  if (clue.empty()) return qm::fail(std::string("Nothing to add"));
  return lenient_reply(
      daemon_post(models::routes::kPieceClue, models::ClueBody{.period = *period, .text = std::string(clue)}));
}

namespace {

qm::Result<json::Value> daemon_json(std::string_view route) {
  auto got = get_from_daemon(route);
  if (!got) return qm::fail(got.error());
  auto value = json::parse(*got);
  if (!value) return qm::fail(value.error().display());
  return std::move(*value);
}

std::string month_item_name(const json::Value& item) {
  const auto period = text_member(item, "period");
  if (!period) return {};
  if (!decisions::parse_year_month(*period)) return *period;
  const std::string long_name = decisions::month_long_name(*period);
  return long_name.substr(0, long_name.find(' '));
}

}  // namespace

qm::Result<json::Value> life_years() {
  auto reply = daemon_json("/life/years");
  if (!reply) return reply;
  json::Value* years = reply->is_object() ? reply->find("years") : nullptr;
  if (!years || !years->is_array()) return reply;
  for (json::Value& year : years->as_array()) {
    json::Value* months = year.is_object() ? year.find("months") : nullptr;
    if (!months || !months->is_array()) continue;
    for (json::Value& month : months->as_array()) {
      if (month.is_null()) month = json::Value::object();
      if (!month.is_object()) continue;
      month["name"] = json::Value(month_item_name(month));
    }
  }
  return reply;
}

qm::Result<json::Value> life_year(std::string_view year) {
  if (year.size() != 4 || !std::all_of(year.begin(), year.end(), ascii_digit)) {
    return qm::fail("not a year: " + std::string(year));
  }
  auto got = get_from_daemon("/life/years/" + std::string(year));
  if (!got) {
    if (got.error().display().find("404") != std::string::npos) return json::Value();
    return qm::fail(got.error());
  }
  auto story = json::parse(*got);
  if (!story) return qm::fail(story.error().display());
  const bool object = story->is_object();
  auto member = [&](std::string_view key) {
    const json::Value* v = object ? story->find(key) : nullptr;
    return v ? *v : json::Value();
  };
  const json::Value edited = member("edited");
  const auto body = object ? text_member(*story, "body") : std::nullopt;
  json::Value out = json::Value::object();
  out["edited"] = json::Value(edited.is_bool() && edited.as_bool());
  out["path"] = member("path");
  out["period"] = json::Value(year);
  out["text"] = json::Value(body ? decisions::life_year_body(*body) : std::string());
  out["title"] = member("title");
  return out;
}

namespace {

std::vector<std::string> json_string_list(const json::Value* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& item : value->as_array()) {
    if (item.is_string()) out.emplace_back(item.as_string().view());
  }
  return out;
}

std::string first_two(const std::vector<std::string>& items) {
  std::string out = items.front();
  if (items.size() > 1) out += ", " + items[1];
  return out;
}

}  // namespace

std::string era_years_label(const json::Value& era) {
  const std::string start = text_member(era, "date_start").value_or("").substr(0, 4);
  const std::string end = text_member(era, "date_end").value_or("").substr(0, 4);
  return start == end ? start : start + "\u2013" + end;
}

std::string era_summary(const json::Value& era) {
  const json::Value* count = era.is_object() ? era.find("photo_count") : nullptr;
  std::int64_t n = 0;
  if (count && count->kind() == json::Kind::i64) n = count->as_i64();
  if (count && count->kind() == json::Kind::u64 && count->as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    n = static_cast<std::int64_t>(count->as_u64());
  }
  std::string out = decisions::format_count_label(n) + " items";
  const auto places = json_string_list(era.is_object() ? era.find("top_places") : nullptr);
  if (!places.empty()) out += " \u00b7 " + first_two(places);
  const auto people = json_string_list(era.is_object() ? era.find("top_people") : nullptr);
  if (!people.empty()) out += " \u00b7 with " + first_two(people);
  return out;
}

qm::Result<json::Value> era_picker() {
  auto reply = daemon_json("/life/era-candidates");
  if (!reply) return reply;
  json::Value eras = json::Value::array();
  if (reply->is_object()) {
    if (json::Value* list = reply->find("eras"); list && list->is_array()) eras = std::move(*list);
  } else if (reply->is_array()) {
    eras = std::move(*reply);
  }
  for (json::Value& era : eras.as_array()) {
    if (era.is_null()) era = json::Value::object();
    if (!era.is_object()) continue;
    era["meta"] = json::Value(era_summary(era));
    era["years"] = json::Value(era_years_label(era));
  }
  const decisions::TextLocale locale = load_ui_words(std::nullopt);
  json::Value copy = json::Value::object();
  copy["body"] = json::Value(life_word("life_eras_pick_body", locale));
  copy["cancel"] = json::Value("Cancel");
  copy["empty_body"] = json::Value(life_word("life_eras_empty_body", locale));
  copy["empty_title"] = json::Value(life_word("life_eras_empty_title", locale));
  copy["go"] = json::Value(life_word("life_eras_go", locale));
  copy["loading"] = json::Value("Detecting your eras\u2026");
  copy["title"] = json::Value(life_word("life_write_chapter", locale));
  json::Value out = json::Value::object();
  out["copy"] = std::move(copy);
  out["eras"] = std::move(eras);
  return out;
}

}  // namespace qm::desktop
