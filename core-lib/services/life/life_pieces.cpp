#include "core-lib/services/life/life_pieces.h"

#include <fmt/core.h>

#include <charconv>
#include <ctime>
#include <set>

#include "core-lib/services/registry_index/reader_lease.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::life {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kWeekdayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};

std::string_view month_name(unsigned month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : ""; }

}  // namespace

std::optional<index::Connection> open_life_registry_index_at(const fs::path& db_path) {
  auto db = index::Connection::open_read_only(db_path);
  if (!db) return std::nullopt;
  if (!db->set_busy_timeout(std::chrono::milliseconds(5000))) return std::nullopt;
  return std::move(*db);
}

std::optional<index::ReaderLease> open_life_registry_index() {
  auto db = index::lease_read_only(base::vault_cache_dir() / std::string(index::kDbFileName), "life",
                                   [](index::Connection& c) { return c.set_busy_timeout(std::chrono::seconds(5)); });
  if (!db) return std::nullopt;
  return std::move(*db);
}

std::int64_t utc_midnight(CivilDate date) { return base::days_from_civil(date.year, date.month, date.day) * 86400; }

CaptureWindow capture_window(const LifePeriod& period) {
  return {utc_midnight(period.first) - 86400, utc_midnight(period.last) + 172800, decisions::format_ymd(period.first),
          decisions::format_ymd(period.last)};
}

DailyCounts daily_capture_counts(index::Connection& db, const LifePeriod& period) {
  DailyCounts out;
  const CaptureWindow w = capture_window(period);
  auto stmt = db.prepare_cached(
      "SELECT date(captured_at, 'unixepoch', 'localtime') d, SUM(item_type IN ('photo','video')), "
      "SUM(item_type = 'voice_memo') FROM registry_items WHERE captured_at >= ?1 AND captured_at < ?2 GROUP BY d");
  if (!stmt || !stmt->bind(1, w.lower) || !stmt->bind(2, w.upper)) return out;
  while (true) {
    auto more = stmt->step();
    if (!more || !*more) break;
    index::RowReader row(*stmt);
    auto date = row.optional_text(0);
    auto photos = row.optional_integer(1);
    auto memos = row.optional_integer(2);
    if (row.failed() || !date || *date < w.first || *date > w.last) continue;
    out[*date] = {static_cast<std::uint64_t>(std::max<std::int64_t>(photos.value_or(0), 0)),
                  static_cast<std::uint64_t>(std::max<std::int64_t>(memos.value_or(0), 0))};
  }
  return out;
}

std::int32_t first_capture_year(index::Connection* db) {
  if (!db) return 2000;
  auto stmt = db->prepare_cached(
      "SELECT CAST(strftime('%Y', MIN(captured_at), 'unixepoch') AS INTEGER) FROM registry_items WHERE captured_at > "
      "0");
  if (!stmt) return 2000;
  auto more = stmt->step();
  if (!more || !*more) return 2000;
  auto year = stmt->optional_integer(0);
  if (!year || !*year) return 2000;
  return static_cast<std::int32_t>(**year);
}

std::optional<std::string> period_cover_photo(index::Connection& db, const LifePeriod& period) {
  const CaptureWindow w = capture_window(period);
  // The window is narrow: the unary plus keeps the planner on the capture-time
  // index rather than walking every photo through the item-type index.
  auto stmt = db.prepare_cached(
      "SELECT photo_uuid FROM registry_items WHERE captured_at >= ?1 AND captured_at < ?2 AND +item_type = 'photo' "
      "AND photo_uuid IS NOT NULL AND date(captured_at, 'unixepoch', 'localtime') BETWEEN ?3 AND ?4 "
      "ORDER BY is_favorite DESC, LENGTH(COALESCE(caption, '')) DESC, captured_at LIMIT 1");
  if (!stmt || !stmt->bind(1, w.lower) || !stmt->bind(2, w.upper) || !stmt->bind(3, w.first) ||
      !stmt->bind(4, w.last)) {
    return std::nullopt;
  }
  auto more = stmt->step();
  if (!more || !*more) return std::nullopt;
  auto uuid = stmt->text(0);
  if (!uuid) return std::nullopt;
  return std::move(*uuid);
}

