#include "core-lib/services/time_logs/time_rollups.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "codec/codec.h"
#include "core-lib/services/time_logs/data_file_walk.h"
#include "core-lib/services/time_logs/time_log_generator.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::time_logs {
namespace {

// A data file as the rollups read it; every other key is skipped.
struct TimeLogDataEntry {
  std::string date;
  double hours = 0;
  std::optional<std::string> gmt_timestamp;
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::optional<std::string> category;
  std::optional<json::Value> session_meta;
  std::optional<std::string> tz;
  std::optional<std::string> text;
};
struct TimeLogDataMetadata {
  std::string source_hash;
  std::string parse_status;
  double reporting_factor = 1.0;
};
struct TimeLogDataJson {
  TimeLogDataMetadata metadata;
  std::vector<TimeLogDataEntry> entries;
};

}  // namespace
}  // namespace qm::time_logs

namespace qm::codec {
template <>
inline constexpr auto describe<time_logs::TimeLogDataEntry> = record<time_logs::TimeLogDataEntry>(
    "TimeLogDataEntry", field(&time_logs::TimeLogDataEntry::date, "date"),
    field(&time_logs::TimeLogDataEntry::hours, "hours"),
    field(&time_logs::TimeLogDataEntry::gmt_timestamp, "gmtTimestamp"),
    field(&time_logs::TimeLogDataEntry::client, "client"), field(&time_logs::TimeLogDataEntry::project, "project"),
    field(&time_logs::TimeLogDataEntry::category, "category"),
    field(&time_logs::TimeLogDataEntry::session_meta, "sessionMeta"), field(&time_logs::TimeLogDataEntry::tz, "tz"),
    field(&time_logs::TimeLogDataEntry::text, "text"));
template <>
inline constexpr auto describe<time_logs::TimeLogDataMetadata> = record<time_logs::TimeLogDataMetadata>(
    "TimeLogDataMetadata", field(&time_logs::TimeLogDataMetadata::source_hash, "sourceHash"),
    field(&time_logs::TimeLogDataMetadata::parse_status, "parseStatus"),
    field(&time_logs::TimeLogDataMetadata::reporting_factor, "reportingFactor").defaulted([] { return 1.0; }));
template <>
inline constexpr auto describe<time_logs::TimeLogDataJson> =
    record<time_logs::TimeLogDataJson>("TimeLogDataJson", field(&time_logs::TimeLogDataJson::metadata, "metadata"),
                                       field(&time_logs::TimeLogDataJson::entries, "entries"));
}  // namespace qm::codec

namespace qm::time_logs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRollupsFolder = "time-tracking-rollups";
constexpr std::array<std::string_view, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// ---- the walk -------------------------------------------------------------

