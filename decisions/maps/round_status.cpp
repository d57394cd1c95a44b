#include "decisions/maps/round_status.h"

#include <array>

#include <fmt/format.h>

#include "base/civil_days.h"
#include "base/text.h"
#include "core/models/dreamer_cadence.h"
#include "decisions/json_members.h"
#include "decisions/language.h"
#include "decisions/small_parsers.h"

namespace qm::decisions::maps {

namespace {

// The entry's `map` is not a text (it concerns every map), or is the slug.
bool concerns_map(const json::Value& entry, std::optional<std::string_view> slug) {
  const auto map = string_of(member(&entry, "map"));
  return !map || (slug && *map == *slug);
}

bool is_map_round_entry(const json::Value& entry, std::optional<std::string_view> slug) {
  const auto cadence = string_of(member(&entry, "cadence"));
  return entry.is_object() && cadence && is_map_round_word(*cadence) && concerns_map(entry, slug);
}

const json::Value* parsed_entry_of(const json::Value& list, std::string_view session) {
  const json::Array* parsed = array_of(&list, "parsed");
  if (!parsed) return nullptr;
  for (const json::Value& e : *parsed) {
    if (e.is_object() && string_of(member(&e, "session")) == session) return &e;
  }
  return nullptr;
}

std::string_view hold_state_of(const json::Value* reason) {
  if (!reason || !reason->is_string()) return "signed_out";
  const std::string_view r = reason->as_string();
  if (r == "signed_out") return "signed_out";
  if (r == "no_answer") return "restarting";
  return "retrying";
}

std::optional<std::int64_t> signed_field(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return parse_whole_number(text);
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool is_map_round_word(std::string_view text) {
  return models::parse_cadence_as_written(text) == models::DreamerCadence::GrowthRound;
}

std::vector<MapRound> map_round_list(const json::Value& session_list, std::optional<std::string_view> slug,
                                     std::size_t limit) {
  return round_session_rows(session_list, slug, limit);
}

std::optional<MapHold> map_hold(const json::Value& session_list, std::optional<std::string_view> slug) {
  if (!session_list.is_object()) return std::nullopt;
  if (const json::Array* held = array_of(&session_list, "held")) {
    for (const json::Value& e : *held) {
      if (!is_map_round_entry(e, slug)) continue;
      return MapHold{std::string(hold_state_of(member(&e, "reason"))), integer_of(member(&e, "next_try")),
                     std::nullopt};
    }
  }
  if (const json::Array* limits = array_of(&session_list, "limits")) {
    for (const json::Value& limit : *limits) {
      const auto session = string_of(member(&limit, "session"));
      if (!session) continue;
      const json::Value* parsed = parsed_entry_of(session_list, *session);
      if (!parsed || !is_map_round_entry(*parsed, slug)) continue;
      return MapHold{"limit", std::nullopt, string_of(member(&limit, "resets_at"))};
    }
  }
  return std::nullopt;
}

std::optional<MapProgress> map_progress(const json::Value& session_list, std::optional<std::string_view> slug) {
  const json::Array* parsed = array_of(&session_list, "parsed");
  if (!parsed) return std::nullopt;
  const json::Value* round = nullptr;
  for (const json::Value& e : *parsed) {
    if (is_map_round_entry(e, slug)) {
      round = &e;
      break;
    }
  }
  if (!round) return std::nullopt;
  const auto session = string_of(member(round, "session"));
  if (!session) return std::nullopt;
  MapProgress out;
  out.started_at = integer_of(member(round, "spawned_at"));
  if (const json::Array* progress = array_of(&session_list, "progress")) {
    for (const json::Value& p : *progress) {
      if (!p.is_object() || string_of(member(&p, "session")) != *session) continue;
      out.now = string_of(member(&p, "now"));
      out.moved_at = integer_of(member(&p, "moved_at"));
      break;
    }
  }
  return out;
}

std::string activity_line(const MapActivityFacts& f, const TextLocale& l) {
  auto say = [&](std::string_view key, const std::vector<Placeholder>& values = {}) {
    return locale_text("map", key, values, l);
  };
  const std::string clock = f.asked_clock.value_or("");
  const std::string question = f.ask_text ? shorten_text(*f.ask_text, 60) : std::string();
  const bool open_ask = f.has_ask && !f.ask_done && f.ask_text;
  if (f.ask_has_card && !f.ask_done && f.has_ask) {
    return say("act_needs_decision", {{"clock", clock}, {"view", f.home_view}});
  }
  if (f.hold == HoldKind::none) {
    if (f.running) {
      if (!open_ask) return say("act_scanning");
      return say("act_working_on", {{"clock", clock}, {"question", question}});
    }
    if (f.ask_done && f.ask_text && f.has_ask && (!f.dismissed || *f.dismissed != f.asked_at)) {
      if (f.reply_text) return say("act_reply", {{"clock", clock}, {"reply", shorten_text(*f.reply_text, 140)}});
      return say("act_did", {{"clock", clock}, {"question", question}});
    }
    if (!f.last_update_day) return say("act_no_scan");
    return say("act_last_update", {{"date", short_date_label(*f.last_update_day, f.today, l)}});
  }
  const std::string opening = open_ask ? say("act_ask_waiting", {{"clock", clock}}) : say("act_scan_waiting");
  switch (f.hold) {
    case HoldKind::usage_limit:
      if (f.hold_text) return say("act_limit_at", {{"opening", opening}, {"time", *f.hold_text}});
      return say("act_limit", {{"opening", opening}});
    case HoldKind::retrying:
      if (f.hold_text) return say("act_retry_at", {{"opening", opening}, {"time", *f.hold_text}});
      return say("act_retry", {{"opening", opening}});
    case HoldKind::restarting:
      return say(f.ask_done || !f.ask_text ? "act_restart" : "act_restart_ask");
    default:
      return say("act_signed_out", {{"opening", opening}, {"agent", f.hold_text.value_or("")}});
  }
}

bool card_belongs_to_map(const std::optional<std::string>& books, const std::optional<std::string>& studio,
                         std::optional<std::string_view> slug, const std::vector<std::string>& map_slugs) {
  if (studio && !base::trim(*studio).empty()) return false;
  if (!books || books->empty()) return true;
  bool known = false;
  for (const std::string& s : map_slugs) known = known || s == *books;
  if (!known) return true;
  return slug && *slug == *books;
}

std::string utc_stamp(std::int64_t unix_seconds) {
  return base::civil_time_text(base::civil_time_of(unix_seconds)) + "Z";
}

std::optional<std::int64_t> parse_utc_stamp(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  const auto year = signed_field(t.substr(0, 4));
  const auto month = signed_field(t.substr(5, 2));
  const auto day = signed_field(t.substr(8, 2));
  const auto hour = signed_field(t.substr(11, 2));
  const auto minute = signed_field(t.substr(14, 2));
  const auto second = signed_field(t.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::string_view rest = t.substr(19);
  if (rest.starts_with('.')) {
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    rest.remove_prefix(n);
  }
  std::int64_t offset = 0;
  if (rest != "Z") {
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' || !all_digits(rest.substr(1, 2)) ||
        !all_digits(rest.substr(4, 2))) {
      return std::nullopt;
    }
    offset = (rest[1] - '0') * 36000 + (rest[2] - '0') * 3600 + (rest[4] - '0') * 600 + (rest[5] - '0') * 60;
    if (rest[0] == '-') offset = -offset;
  }
  // Months and days outside their ranges are carried through the day count
  // as they stand: month 13 is January of the next year, day 0 the last of
  // the month before.
  const std::int64_t months = *year * 12 + (*month - 1);
  const std::int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
  const std::int64_t m = months - y * 12 + 1;
  const std::int64_t days = base::days_from_civil(y, static_cast<unsigned>(m), 1) + (*day - 1);
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

std::string shorten_text(std::string_view text, std::size_t n) {
  const std::string_view t = base::trim(text);
  if (base::utf8_length(t) <= n) return std::string(t);
  return std::string(base::utf8_prefix(t, n == 0 ? 0 : n - 1)) + "\u2026";
}

std::string short_date_label(std::string_view day, std::string_view today) {
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (day.size() < 10 || day[4] != '-' || day[7] != '-') return std::string(day);
  const auto year = parse_whole_number(day.substr(0, 4));
  const bool digits = all_digits(day.substr(5, 2)) && all_digits(day.substr(8, 2));
  const int month = (day[5] - '0') * 10 + (day[6] - '0');
  const int dom = (day[8] - '0') * 10 + (day[9] - '0');
  if (!year || !digits || month < 1 || month > 12 || dom < 1 || dom > 31) return std::string(day);
  std::string label = fmt::format("{} {}", dom, kMonths[static_cast<std::size_t>(month - 1)]);
  if (today.size() < 4 || today.substr(0, 4) != day.substr(0, 4)) label += fmt::format(" {}", day.substr(0, 4));
  return label;
}

std::string short_date_label(std::string_view day, std::string_view today, const TextLocale& locale) {
  const std::string english = short_date_label(day, today);
  if (english == day) return english;  // not a day
  const bool this_year = today.size() >= 4 && today.substr(0, 4) == day.substr(0, 4);
  const auto local = format_local_date(locale, this_year ? 1 : 2, *parse_whole_number(day.substr(0, 4)),
                                       (day[5] - '0') * 10 + (day[6] - '0'), (day[8] - '0') * 10 + (day[9] - '0'));
  return local.value_or(english);
}

}  // namespace qm::decisions::maps