models::CaptureSlots capture_slots(index::Connection& db) {
  models::CaptureSlots out;
  std::map<std::string, std::set<std::string>> dates;
  auto stmt = db.prepare_cached(
      "SELECT strftime('%Y-%m-%d %H:%M', captured_at, 'unixepoch', 'localtime') w, item_type, photo_uuid, "
      "COALESCE(NULLIF(caption, ''), NULLIF(substr(transcription, 1, 160), ''), NULLIF(title, '')), "
      "COALESCE(NULLIF(location_name, ''), NULLIF(locality, '')), NULLIF(cloud_identifier, '') "
      "FROM registry_items WHERE item_type IN ('photo','video','voice_memo') ORDER BY captured_at DESC");
  if (!stmt) return out;
  while (true) {
    auto more = stmt->step();
    if (!more || !*more) break;
    index::RowReader row(*stmt);
    std::string when = row.text(0);
    std::string kind = row.text(1);
    auto uuid = row.optional_text(2);
    auto text = row.optional_text(3);
    auto place = row.optional_text(4);
    auto cloud = row.optional_text(5);
    if (row.failed() || when.size() < 16) continue;
    auto minutes = parse_clock_minutes(std::string_view(when).substr(11, 5));
    if (!minutes) continue;
    const std::string key = fmt::format("{:02}{:02}", *minutes / 60, (*minutes % 60) / 15 * 15);
    auto& slot = out[key];
    if (slot.size() >= 12) continue;
    std::string date = when.substr(0, 10);
    if (!dates[key].insert(date).second) continue;
    std::optional<std::string> excerpt;
    if (text) excerpt = one_line_excerpt(*text);
    slot.push_back({std::move(when), std::move(date), std::move(kind), std::move(uuid), std::move(excerpt),
                    std::move(place), std::move(cloud)});
  }
  return out;
}

std::string_view period_kind_name(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::life:
      return "life";
    case PeriodKind::era:
      return "era";
    case PeriodKind::decade:
      return "decade";
    case PeriodKind::year:
      return "year";
    case PeriodKind::window:
      return "rolling";
    case PeriodKind::quarter:
      return "quarter";
    case PeriodKind::month:
      return "month";
    case PeriodKind::week:
      return "week";
    case PeriodKind::day:
      return "day";
    case PeriodKind::range:
      return "span";
  }
  return "span";
}

std::string period_title(const LifePeriod& p) {
  const CivilDate& f = p.first;
  const CivilDate& l = p.last;
  switch (p.kind) {
    case PeriodKind::life:
      return "Your life";
    case PeriodKind::era:
      return p.label;
    case PeriodKind::decade:
      return "The " + p.label;
    case PeriodKind::year:
      return fmt::format("{}", f.year);
    case PeriodKind::window:
      return fmt::format("12 months to {} {}", month_name(l.month), l.year);
    case PeriodKind::quarter:
      return fmt::format("{} {}", p.label.size() > 5 ? std::string_view(p.label).substr(5) : "", f.year);
    case PeriodKind::month:
      return fmt::format("{} {}", month_name(f.month), f.year);
    case PeriodKind::week: {
      auto [year, week] = decisions::iso_week(f);
      return fmt::format("Week {}, {}", week, year);
    }
    case PeriodKind::day:
      return fmt::format("{} {} {} {}", kWeekdayNames[decisions::weekday_index(f) % 7], f.day, month_name(f.month),
                         f.year);
    case PeriodKind::range:
      if (f == l) return fmt::format("{} {} {}", f.day, month_name(l.month), f.year);
      if (f.year == l.year && f.month == l.month)
        return fmt::format("{}\u2013{} {} {}", f.day, l.day, month_name(l.month), f.year);
      return fmt::format("{} {} \u2013 {} {} {}", f.day, month_name(f.month), l.day, month_name(l.month), l.year);
  }
  return p.label;
}

std::string one_line_excerpt(std::string_view text) {
  std::string joined;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    base::Utf8Char c = base::decode_utf8_at(text, i);
    const std::size_t len = c.len ? c.len : 1;
    if (base::is_white_space(c.cp)) {
      pending_space = !joined.empty();
    } else {
      if (pending_space) joined += ' ';
      pending_space = false;
      joined.append(text.substr(i, len));
    }
    i += len;
  }
  if (base::utf8_length(joined) <= 70) return joined;
  return std::string(base::utf8_prefix(joined, 68)) + "\u2026";
}

