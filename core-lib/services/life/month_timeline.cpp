#include "core-lib/services/life/month_timeline.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core-lib/services/config/config_service.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/vault_layout.h"

namespace qm::life {
namespace fs = std::filesystem;

namespace {

enum class Kind { photo, video, voice_memo, breadcrumb, work_log };

int rank(Kind k) {
  switch (k) {
    case Kind::photo:
    case Kind::video:
      return 4;
    case Kind::voice_memo:
      return 3;
    case Kind::work_log:
      return 2;
    case Kind::breadcrumb:
      return 1;
  }
  return 0;
}
char letter(Kind k) {
  switch (k) {
    case Kind::photo:
    case Kind::video:
      return 'p';
    case Kind::voice_memo:
      return 'v';
    case Kind::work_log:
      return 'w';
    case Kind::breadcrumb:
      return 'b';
  }
  return '.';
}
int rank_of_letter(char c) {
  switch (c) {
    case 'p':
      return 4;
    case 'v':
      return 3;
    case 'w':
      return 2;
    case 'b':
      return 1;
  }
  return 0;
}
bool is_capture(Kind k) { return k == Kind::photo || k == Kind::video || k == Kind::voice_memo; }

struct Item {
  Kind kind = Kind::photo;
  std::string text;
  std::optional<std::string> label;
  std::int64_t captured_at = 0;
  std::int64_t duration = 0;
  std::int32_t offset = 0;
  bool timed = true;
  std::int64_t end() const { return captured_at + std::max<std::int64_t>(duration, 0); }
};

std::int64_t whole_seconds(std::optional<double> v) {
  if (!v || std::isnan(*v)) return 0;
  if (*v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (*v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(*v);
}

std::string cut(std::string_view text, std::size_t chars) { return std::string(base::utf8_prefix(text, chars)); }

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// "YYYY-MM" followed by "-01" read as a date; none for any other text.
std::optional<base::CivilDay> month_start(std::string_view month) {
  if (month.size() != 7 || month[4] != '-') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) {
    if (month[i] < '0' || month[i] > '9') return std::nullopt;
  }
  const int y = std::stoi(std::string(month.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(month.substr(5, 2))));
  if (m < 1 || m > 12) return std::nullopt;
  return base::CivilDay{y, m, 1};
}

std::string ymd(std::int64_t days) { return base::civil_day_text_of_days(days); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

constexpr std::string_view kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kAllKinds[] = {"apple_health", "transactions", "whatsapp", "telegram", "git"};
constexpr std::string_view kDayMark = " \u00b7 day";

Result<std::vector<Item>> read_items(index::Connection& db, std::int64_t start) {
  std::vector<Item> items;
  // "+item_type": the capture-time index bounds this read, not the kinds'.
  auto stmt = db.prepare_cached(
      "SELECT item_type, captured_at, CAST(utc_offset AS INTEGER), duration_secs, time_hours, time_client, "
      "time_project, time_text, caption, location_name, locality, title FROM registry_items WHERE captured_at >= ?1 "
      "AND captured_at < ?2 AND +item_type IN ('photo', 'video', 'voice_memo', 'breadcrumb', 'time_entry')");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(1, start - 172800); !b) return std::unexpected(b.error());
  if (auto b = stmt->bind(2, start + 2851200); !b) return std::unexpected(b.error());
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto type = stmt->text(0);
    if (!type) return std::unexpected(type.error());
    auto at = stmt->optional_real(1);
    if (!at) return std::unexpected(at.error());
    auto offset = stmt->optional_integer(2);
    if (!offset) return std::unexpected(offset.error());
    auto duration = stmt->optional_real(3);
    if (!duration) return std::unexpected(duration.error());
    auto hours = stmt->optional_real(4);
    if (!hours) return std::unexpected(hours.error());
    std::optional<std::string> texts[7];
    for (int c = 5; c <= 11; ++c) {
      auto t = stmt->optional_text(c);
      if (!t) return std::unexpected(t.error());
      texts[c - 5] = std::move(*t);
    }
    const auto& [client, project, time_text, caption, location_name, locality, title] = texts;
    (void)caption;
    (void)title;
    Item item;
    item.captured_at = whole_seconds(*at);
    if (!*at || item.captured_at == 0) continue;
    const std::string& t = *type;
    item.kind = t == "photo"        ? Kind::photo
                : t == "video"      ? Kind::video
                : t == "voice_memo" ? Kind::voice_memo
                : t == "breadcrumb" ? Kind::breadcrumb
                                    : Kind::work_log;
    item.offset = *offset ? static_cast<std::int32_t>(**offset)
                          : static_cast<std::int32_t>(base::local_offset_at(item.captured_at));
    switch (item.kind) {
      case Kind::photo:
        break;
      case Kind::video:
      case Kind::voice_memo:
        item.duration = whole_seconds(*duration);
        break;
      case Kind::breadcrumb:
      case Kind::work_log:
        item.duration = whole_seconds(*hours ? std::optional(**hours * 3600.0) : std::nullopt);
    }
    if (item.kind == Kind::photo || item.kind == Kind::video) {
      if (present(location_name))
        item.label = location_name;
      else if (present(locality))
        item.label = locality;
    } else if (item.kind == Kind::breadcrumb) {
      item.label = client;
      item.text = time_text ? cut(*time_text, 90) : std::string();
      item.timed = !(project && project->size() >= 7 && project->ends_with(kDayMark));
    } else if (item.kind == Kind::work_log) {
      std::string line = "work log: ";
      bool first = true;
      for (const auto* part : {&client, &project, &time_text}) {
        if (!present(*part)) continue;
        if (!first) line += " \u00b7 ";
        line += **part;
        first = false;
      }
      item.text = cut(line, 110);
    }
    items.push_back(std::move(item));
  }
  return items;
}

models::TimelineDay build_day(std::int64_t day_number, std::vector<Item>& items, std::set<std::string>& sources) {
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.captured_at < b.captured_at; });
  models::TimelineDay day;
  day.date = ymd(day_number);
  day.weekday = std::string(kWeekdays[static_cast<std::size_t>(((day_number % 7) + 7 + 3) % 7)]);
  std::int32_t offset = items.front().offset;
  for (const Item& i : items) {
    if (is_capture(i.kind)) {
      offset = i.offset;
      break;
    }
  }
  const std::int64_t midnight = day_number * 86400 - offset;
  std::map<std::string, std::uint64_t> places;
  for (const Item& i : items) {
    switch (i.kind) {
      case Kind::photo:
        ++day.photos;
        break;
      case Kind::video:
        ++day.videos;
        break;
      case Kind::voice_memo:
        ++day.voice_memos;
        break;
      case Kind::work_log:
        ++day.work_log;
        break;
      case Kind::breadcrumb: {
        const std::string source = i.label.value_or("Breadcrumb");
        ++day.breadcrumbs[source];
        sources.insert(source);
        break;
      }
    }
    if ((i.kind == Kind::photo || i.kind == Kind::video) && i.label) ++places[*i.label];
  }
  std::vector<std::pair<std::string, std::uint64_t>> ranked(places.begin(), places.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t n = 0; n < ranked.size() && n < 5; ++n) day.places.push_back(ranked[n].first);

