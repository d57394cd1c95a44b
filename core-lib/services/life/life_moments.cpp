#include "core-lib/services/life/life_moments.h"

#include <fmt/core.h>

#include <charconv>
#include <chrono>
#include <iterator>
#include <limits>
#include <set>
#include <system_error>

#include "core-lib/services/life/life_entries.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/atomic_write.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::life {
namespace fs = std::filesystem;

namespace {

std::optional<unsigned> read_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

constexpr std::string_view kLocalMinutes =
    "(CAST(strftime('%H', captured_at, 'unixepoch', 'localtime') AS INTEGER) * 60 + "
    "CAST(strftime('%M', captured_at, 'unixepoch', 'localtime') AS INTEGER))";

std::string yaml_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<models::OnThisDayView> build_on_this_day(const fs::path& life_dir, index::Connection& db,
                                                       std::string_view date, std::string_view time, CivilDate today,
                                                       int window_minutes) {
  auto minutes = parse_clock_minutes(time);
  if (!minutes) return std::nullopt;
  const std::size_t dash = date.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto month = read_unsigned(date.substr(0, dash));
  auto day = read_unsigned(date.substr(dash + 1));
  if (!month || !day) return std::nullopt;
  models::OnThisDayView view;
  view.date = fmt::format("{:02}-{:02}", *month, *day);
  view.time = std::string(time);

  // The kind conditions are written "+item_type" throughout: the index of
  // capture times is the one that bounds these reads, and the planner would
  // otherwise walk every item of the kinds instead.
  //
  // The years that have captures on this local day, newest first: each
  // year's day is a range of the indexed capture time, and the next year
  // with anything is one seek away, so the work follows the captures of the
  // day, not the size of the index.
  auto counts = db.prepare_cached(
      "SELECT SUM(item_type IN ('photo','video')), SUM(item_type = 'voice_memo') FROM registry_items WHERE "
      "captured_at >= ?1 AND captured_at < ?2 AND +item_type IN ('photo','video','voice_memo')");
  auto photos = db.prepare_cached(
      "SELECT photo_uuid FROM registry_items WHERE captured_at >= ?1 AND captured_at < ?2 AND "
      "+item_type = 'photo' AND photo_uuid IS NOT NULL ORDER BY is_favorite DESC, LENGTH(COALESCE(caption, '')) DESC, "
      "rowid LIMIT 4");
  auto next_capture = db.prepare_cached("SELECT MIN(captured_at) FROM registry_items WHERE captured_at >= ?1");
  if (!counts || !photos || !next_capture) return std::nullopt;
  const auto first_capture_from = [&](std::int64_t from) -> Result<std::optional<std::int64_t>> {
    next_capture->reset();
    if (!next_capture->bind(1, from)) return fail("bind");
    auto row = next_capture->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<std::int64_t>();
    return index::RowReader(*next_capture).optional_integer(0);
  };
  std::vector<models::OnThisDayYear> found;
  auto at = first_capture_from(std::numeric_limits<std::int64_t>::min());
  while (at && *at) {
    const auto reading = base::local_reading(**at);
    if (!reading || reading->year >= today.year) break;
    const auto year = static_cast<std::int32_t>(reading->year);
    const std::int64_t next_year = index::local_day_start(
        std::chrono::year_month_day{std::chrono::year(year + 1), std::chrono::January, std::chrono::day(1)});
    if (auto d = decisions::make_civil_date(year, *month, *day)) {
      const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(*month),
                                            std::chrono::day(*day)};
      const std::int64_t start = index::local_day_start(ymd);
      const std::int64_t end = index::local_day_start(std::chrono::sys_days(ymd) + std::chrono::days(1));
      counts->reset();
      if (!counts->bind(1, start) || !counts->bind(2, end)) return std::nullopt;
      auto more = counts->step();
      if (!more) return std::nullopt;
      index::RowReader row(*counts);
      auto p = row.optional_integer(0);
      auto m = row.optional_integer(1);
      if (*more && !row.failed() && (p || m)) {
        models::OnThisDayYear entry;
        entry.year = d->year;
        entry.slug = decisions::format_ymd(*d);
        photos->reset();
        if (photos->bind(1, start) && photos->bind(2, end)) {
          while (true) {
            auto r = photos->step();
            if (!r || !*r) break;
            if (auto uuid = photos->text(0)) entry.photos.push_back(std::move(*uuid));
          }
        }
        if (auto mp = decisions::parse_life_period(decisions::format_ym(d->year, d->month))) {
          if (auto path = life_entry_path(life_dir, *mp)) {
            if (auto text = read_text_file(*path)) {
              entry.month_title = frontmatter_string(frontmatter_or_empty(*text).frontmatter, "entry_title");
            }
          }
        }
        auto day_period = decisions::parse_life_period(entry.slug);
        if (!day_period) return std::nullopt;
        entry.label = period_title(*day_period);
        entry.counts = {static_cast<std::uint64_t>(std::max<std::int64_t>(p.value_or(0), 0)),
                        static_cast<std::uint64_t>(std::max<std::int64_t>(m.value_or(0), 0))};
        found.push_back(std::move(entry));
      }
    }
    // A zone whose new year lies before this capture (a bad reading) must
    // not turn the walk back: it ends instead.
    if (next_year <= **at) break;
    at = first_capture_from(next_year);
  }
  if (!at) return std::nullopt;
  view.day.assign(std::make_move_iterator(found.rbegin()), std::make_move_iterator(found.rend()));