// The pieces between every `sep`, empty ones included.
std::vector<std::string_view> split_all(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(sep);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "%Y-%m-%d": a signed year, a month of one or two digits and a day of one or
// two digits that name a real date, nothing after.
std::optional<base::CivilDay> read_date(std::string_view text) {
  auto number = [&](std::size_t max_digits, bool sign_ok) -> std::optional<std::int64_t> {
    bool negative = false;
    if (sign_ok && !text.empty() && (text.front() == '+' || text.front() == '-')) {
      negative = text.front() == '-';
      text.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < text.size() && n < max_digits && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    std::int64_t v = 0;
    std::from_chars(text.data(), text.data() + n, v);
    text.remove_prefix(n);
    return negative ? -v : v;
  };
  auto dash = [&] {
    if (text.empty() || text.front() != '-') return false;
    text.remove_prefix(1);
    return true;
  };
  auto year = number(9, true);
  if (!year || !dash()) return std::nullopt;
  auto month = number(2, false);
  if (!month || !dash()) return std::nullopt;
  auto day = number(2, false);
  if (!day || !text.empty() || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const base::CivilDay date{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
  if (base::civil_from_days(base::days_from_civil(date.year, date.month, date.day)) != date) return std::nullopt;
  return date;
}

// ---- hourly records -------------------------------------------------------

using BucketKey = std::tuple<std::string, std::uint32_t, std::string, std::string, std::string>;
struct Bucket {
  double tracked = 0;
  double reported = 0;
  std::uint64_t count = 0;
};

// Lays one entry's minutes over the clock hours before its end time.
void split_entry(const TimeLogDataEntry& e, double factor, std::map<BucketKey, Bucket>& buckets) {
  if (!(e.hours > 0) || !e.gmt_timestamp) return;
  const std::vector<std::string_view> pieces = split_all(*e.gmt_timestamp, ' ');
  if (pieces.size() < 2) return;
  const std::vector<std::string_view> clock = split_all(pieces[1], ':');
  if (clock.size() < 2) return;
  const auto hour = read_u32(clock[0]);
  const auto minute = read_u32(clock[1]);
  if (!hour || !minute) return;
  const double end = static_cast<double>(static_cast<std::uint64_t>(*hour) * 60 + *minute);
  const double duration = e.hours * 60;
  const double start = std::max(0.0, end - duration);
  const double first_hour = std::floor(start / 60);
  std::uint64_t current = first_hour >= 4294967295.0 ? 4294967295u : static_cast<std::uint64_t>(first_hour);
  double offset = std::fmod(start, 60);
  double remaining = duration;
  const std::string client = e.client.value_or("unknown");
  const std::string project = e.project.value_or("unknown");
  const std::string category = e.category.value_or("uncategorized");
  while (remaining > 0 && current < 24) {
    const double slice = std::min(60 - offset, remaining);
    if (slice > 0) {
      Bucket& b = buckets[{e.date, static_cast<std::uint32_t>(current), client, project, category}];
      b.tracked += slice;
      b.reported += slice * factor;
      b.count += 1;
    }
    remaining -= slice;
    ++current;
    offset = 0;
  }
}

void append_records(const TimeLogDataJson& data, std::vector<HourlyTimeRecord>& out) {
  std::map<BucketKey, Bucket> buckets;
  for (const TimeLogDataEntry& e : data.entries) split_entry(e, data.metadata.reporting_factor, buckets);
  for (auto& [key, b] : buckets) {
    auto date = read_date(std::get<0>(key));
    if (!date) continue;
    out.push_back(HourlyTimeRecord{*date, std::get<1>(key), std::get<2>(key), std::get<3>(key), std::get<4>(key),
                                   b.tracked, b.reported, b.count});
  }
}

// ---- writing --------------------------------------------------------------

// Fixed decimals, an exact tie going to the even digit (as printf rounds).
std::string fixed(double value, int decimals) {
  std::array<char, 64> buf{};
  const int n = std::snprintf(buf.data(), buf.size(), "%.*f", decimals, value);
  if (n > 0 && static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
  return fmt::format("{:.{}f}", value, decimals);
}

std::string date_text(const base::CivilDay& d) {
  return d.year >= 0 && d.year <= 9999 ? base::civil_day_text(d)
                                       : fmt::format("{:+05}-{:02}-{:02}", d.year, d.month, d.day);
}

std::int64_t day_number(const base::CivilDay& d) { return base::days_from_civil(d.year, d.month, d.day); }

// Monday 0 ... Sunday 6 (1970-01-01 was a Thursday).
unsigned weekday_index(std::int64_t days) { return static_cast<unsigned>(((days % 7) + 7 + 3) % 7); }

struct IsoWeek {
  std::int64_t year;
  unsigned week;
};
IsoWeek iso_week(const base::CivilDay& d) {
  const std::int64_t days = day_number(d);
  const std::int64_t thursday = days - weekday_index(days) + 3;
  const std::int64_t year = base::civil_from_days(thursday).year;
  const std::int64_t jan1 = base::days_from_civil(year, 1, 1);
  return {year, static_cast<unsigned>((thursday - jan1) / 7 + 1)};
}

// Writes one file of a section, counting it as written or unchanged.
Result<void> write_counted(const fs::path& folder, RollupCounts& counts, std::string_view name,
                           std::string_view content) {
  auto wrote = write_if_changed(folder / name, content);
  if (!wrote) return std::unexpected(wrote.error());
  (*wrote ? counts.written : counts.unchanged) += 1;
  return {};
}

Result<void> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(Error::from_errno(ec.value()));
  return {};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

bool names_less(const std::string& ac, const std::string& ap, const std::string& ag, const std::string& bc,
                const std::string& bp, const std::string& bg) {
  return std::tie(ac, ap, ag) < std::tie(bc, bp, bg);
}

struct DailyTotal {
  base::CivilDay date;
  std::string client, project, category;
  double tracked = 0, reported = 0;
  std::uint64_t count = 0;
};

std::vector<DailyTotal> daily_totals(const std::vector<HourlyTimeRecord>& records) {
  std::map<std::tuple<std::int64_t, std::string, std::string, std::string>, DailyTotal> sums;
  for (const HourlyTimeRecord& r : records) {
    auto key = std::make_tuple(day_number(r.date), r.client, r.project, r.category);
    DailyTotal& t = sums.try_emplace(std::move(key), DailyTotal{r.date, r.client, r.project, r.category}).first->second;
    t.tracked += r.tracked_minutes;
    t.reported += r.reported_minutes;
    t.count += r.entry_count;
  }
  std::vector<DailyTotal> out;
  out.reserve(sums.size());
  for (auto& [key, t] : sums) out.push_back(std::move(t));
  return out;  // in date, client, project, category order
}

std::string daily_table(const std::vector<const DailyTotal*>& totals) {
  std::vector<std::string> lines{"date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count"};
  for (const DailyTotal* t : totals) {
    lines.push_back(fmt::format("{},{},{},{},{},{},{},{}", date_text(t->date),
                                kWeekdays[weekday_index(day_number(t->date))], t->client, t->project, t->category,
                                fixed(t->tracked, 1), fixed(t->reported, 1), t->count));
  }
  return join_lines(lines);
}

}  // namespace

bool natural_less(const HourlyTimeRecord& a, const HourlyTimeRecord& b) {
  const std::int64_t da = day_number(a.date), db = day_number(b.date);
  if (da != db) return da < db;
  if (a.hour != b.hour) return a.hour < b.hour;
  return names_less(a.client, a.project, a.category, b.client, b.project, b.category);
}

std::vector<DataFileStamp> data_file_inventory(const fs::path& parsed) {
  std::vector<DataFileStamp> stamps;
  walk_data_files_remembering_listings(parsed, [&](const std::string& path, const struct stat& st) {
    const std::int64_t seconds = st.st_mtim.tv_sec;
    const std::uint64_t modified = seconds < 0 ? 0
                                               : static_cast<std::uint64_t>(seconds) * 1'000'000'000ull +
                                                     static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    stamps.push_back({fs::path(path), modified, static_cast<std::uint64_t>(st.st_size)});
  });
  return stamps;  // the walk gives them in path order
}

Result<std::vector<HourlyTimeRecord>> hourly_records_of_text(std::string_view text) {
  Result<TimeLogDataJson> data = codec::read_from_text<TimeLogDataJson>(text);
  if (!data) return std::unexpected(data.error());
  std::vector<HourlyTimeRecord> out;
  append_records(*data, out);
  return out;
}

std::vector<HourlyTimeRecord> collect_hourly_records(const fs::path& parsed) {
  std::vector<fs::path> files;
  walk_data_files_remembering_listings(parsed, [&](const std::string& path, const struct stat&) {
    files.push_back(parsed / path);  // in path order
  });
  std::vector<HourlyTimeRecord> records;
  for (const fs::path& file : files) {
    Result<std::string> text = base::read_bounded(file, base::FileKind::data);
    if (text && !base::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
    Result<std::vector<HourlyTimeRecord>> of_file =
        text ? hourly_records_of_text(*text) : Result<std::vector<HourlyTimeRecord>>(std::unexpected(text.error()));
    if (!of_file) {
      log::warn(kTimeDataJsonLogTarget, "Failed to parse {}: {}", file.string(), of_file.error().display());
      continue;
    }
    records.insert(records.end(), std::make_move_iterator(of_file->begin()), std::make_move_iterator(of_file->end()));
  }
  std::stable_sort(records.begin(), records.end(), natural_less);
  return records;
}

Result<bool> write_if_changed(const fs::path& path, std::string_view content) {
  Result<bool> same = base::write_file_atomically_if_changed(path, content);
  if (!same) return std::unexpected(same.error());
  return !*same;
}

Result<RollupCounts> write_rollups_by_day(const std::vector<HourlyTimeRecord>& records, const fs::path& rollups) {
  const fs::path folder = rollups / "by-day";
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  RollupCounts counts;
  // The records come in natural order: each date's records are one run.
  for (std::size_t first = 0; first < records.size();) {
    std::size_t last = first;
    while (last < records.size() && records[last].date == records[first].date) ++last;
    const std::string date = date_text(records[first].date);
    double tracked = 0, reported = 0;
    std::uint64_t count = 0;
    std::vector<std::string> table{"date,hour,client,project,category,tracked_mins,reported_mins,entry_count"};
    std::string rows;
    for (std::size_t i = first; i < last; ++i) {
      const HourlyTimeRecord& r = records[i];
      tracked += r.tracked_minutes;
      reported += r.reported_minutes;
      count += r.entry_count;
      table.push_back(fmt::format("{},{},{},{},{},{},{},{}", date, r.hour, r.client, r.project, r.category,
                                  fixed(r.tracked_minutes, 1), fixed(r.reported_minutes, 1), r.entry_count));
      rows += fmt::format("| {:02}:00 | {} | {} | {} | {}m | {}m |\n", r.hour, r.client, r.project, r.category,
                          fixed(r.tracked_minutes, 0), fixed(r.reported_minutes, 0));
    }
    std::string note = "---\ntype: time-rollup-day\n";
    note += fmt::format("date: \"{}\"\n", date);
    note += fmt::format("tracked_mins: {}\nreported_mins: {}\n", fixed(tracked, 1), fixed(reported, 1));
    note += fmt::format("tracked_hours: {}\nreported_hours: {}\n", fixed(tracked / 60, 2), fixed(reported / 60, 2));
    note += fmt::format("entry_count: {}\n---\n\n# Time Rollup: {}\n\n", count, date);
    note += fmt::format("**Total Tracked:** {} minutes ({} hours)\n", fixed(tracked, 1), fixed(tracked / 60, 2));
    note += fmt::format("**Total Reported:** {} minutes ({} hours)\n\n", fixed(reported, 1), fixed(reported / 60, 2));
    note += "## By Hour\n\n| Hour | Client | Project | Category | Tracked | Reported |\n";
    note += "|------|--------|---------|----------|---------|----------|\n";
    note += rows;
    if (auto w = write_counted(folder, counts, date + ".csv", join_lines(table)); !w) return std::unexpected(w.error());
    if (auto w = write_counted(folder, counts, date + ".md", note); !w) return std::unexpected(w.error());
    first = last;
  }
  return counts;
}

namespace {

// Daily totals grouped under a file name, in date and name order.
Result<RollupCounts> write_daily_groups(const std::vector<HourlyTimeRecord>& records, const fs::path& folder,
                                        std::string (*file_name)(const base::CivilDay&)) {
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  const std::vector<DailyTotal> totals = daily_totals(records);
  std::map<std::string, std::vector<const DailyTotal*>> groups;
  for (const DailyTotal& t : totals) groups[file_name(t.date)].push_back(&t);
  RollupCounts counts;
  for (const auto& [name, group] : groups)
    if (auto w = write_counted(folder, counts, name, daily_table(group)); !w) return std::unexpected(w.error());
  return counts;
}

}  // namespace

Result<RollupCounts> write_rollups_by_week(const std::vector<HourlyTimeRecord>& records, const fs::path& rollups) {
  return write_daily_groups(records, rollups / "by-week", [](const base::CivilDay& d) {
    const IsoWeek w = iso_week(d);
    return fmt::format("{}-W{:02}.csv", w.year, w.week);
  });
}

Result<RollupCounts> write_rollups_by_month(const std::vector<HourlyTimeRecord>& records, const fs::path& rollups) {
  return write_daily_groups(records, rollups / "by-month",
                            [](const base::CivilDay& d) { return fmt::format("{}-{:02}.csv", d.year, d.month); });
}

Result<RollupCounts> write_rollups_by_year(const std::vector<HourlyTimeRecord>& records, const fs::path& rollups) {
  const fs::path folder = rollups / "by-year";
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  struct Total {
    double tracked = 0, reported = 0;
    std::uint64_t count = 0;
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  };
  using Key = std::tuple<unsigned, std::string, std::string, std::string>;
  std::map<std::int64_t, std::pair<std::map<Key, Total>, std::map<Key, Total>>> years;
  for (const HourlyTimeRecord& r : records) {
    auto& [weeks, months] = years[r.date.year];
    const std::int64_t days = day_number(r.date);
    for (Total* t : {&weeks[{iso_week(r.date).week, r.client, r.project, r.category}],
                     &months[{r.date.month, r.client, r.project, r.category}]}) {
      t->tracked += r.tracked_minutes;
      t->reported += r.reported_minutes;
      t->count += r.entry_count;
      t->earliest = std::min(t->earliest, days);
    }
  }
  RollupCounts counts;
  for (const auto& [year, tables] : years) {
    std::vector<std::string> weekly{
        "year,week,week_start,client,project,category,tracked_mins,reported_mins,entry_count"};
    for (const auto& [key, t] : tables.first)
      weekly.push_back(fmt::format("{},{},{},{},{},{},{},{},{}", year, std::get<0>(key),
                                   date_text(base::civil_from_days(t.earliest)), std::get<1>(key), std::get<2>(key),
                                   std::get<3>(key), fixed(t.tracked, 1), fixed(t.reported, 1), t.count));
    std::vector<std::string> monthly{
        "year,month,month_start,client,project,category,tracked_mins,reported_mins,entry_count"};
    for (const auto& [key, t] : tables.second)
      monthly.push_back(fmt::format("{},{},{},{},{},{},{},{},{}", year, std::get<0>(key),
                                    date_text({year, std::get<0>(key), 1}), std::get<1>(key), std::get<2>(key),
                                    std::get<3>(key), fixed(t.tracked, 1), fixed(t.reported, 1), t.count));
    if (auto w = write_counted(folder, counts, fmt::format("{}-weekly.csv", year), join_lines(weekly)); !w)
      return std::unexpected(w.error());
    if (auto w = write_counted(folder, counts, fmt::format("{}-monthly.csv", year), join_lines(monthly)); !w)
      return std::unexpected(w.error());
  }
  return counts;
}

Result<RollupCounts> write_time_pivots(const std::vector<HourlyTimeRecord>& records, const fs::path& rollups) {
  const fs::path folder = rollups / "pivot";
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  struct Dimension {
    std::string_view name;
    std::string HourlyTimeRecord::*field;
  };
  constexpr std::array<Dimension, 3> kDimensions = {{{"clients", &HourlyTimeRecord::client},
                                                     {"projects", &HourlyTimeRecord::project},
                                                     {"categories", &HourlyTimeRecord::category}}};
  RollupCounts counts;
  for (const Dimension& dim : kDimensions) {
    using Month = std::pair<std::int64_t, unsigned>;
    std::map<std::string, std::map<Month, std::pair<double, double>>> sums;
    std::map<Month, bool> months;
    for (const HourlyTimeRecord& r : records) {
      const Month m{r.date.year, r.date.month};
      months[m] = true;
      auto& cell = sums[r.*dim.field][m];
      cell.first += r.tracked_minutes / 60;
      cell.second += r.reported_minutes / 60;
    }
    std::string header = "period";
    for (const auto& [value, by_month] : sums)
      header += fmt::format(",{} (tracked_hrs),{} (reported_hrs)", value, value);
    std::vector<std::string> lines{std::move(header)};
    for (const auto& [m, unused] : months) {
      std::string line = fmt::format("{}-{:02}", m.first, m.second);
      for (const auto& [value, by_month] : sums) {
        auto it = by_month.find(m);
        const auto cell = it == by_month.end() ? std::pair<double, double>{0, 0} : it->second;
        line += fmt::format(",{},{}", fixed(cell.first, 1), fixed(cell.second, 1));
      }
      lines.push_back(std::move(line));
    }
    if (auto w = write_counted(folder, counts, fmt::format("{}-by-month.csv", dim.name), join_lines(lines)); !w)
      return std::unexpected(w.error());
  }
  return counts;
}

Result<RollupCounts> generate_time_rollups(const fs::path& notes_dir) {
  const fs::path parsed = notes_dir / kParsedTimeLogsFolder;
  std::error_code ec;
  if (!fs::exists(parsed, ec)) {
    log::debug(kRollupLogTarget, "Parsed time logs directory not found");
    return RollupCounts{};
  }
  const std::vector<HourlyTimeRecord> records = collect_hourly_records(parsed);
  if (records.empty()) {
    log::debug(kRollupLogTarget, "No hourly data found");
    return RollupCounts{};
  }
  log::debug(kRollupLogTarget, "Found {} hourly data entries from data.json files", records.size());
  const fs::path rollups = notes_dir / "life" / kRollupsFolder;
  RollupCounts total;
  for (auto section : {write_rollups_by_day, write_rollups_by_week, write_rollups_by_month, write_rollups_by_year,
                       write_time_pivots}) {
    Result<RollupCounts> counts = section(records, rollups);
    if (!counts) return counts;
    total += *counts;
  }
  return total;
}

}  // namespace qm::time_logs