  day.hours.assign(24, '.');
  const Item* first_timed = nullptr;
  const Item* last_timed = nullptr;
  for (const Item& i : items) {
    if (!i.timed) continue;
    if (!first_timed) first_timed = &i;
    last_timed = &i;
    const std::int64_t h1 = std::clamp<std::int64_t>((i.captured_at - midnight) / 3600, 0, 23);
    const std::int64_t h2 = std::clamp<std::int64_t>((i.end() - midnight) / 3600, 0, 23);
    for (std::int64_t h = h1; h <= h2; ++h) {
      char& c = day.hours[static_cast<std::size_t>(h)];
      if (rank_of_letter(c) < rank(i.kind)) c = letter(i.kind);
    }
  }
  if (first_timed) day.first = local_clock_text(first_timed->captured_at, offset);
  if (last_timed) day.last = local_clock_text(last_timed->end(), offset);

  if (day.photos + day.videos + day.voice_memos > 0) {
    const std::int64_t low = midnight + 28800;
    const std::int64_t high = midnight + 79200;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const Item& i : items) {
      if (is_capture(i.kind)) spans.emplace_back(i.captured_at, i.end());
    }
    spans.emplace_back(high, high);
    std::int64_t cursor = low;
    for (const auto& [from, to] : spans) {
      const std::int64_t s = std::clamp(from, low, high);
      if (s - cursor >= 7200) {
        models::TimelineGap gap{local_clock_text(cursor, offset), local_clock_text(s, offset), (s - cursor) / 60, {}};
        for (const Item& i : items) {
          if (gap.traces.size() >= 6) break;
          if ((i.kind != Kind::breadcrumb && i.kind != Kind::work_log) || !i.timed) continue;
          if (i.captured_at < s && i.end() >= cursor)
            gap.traces.push_back(local_clock_text(i.captured_at, offset) + " " + i.text);
        }
        day.gaps.push_back(std::move(gap));
      }
      cursor = std::max(cursor, std::clamp(to, low, high));
    }
  }
  return day;
}

}  // namespace