std::optional<std::string> lead_paragraph(std::string_view body) {
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find("\n\n", start);
    std::string_view para = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string joined;
    bool first = true;
    std::size_t ls = 0;
    while (ls <= para.size()) {
      std::size_t le = para.find('\n', ls);
      std::string_view line = para.substr(ls, le == std::string_view::npos ? std::string_view::npos : le - ls);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!base::trim(line).starts_with("![") && !line.starts_with('#')) {
        if (!first) joined += ' ';
        joined.append(line);
        first = false;
      }
      if (le == std::string_view::npos) break;
      ls = le + 1;
    }
    std::string text(base::trim(joined));
    if (!text.empty()) {
      std::erase(text, '*');
      if (base::utf8_length(text) <= 240) return text;
      return std::string(base::trim_end(base::utf8_prefix(text, 238))) + "\u2026";
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return std::nullopt;
}

CivilDate today_local_date() {
  if (auto d = decisions::parse_ymd(base::local_day_text(base::unix_now()))) return *d;
  return CivilDate{2026, 1, 1};
}

models::PieceCounts sum_day_counts(const DailyCounts& counts, const LifePeriod& period) {
  const std::string first = decisions::format_ymd(period.first);
  const std::string last = decisions::format_ymd(period.last);
  models::PieceCounts out;
  for (auto it = counts.lower_bound(first); it != counts.end() && it->first <= last; ++it) {
    out.photos += it->second.first;
    out.memos += it->second.second;
  }
  return out;
}

std::optional<int> parse_clock_minutes(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<long long> {
    if (s.starts_with('+')) s.remove_prefix(1);
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
  };
  auto h = number(text.substr(0, colon));
  auto m = number(text.substr(colon + 1));
  if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return std::nullopt;
  return static_cast<int>(*h * 60 + *m);
}

std::string counts_text(std::uint64_t photos, std::uint64_t memos) {
  std::string out;
  if (photos > 0) out = fmt::format("{} photo{}", photos, photos == 1 ? "" : "s");
  if (memos > 0) {
    if (!out.empty()) out += " \u00b7 ";
    out += fmt::format("{} memo{}", memos, memos == 1 ? "" : "s");
  }
  return out.empty() ? "nothing" : out;
}

std::string source_display_name(std::string_view kind) {
  if (kind == "git") return "Code history";
  if (kind == "whatsapp") return "WhatsApp";
  if (kind == "imessage") return "Messages";
  if (kind == "telegram") return "Telegram";
  if (kind == "apple_health") return "Apple Health";
  if (kind == "transactions") return "Card payments";
  return std::string(kind);
}

std::optional<models::PieceRow> day_piece_row(std::string_view date, std::uint64_t photos, std::uint64_t memos) {
  auto d = decisions::parse_ymd(date);
  if (!d) return std::nullopt;
  return models::PieceRow{fmt::format("{} {}", kWeekdayNames[decisions::weekday_index(*d) % 7].substr(0, 3), d->day),
                          counts_text(photos, memos), std::string(date)};
}

std::optional<models::PieceRow> period_piece_row(index::Connection* db, std::string_view label) {
  auto period = decisions::parse_life_period(label);
  if (!period || !db) return std::nullopt;
  const models::PieceCounts sum = sum_day_counts(daily_capture_counts(*db, *period), *period);
  if (sum.photos == 0 && sum.memos == 0) return std::nullopt;
  return models::PieceRow{period_title(*period), counts_text(sum.photos, sum.memos), std::string(label)};
}

std::map<std::string, std::string> photo_cloud_ids(index::Connection& db, const std::vector<std::string>& uuids) {
  std::map<std::string, std::string> out;
  auto stmt = db.prepare_cached(
      "SELECT cloud_identifier FROM registry_items WHERE photo_uuid = ?1 AND cloud_identifier IS NOT NULL AND "
      "cloud_identifier != '' LIMIT 1");
  if (!stmt) return out;
  for (const std::string& uuid : uuids) {
    if (out.contains(uuid)) continue;
    stmt->reset();
    if (!stmt->bind(1, uuid)) continue;
    auto more = stmt->step();
    if (!more || !*more) continue;
    if (auto cloud = stmt->text(0)) out.emplace(uuid, std::move(*cloud));
  }
  return out;
}

}  // namespace qm::life
