#include "core-lib/services/life/era_detection.h"

#include <fmt/core.h>

#include <algorithm>

#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::life {

namespace {

std::string with_identity(std::string_view sql, const std::optional<std::string>& identity,
                          std::string_view tail = {}) {
  std::string out(sql);
  if (identity) out += " AND identity_id = ?";
  out += tail;
  return out;
}

// Runs the statement with the identity bound when there is one and hands
// each row to `on_row`; the database's failure ends the run.
template <class OnRow>
Result<void> each_row(index::Connection& db, const std::string& sql, const std::optional<std::string>& identity,
                      OnRow on_row) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (identity) {
    if (auto b = stmt->bind(1, *identity); !b) return std::unexpected(b.error());
  }
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    on_row(*stmt);
  }
}

}  // namespace

std::optional<std::string> dominant_place(const CountMap& places, std::uint64_t total) {
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& entry : places) {
    if (!best || entry.second > best->second) best = &entry;
  }
  if (!best || total == 0 || best->second < 3) return std::nullopt;
  if (static_cast<double>(best->second) / static_cast<double>(total) < 0.25) return std::nullopt;
  return best->first;
}

std::vector<std::string> top_three(const CountMap& counts) {
  std::vector<std::pair<std::string, std::uint64_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) out.push_back(sorted[i].first);
  return out;
}

std::string era_slug(const std::string& name, std::int32_t first, std::int32_t last) {
  const std::string lower = base::unicode_lower(name);
  std::string slug;
  bool letter = false;
  bool pending = false;
  for (std::size_t i = 0; i < lower.size();) {
    const base::Utf8Char c = base::decode_utf8_at(lower, i);
    const bool is_letter = c.cp < 128 && ((c.cp >= 'a' && c.cp <= 'z') || (c.cp >= 'A' && c.cp <= 'Z'));
    const bool is_digit = c.cp >= '0' && c.cp <= '9';
    if (is_letter || is_digit) {
      if (pending && !slug.empty()) slug += '-';
      pending = false;
      slug += static_cast<char>(c.cp);
      letter = letter || is_letter;
    } else {
      pending = true;
    }
    i += c.len ? c.len : 1;
  }
  if (letter) slug += fmt::format("-{}-{}", first, last);
  return slug;
}

Result<std::vector<models::EraCandidate>> detect_era_candidates(index::Connection& db,
                                                                const std::optional<std::string>& identity) {
  std::map<std::uint32_t, std::uint64_t> totals;
  std::map<std::uint32_t, CountMap> places_by_year;
  std::map<std::uint32_t, CountMap> people_by_year;
  const std::string place_sql = with_identity(
      "SELECT CAST(strftime('%Y', captured_at, 'unixepoch') AS INTEGER) AS year, COALESCE(NULLIF(locality, ''), "
      "NULLIF(location_name, '')) AS place, COUNT(*) AS cnt FROM registry_items WHERE captured_at IS NOT NULL AND "
      "item_type IN ('photo', 'video', 'voice_memo')",
      identity, " GROUP BY year, place");
  auto places = each_row(db, place_sql, identity, [&](const index::Statement& stmt) {
    index::RowReader row(stmt);
    auto year = row.optional_integer(0);
    auto place = row.optional_text(1);
    const std::int64_t count = row.integer(2);
    if (row.failed() || !year || *year < 0) return;
    const auto y = static_cast<std::uint32_t>(*year);
    totals[y] += static_cast<std::uint64_t>(count);
    if (place) {
      const std::string_view trimmed = base::trim(*place);
      if (!trimmed.empty()) places_by_year[y][std::string(trimmed)] += static_cast<std::uint64_t>(count);
    }
  });
  if (!places) return std::unexpected(places.error());
  const std::string people_sql = with_identity(
      "SELECT CAST(strftime('%Y', captured_at, 'unixepoch') AS INTEGER) AS year, people FROM registry_items WHERE "
      "captured_at IS NOT NULL AND people IS NOT NULL AND people != '' AND item_type IN ('photo', 'video')",
      identity);
  auto people = each_row(db, people_sql, identity, [&](const index::Statement& stmt) {
    index::RowReader row(stmt);
    auto year = row.optional_integer(0);
    auto names = row.optional_text(1);
    if (row.failed() || !year || *year < 0 || !names) return;
    const auto y = static_cast<std::uint32_t>(*year);
    if (!totals.contains(y)) return;  // only years that have a total
    CountMap& counts = people_by_year[y];
    std::string_view rest = *names;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view name = base::trim(rest.substr(0, comma));
      if (!name.empty()) ++counts[std::string(name)];
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  });
  if (!people) return std::unexpected(people.error());
  std::vector<std::uint32_t> year_list;
  for (const auto& [year, total] : totals) year_list.push_back(year);
  const std::vector<YearStats> years = collect_year_stats(std::move(year_list), totals, places_by_year, people_by_year);

  struct Run {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::vector<const YearStats*> years;
  };
  std::vector<Run> runs;
  for (const YearStats& y : years) {
    const auto year = static_cast<std::int32_t>(y.year);
    if (!runs.empty()) {
      Run& run = runs.back();
      const YearStats& last = *run.years.back();
      const bool next = static_cast<std::int64_t>(year) == static_cast<std::int64_t>(run.last) + 1;
      const bool same_place = y.dominant_place == last.dominant_place;
      const bool room = y.dominant_place || run.years.size() <= 3;
      if (next && same_place && room) {
        run.last = year;
        run.years.push_back(&y);
        continue;
      }
    }
    runs.push_back({year, year, {&y}});
  }
  std::vector<models::EraCandidate> out;
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    models::EraCandidate c;
    CountMap places, people;
    for (const YearStats* y : it->years) {
      c.photo_count += y->total;
      for (const auto& [k, v] : y->places) places[k] += v;
      for (const auto& [k, v] : y->people) people[k] += v;
    }
    c.top_places = top_three(places);
    c.top_people = top_three(people);
    const auto& dominant = it->years.front()->dominant_place;
    c.name = dominant                ? *dominant + " years"
             : it->first == it->last ? fmt::format("{}", it->first)
                                     : fmt::format("{}\u2013{}", it->first, it->last);
    c.slug = era_slug(c.name, it->first, it->last);
    c.date_start = fmt::format("{:04}-01", it->first);
    c.date_end = fmt::format("{:04}-12", it->last);
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

NameCounts take_counts(std::map<std::uint32_t, NameCounts>& by_year, std::uint32_t year) {
  auto node = by_year.extract(year);
  return node ? std::move(node.mapped()) : NameCounts{};
}

}  // namespace

std::vector<YearStats> collect_year_stats(std::vector<std::uint32_t> years,
                                          const std::map<std::uint32_t, std::uint64_t>& totals,
                                          std::map<std::uint32_t, NameCounts>& places,
                                          std::map<std::uint32_t, NameCounts>& people) {
  std::vector<YearStats> out;
  out.reserve(years.size());
  for (const std::uint32_t year : years) {
    YearStats stats;
    const auto total = totals.find(year);
    stats.total = total == totals.end() ? 0 : total->second;
    stats.places = take_counts(places, year);
    stats.people = take_counts(people, year);
    stats.dominant_place = dominant_place(stats.places, stats.total);
    stats.year = year;
    out.push_back(std::move(stats));
  }
  return out;
}

}  // namespace qm::life