std::string local_clock_text(std::int64_t unix_time, std::int64_t offset) {
  const std::int64_t secs = unix_time + offset;
  const std::int64_t in_day = secs - floor_div(secs, 86400) * 86400;
  return fmt::format("{:02}:{:02}", in_day / 3600, (in_day % 3600) / 60);
}

std::vector<std::string> connected_breadcrumb_kinds(const models::AppConfig& config, bool apple_health_data) {
  namespace b = models::breadcrumb;
  std::set<std::string> kinds;
  for (const models::BreadcrumbSource& s : config.breadcrumb_sources) {
    if (!s.enabled) continue;
    const auto& t = s.source_type;
    if (std::holds_alternative<b::GitRepo>(t) || std::holds_alternative<b::GitLogFile>(t))
      kinds.insert("git");
    else if (std::holds_alternative<b::IMessage>(t))
      kinds.insert("imessage");
    else if (std::holds_alternative<b::AppleHealthExport>(t))
      kinds.insert("apple_health");
    else if (std::holds_alternative<b::Telegram>(t))
      kinds.insert("telegram");
    else if (std::holds_alternative<b::WhatsApp>(t))
      kinds.insert("whatsapp");
    else if (std::holds_alternative<b::Transactions>(t))
      kinds.insert("transactions");
  }
  if (apple_health_data) kinds.insert("apple_health");
  return {kinds.begin(), kinds.end()};
}

bool apple_health_data_exists(const models::AppConfig& config) {
  std::error_code ec;
  const fs::path data = models::notes_dir(config) / "parsed-time-logs" / "breadcrumb-apple-health-iphone" / "data.json";
  return fs::symlink_status(data, ec).type() != fs::file_type::not_found && !ec;
}

Result<models::MonthTimeline> build_month_timeline(index::Connection& db, std::string_view month) {
  auto config = config::load_config();
  if (!config) return std::unexpected(config.error());
  return build_month_timeline_with(db, month, *config, apple_health_data_exists(*config));
}

Result<models::MonthTimeline> build_month_timeline_with(index::Connection& db, std::string_view month,
                                                        const models::AppConfig& config, bool apple_health_data) {
  const auto start = month_start(month);
  std::vector<Item> items;
  if (start) {
    auto read = read_items(db, base::days_from_civil(start->year, start->month, 1) * 86400);
    if (!read) return std::unexpected(read.error());
    items = std::move(*read);
  }
  const std::vector<std::string> connected = connected_breadcrumb_kinds(config, apple_health_data);
  if (!start) return fail(fmt::format("not a month: {} (YYYY-MM)", month));

  const std::int64_t first_day = base::days_from_civil(start->year, start->month, 1);
  const unsigned next_month = start->month == 12 ? 1 : start->month + 1;
  const std::int64_t next_year = start->month == 12 ? start->year + 1 : start->year;
  const std::int64_t end_day = base::days_from_civil(next_year, next_month, 1);
  std::map<std::int64_t, std::vector<Item>> by_day;
  for (Item& i : items) {
    const std::int64_t d = floor_div(i.captured_at + i.offset, 86400);
    if (d >= first_day && d < end_day) by_day[d].push_back(std::move(i));
  }
  models::MonthTimeline out;
  out.month = std::string(month);
  std::set<std::string> sources;
  for (std::int64_t d = first_day; d < end_day; ++d) {
    auto found = by_day.find(d);
    if (found == by_day.end()) {
      out.empty_days.push_back(ymd(d));
      continue;
    }
    out.days.push_back(build_day(d, found->second, sources));
  }
  out.sources_this_month.assign(sources.begin(), sources.end());
  for (std::string_view kind : kAllKinds) {
    if (std::find(connected.begin(), connected.end(), kind) == connected.end()) out.not_connected.emplace_back(kind);
  }
  return out;
}

}  // namespace qm::life