  auto near = db.prepare_cached(fmt::format(
      "SELECT strftime('%Y-%m-%d %H:%M', captured_at, 'unixepoch', 'localtime') w, item_type, photo_uuid, "
      "COALESCE(NULLIF(caption, ''), NULLIF(substr(transcription, 1, 160), ''), NULLIF(title, '')), "
      "COALESCE(NULLIF(location_name, ''), NULLIF(locality, '')) FROM registry_items WHERE +item_type IN "
      "('photo','video','voice_memo') AND (({0} - ?1 + 1440) % 1440 <= ?2 OR (?1 - {0} + 1440) % 1440 <= ?2) "
      "ORDER BY captured_at DESC LIMIT 400",
      kLocalMinutes));
  if (!near || !near->bind(1, *minutes) || !near->bind(2, window_minutes)) return std::nullopt;
  std::set<std::string> dates;
  while (view.minute.size() < 24) {
    auto more = near->step();
    if (!more) return std::nullopt;
    if (!*more) break;
    index::RowReader row(*near);
    std::string w = row.text(0);
    std::string kind = row.text(1);
    auto uuid = row.optional_text(2);
    auto text = row.optional_text(3);
    auto place = row.optional_text(4);
    if (row.failed()) continue;
    std::string d = w.substr(0, 10);
    if (!dates.insert(d).second) continue;
    std::optional<std::string> excerpt;
    if (text) excerpt = one_line_excerpt(*text);
    view.minute.push_back({std::move(w), std::move(d), std::move(kind), std::move(uuid), std::move(excerpt),
                           std::move(place), std::nullopt});
  }
  std::vector<std::string> refs;
  for (const auto& y : view.day) refs.insert(refs.end(), y.photos.begin(), y.photos.end());
  for (const auto& m : view.minute) {
    if (m.uuid) refs.push_back(*m.uuid);
  }
  view.clouds = photo_cloud_ids(db, refs);
  return view;
}

std::string file_safe_label(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size();) {
    const base::Utf8Char c = base::decode_utf8_at(label, i);
    const char32_t cp = c.cp;
    const bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '-';
    out += keep ? static_cast<char>(cp) : '_';
    i += c.len ? c.len : 1;
  }
  return out;
}

Result<fs::path> write_life_clue(const fs::path& life_dir, std::string_view label, std::string_view text,
                                 base::UtcTime now) {
  const std::string_view trimmed = base::trim(text);
  if (trimmed.empty()) return fail("Nothing to add");
  const base::CivilDay today =
      base::civil_from_days(now.seconds >= 0 ? now.seconds / 86400 : (now.seconds - 86399) / 86400);
  std::int64_t year = today.year;
  if (!(label.size() >= 4 && label.starts_with("era-"))) {
    if (auto p = decisions::parse_life_period(label)) year = p->first.year;
  }
  const fs::path folder = life_dir / "clues" / fmt::format("{:04}", year);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  const std::string stamp = base::civil_time_text(base::civil_time_of(now.seconds), base::kCompactTLayout);
  const std::string content = fmt::format("---\nrecord: clue\nabout: {}\nadded_at: {}\n---\n\n{}\n", yaml_quoted(label),
                                          base::format_rfc3339(now, "+00:00"), trimmed);
  const std::string base = stamp + "-" + file_safe_label(label);
  for (int n = 1; n < 1000; ++n) {
    const fs::path path = folder / (n == 1 ? base + ".md" : fmt::format("{}-{}.md", base, n));
    auto made = base::create_file_atomically(path, content);
    if (!made) return std::unexpected(made.error());
    if (*made) return path;
  }
  return fail(fmt::format("no free name for a clue in {}", folder.string()));
}

}  // namespace qm::life
