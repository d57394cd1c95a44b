#include "core-lib/services/importers/apple_health_export.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/xml_events.h"
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/log.h"
#include "base/text.h"
#include "base/zip_archive.h"

namespace qm::services::importers {
namespace fs = std::filesystem;

namespace {

enum class Handling { sum, level, resting, span_value, span_plain_value, span, sleep };

struct Class {
  Handling handling;
  std::string_view key;  // the series key, or the span kind
};

const std::unordered_map<std::string_view, Class>& classes() {
  static const std::unordered_map<std::string_view, Class> table = {
      {"HKQuantityTypeIdentifierStepCount", {Handling::sum, "steps"}},
      {"HKQuantityTypeIdentifierPushCount", {Handling::sum, "push"}},
      {"HKQuantityTypeIdentifierFlightsClimbed", {Handling::sum, "floors"}},
      {"HKQuantityTypeIdentifierTimeInDaylight", {Handling::sum, "daylight_min"}},
      {"HKQuantityTypeIdentifierDistanceCycling", {Handling::sum, "cycle_m"}},
      {"HKQuantityTypeIdentifierDistanceSwimming", {Handling::sum, "swim_m"}},
      {"HKQuantityTypeIdentifierDistanceWheelchair", {Handling::sum, "wheel_m"}},
      {"HKQuantityTypeIdentifierDistanceWalkingRunning", {Handling::sum, "walk_m"}},
      {"HKQuantityTypeIdentifierDistanceDownhillSnowSports", {Handling::sum, "ski_m"}},
      {"HKQuantityTypeIdentifierHeartRate", {Handling::level, "hr"}},
      {"HKQuantityTypeIdentifierHeadphoneAudioExposure", {Handling::level, "headphone_db"}},
      {"HKQuantityTypeIdentifierEnvironmentalAudioExposure", {Handling::level, "noise_db"}},
      {"HKQuantityTypeIdentifierRestingHeartRate", {Handling::resting, ""}},
      {"HKQuantityTypeIdentifierDietaryCaffeine", {Handling::span_value, "caffeine"}},
      {"HKQuantityTypeIdentifierNumberOfAlcoholicBeverages", {Handling::span_plain_value, "alcohol"}},
      {"HKQuantityTypeIdentifierNumberOfTimesFallen", {Handling::span, "fall"}},
      {"HKCategoryTypeIdentifierHandwashingEvent", {Handling::span, "handwashing"}},
      {"HKCategoryTypeIdentifierToothbrushingEvent", {Handling::span, "toothbrushing"}},
      {"HKCategoryTypeIdentifierMindfulSession", {Handling::span, "mindful"}},
      {"HKCategoryTypeIdentifierSleepAnalysis", {Handling::sleep, "asleep"}},
  };
  return table;
}

std::optional<double> read_double(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<std::string_view> attribute(std::span<const XmlAttribute> attrs, std::string_view name) {
  for (const XmlAttribute& a : attrs) {
    if (a.name == name) return a.value;
  }
  return std::nullopt;
}

std::int64_t next_boundary(std::int64_t t, std::int64_t offset) {
  std::int64_t into = (t + offset) % 300;
  if (into < 0) into += 300;
  return t - into + 300;
}

constexpr std::size_t kSlotsPerDay = 288;

// The longest interval a summed or level sample may cover. Such a sample is
// filed into every five-minute slot it touches; a watch or phone measures
// over seconds to hours, so one claiming more than a day is damaged (a
// mistyped or fuzzed end year), and spreading it would make a slot, and often
// a day note, for every five minutes up to that year.
constexpr std::int64_t kLongestSpreadSample = 86400;

struct LevelSlot {
  double sum = 0;
  std::uint32_t count = 0;
  double highest = std::numeric_limits<double>::lowest();
};

// A summed series of one source over one day, a slot per five minutes; NaN
// where the source gave nothing.
struct SumSeries {
  std::string_view key;
  std::uint32_t source;
  std::array<double, kSlotsPerDay> slots;
};

struct LevelSeries {
  std::string_view key;
  std::array<LevelSlot, kSlotsPerDay> slots;
};

// What one local day gathers while the export is read. Memory grows with the
// days and the series measured in them, never with the records: a series is
// one fixed array per day.
struct DayAggregates {
  std::map<std::string, std::uint64_t, std::less<>> offset_counts;
  std::vector<std::unique_ptr<SumSeries>> sums;
  std::vector<std::unique_ptr<LevelSeries>> levels;
  std::optional<std::pair<double, std::uint32_t>> resting;
  std::vector<models::Span> spans;

  double& sum_slot(std::string_view key, std::uint32_t source, std::size_t slot) {
    for (auto& series : sums) {
      if (series->key == key && series->source == source) return series->slots[slot];
    }
    auto& series = sums.emplace_back(std::make_unique<SumSeries>(SumSeries{key, source, {}}));
    series->slots.fill(std::nan(""));
    return series->slots[slot];
  }
  LevelSlot& level_slot(std::string_view key, std::size_t slot) {
    for (auto& series : levels) {
      if (series->key == key) return series->slots[slot];
    }
    return levels.emplace_back(std::make_unique<LevelSeries>(LevelSeries{key, {}}))->slots[slot];
  }
};

struct SleepInterval {
  std::int64_t start, end;
  std::string offset;
};

struct PendingWorkout {
  std::string activity;
  std::string offset;
  std::int64_t start = 0, end = 0;
  std::optional<double> distance, energy;
  std::optional<std::string> route;
};

models::Span event_span(std::string_view kind, std::int64_t start, std::int64_t end, std::string_view offset,
                        std::optional<double> value) {
  models::Span s;
  s.kind = std::string(kind);
  s.start = rfc3339_in_offset(start, offset);
  s.end = rfc3339_in_offset(end, offset);
  s.value = value;
  return s;
}

// Everything one pass gathers.
class Collector {
 public:
  Collector(std::string export_path, bool from_archive, fs::path xml_path)
      : export_path_(std::move(export_path)), from_archive_(from_archive), xml_path_(std::move(xml_path)) {}

  void start(std::string_view name, std::span<const XmlAttribute> attrs) {
    if (name == "Record") {
      record(attrs);
    } else if (name == "Workout") {
      begin_workout(attrs);
    } else if (name == "WorkoutStatistics") {
      workout_statistics(attrs);
    } else if (name == "FileReference") {
      file_reference(attrs);
    }
  }
  void end(std::string_view name) {
    if (name == "Workout") finish_workout();
  }

  // Gives each day in date order, letting go of its aggregates as it goes.
  void finish(const std::function<void(HealthDay&&)>& on_day);

  // Summed and level samples left out for covering more than a day.
  std::uint64_t refused_samples() const { return refused_samples_; }

 private:
  DayAggregates& day_of(const std::string& date) {
    if (last_day_ != nullptr && last_date_ == date) return *last_day_;
    last_day_ = &days_[date];
    last_date_ = date;
    return *last_day_;
  }
  void count_offset(DayAggregates& day, std::string_view offset) {
    auto found = day.offset_counts.find(offset);
    if (found == day.offset_counts.end()) found = day.offset_counts.emplace(std::string(offset), 0).first;
    ++found->second;
  }
  std::uint32_t source_id(std::string_view source) {
    auto found = sources_.find(source);
    if (found != sources_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(sources_.size());
    sources_.emplace(std::string(source), id);
    return id;
  }

  void add_sum_piece(std::string_view key, std::string_view offset, std::uint32_t source, std::int64_t t,
                     double amount) {
    const DayAndSlot at = local_day_and_slot(t, offset);
    if (at.date.empty() || at.slot / 5 >= kSlotsPerDay) return;
    DayAggregates& day = day_of(at.date);
    count_offset(day, offset);
    double& slot = day.sum_slot(key, source, at.slot / 5);
    slot = std::isnan(slot) ? amount : slot + amount;
  }

  void record(std::span<const XmlAttribute> attrs) {
    if (attrs.empty()) return;
    const auto type = attribute(attrs, "type");
    if (!type) return;
    const auto found = classes().find(*type);
    if (found == classes().end()) return;
    const Class c = found->second;
    const auto start_text = attribute(attrs, "startDate");
    if (!start_text) return;
    const std::optional<HealthDate> start = parse_health_date(*start_text);
    if (!start) return;
    std::int64_t end = start->instant;
    if (const auto end_text = attribute(attrs, "endDate")) {
      if (auto e = parse_health_date(*end_text)) end = e->instant;
    }
    end = std::max(end, start->instant);
    const std::optional<std::string_view> value_text = attribute(attrs, "value");
    const double value = value_text ? read_double(*value_text).value_or(std::nan("")) : std::nan("");
    const std::string_view unit = attribute(attrs, "unit").value_or("");
    const std::string_view source_name = attribute(attrs, "sourceName").value_or("");
    const std::string& offset = start->offset;
    if ((c.handling == Handling::sum || c.handling == Handling::level) && end - start->instant > kLongestSpreadSample) {
      ++refused_samples_;
      return;
    }

    switch (c.handling) {
      case Handling::sum: {
        if (!(value > 0) || !std::isfinite(value)) return;
        const std::uint32_t source = source_id(source_name);
        const double amount = value * unit_factor(unit);
        if (end == start->instant) {
          add_sum_piece(c.key, offset, source, start->instant, amount);
          return;
        }
        const std::int64_t east = parse_utc_offset(offset);
        const double length = static_cast<double>(end - start->instant);
        std::int64_t t = start->instant;
        std::int64_t b = 0;
        do {
          b = next_boundary(t, east);
          const std::int64_t e = std::min(end, b);
          add_sum_piece(c.key, offset, source, t, static_cast<double>(e - t) * amount / length);
          t = e;
        } while (b < end);
        return;
      }
      case Handling::level: {
        if (!std::isfinite(value)) return;
        const std::int64_t east = parse_utc_offset(offset);
        std::int64_t t = start->instant;
        do {
          const DayAndSlot at = local_day_and_slot(t, offset);
          if (!at.date.empty() && at.slot / 5 < kSlotsPerDay) {
            DayAggregates& day = day_of(at.date);
            count_offset(day, offset);
            LevelSlot& slot = day.level_slot(c.key, at.slot / 5);
            slot.sum += value;
            ++slot.count;
            slot.highest = std::max(slot.highest, value);
          }
          t = next_boundary(t, east);
        } while (t < end);
        return;
      }
      case Handling::resting: {
        if (!std::isfinite(value)) return;
        auto& resting = day_of(start->day).resting;
        if (!resting) resting.emplace(0, 0);
        resting->first += value;
        ++resting->second;
        return;
      }
      case Handling::span_value:
      case Handling::span_plain_value: {
        if (!std::isfinite(value)) return;
        const double v = c.handling == Handling::span_value ? value * unit_factor(unit) : value;
        add_span(start->day, offset, event_span(c.key, start->instant, end, offset, v));
        return;
      }
      case Handling::span:
        add_span(start->day, offset, event_span(c.key, start->instant, end, offset, std::nullopt));
        return;
      case Handling::sleep:
        if (value_text && value_text->starts_with("HKCategoryValueSleepAnalysisAsleep")) {
          sleep_.push_back({start->instant, end, offset});
        }
        return;
    }
  }

  void begin_workout(std::span<const XmlAttribute> attrs) {
    finish_workout();
    if (attrs.empty()) return;
    const auto start_text = attribute(attrs, "startDate");
    const std::optional<HealthDate> start = start_text ? parse_health_date(*start_text) : std::nullopt;
    if (!start) return;
    PendingWorkout w;
    w.start = start->instant;
    w.offset = start->offset;
    w.end = start->instant;
    if (const auto end_text = attribute(attrs, "endDate")) {
      if (auto e = parse_health_date(*end_text)) w.end = e->instant;
    }
    w.end = std::max(w.end, w.start);
    if (const auto activity = attribute(attrs, "workoutActivityType")) {
      std::string a(*activity);
      for (std::size_t at = a.find("HKWorkoutActivityType"); at != std::string::npos;
           at = a.find("HKWorkoutActivityType")) {
        a.erase(at, std::string_view("HKWorkoutActivityType").size());
      }
      w.activity = std::move(a);
    } else {
      w.activity = "Workout";
    }
    if (const auto d = attribute(attrs, "totalDistance")) {
      if (auto v = read_double(*d); v && *v > 0) {
        w.distance = *v * unit_factor(attribute(attrs, "totalDistanceUnit").value_or(""));
      }
    }
    if (const auto e = attribute(attrs, "totalEnergyBurned")) {
      if (auto v = read_double(*e); v && *v > 0) w.energy = *v;
    }
    workout_ = std::move(w);
  }

  void workout_statistics(std::span<const XmlAttribute> attrs) {
    if (!workout_ || attrs.empty()) return;
    const auto sum_text = attribute(attrs, "sum");
    const std::optional<double> sum = sum_text ? read_double(*sum_text) : std::nullopt;
    if (!sum || !(*sum > 0)) return;
    const std::string_view type = attribute(attrs, "type").value_or("");
    const std::string_view unit = attribute(attrs, "unit").value_or("");
    if (type.size() >= 32 && type.starts_with("HKQuantityTypeIdentifierDistance")) {
      workout_->distance = std::max(workout_->distance.value_or(0), *sum * unit_factor(unit));
    } else if (type == "HKQuantityTypeIdentifierActiveEnergyBurned") {
      workout_->energy = *sum;
    }
  }

  void file_reference(std::span<const XmlAttribute> attrs) {
    if (!workout_ || attrs.empty()) return;
    const auto path = attribute(attrs, "path");
    if (path && path->size() >= 4 && path->ends_with(".gpx")) workout_->route = std::string(*path);
  }

  void add_span(const std::string& date, std::string_view offset, models::Span span) {
    DayAggregates& day = day_of(date);
    count_offset(day, offset);
    day.spans.push_back(std::move(span));
  }

  std::optional<std::string> route_text(std::string route) const;
  void finish_workout();

  std::string export_path_;
  bool from_archive_;
  fs::path xml_path_;
  std::map<std::string, DayAggregates> days_;
  DayAggregates* last_day_ = nullptr;
  std::string last_date_;
  std::map<std::string, std::uint32_t, std::less<>> sources_;
  std::vector<SleepInterval> sleep_;
  std::optional<PendingWorkout> workout_;
  std::uint64_t refused_samples_ = 0;
};

// A workout's route is a small file: one larger than a data file may be is
// not read, inside an archive or beside the export.
std::optional<std::string> Collector::route_text(std::string route) const {
  while (route.starts_with('/')) route.erase(0, 1);
  // A route names a file of the export: never one outside it.
  for (const auto& part : fs::path(route)) {
    if (part == "..") return std::nullopt;
  }
  if (route.empty()) return std::nullopt;
  if (from_archive_) {
    std::string text;
    auto read = base::read_zip_member(
        export_path_, [&](std::string_view name) { return name.size() >= route.size() && name.ends_with(route); },
        [&](std::string_view block) {
          text.append(block);
          return true;
        },
        {}, {.most_bytes = base::size_limit(base::FileKind::data)});
    if (!read) return std::nullopt;
    return text;
  }
  if (!xml_path_.has_parent_path()) return std::nullopt;
  Result<std::string> text = base::read_bounded(xml_path_.parent_path() / route, base::FileKind::data);
  if (!text) return std::nullopt;
  return std::move(*text);
}

void Collector::finish_workout() {
  if (!workout_) return;
  PendingWorkout w = std::move(*workout_);
  workout_.reset();
  const std::string day = local_day_and_slot(w.start, w.offset).date;
  models::Span span;
  span.kind = "workout";
  span.start = rfc3339_in_offset(w.start, w.offset);
  span.end = rfc3339_in_offset(w.end, w.offset);
  span.type = w.activity;
  if (w.distance) span.distance_m = round_saturating(*w.distance);
  if (w.energy) span.kcal = round_saturating(*w.energy);
  if (w.route) {
    if (std::optional<std::string> text = route_text(*w.route); text && base::is_valid_utf8(*text)) {
      std::string_view rest(*text);
      std::size_t at = rest.find("<trkpt");
      while (at != std::string_view::npos) {
        rest.remove_prefix(at + 6);
        const std::size_t next = rest.find("<trkpt");
        std::string_view part = rest.substr(0, next);
        part = part.substr(0, part.find('>'));
        const auto lat = gpx_attribute(part, "lat");
        const auto lon = gpx_attribute(part, "lon");
        if (lat && lon) {
          if (!span.route_start) span.route_start = std::array<double, 2>{*lat, *lon};
          span.route_end = std::array<double, 2>{*lat, *lon};
        }
        at = next;
      }
    }
  }
  if (day.empty()) return;
  add_span(day, w.offset, std::move(span));
}

void Collector::finish(const std::function<void(HealthDay&&)>& on_day) {
  finish_workout();
  std::ranges::stable_sort(sleep_, {}, &SleepInterval::start);
  std::vector<SleepInterval> merged;
  for (SleepInterval& s : sleep_) {
    if (!merged.empty() && merged.back().end >= s.start) {
      merged.back().end = std::max(merged.back().end, s.end);
    } else {
      merged.push_back(std::move(s));
    }
  }
  sleep_.clear();
  for (const SleepInterval& s : merged) {
    const std::string day = local_day_and_slot(s.start, s.offset).date;
    if (day.empty()) continue;
    add_span(day, s.offset, event_span("asleep", s.start, s.end, s.offset, std::nullopt));
  }
  last_day_ = nullptr;

  while (!days_.empty()) {
    auto node = days_.extract(days_.begin());
    DayAggregates& in = node.mapped();
    HealthDay out;
    out.date = node.key();
    out.tz = "+0000";
    std::uint64_t best = 0;
    for (const auto& [offset, n] : in.offset_counts) {
      if (n > best) {
        best = n;
        out.tz = offset;
      }
    }
    // A slot's figure is that of the source that counted most in it.
    for (const auto& series : in.sums) {
      auto& slots = out.sums[std::string(series->key)];
      for (std::size_t i = 0; i < kSlotsPerDay; ++i) {
        const double total = series->slots[i];
        if (std::isnan(total)) continue;
        const auto [it, fresh] = slots.try_emplace(static_cast<std::int64_t>(i * 5), 0.0);
        it->second = std::max(it->second, total);
      }
    }
    for (const auto& series : in.levels) {
      auto& slots = out.levels[std::string(series->key)];
      for (std::size_t i = 0; i < kSlotsPerDay; ++i) {
        const LevelSlot& slot = series->slots[i];
        if (slot.count == 0) continue;
        slots[static_cast<std::int64_t>(i * 5)] = {slot.sum / slot.count, slot.highest};
      }
    }
    if (in.resting) {
      out.resting_hr = round_saturating(in.resting->first / std::max<std::uint32_t>(in.resting->second, 1));
    }
    out.spans = std::move(in.spans);
    std::ranges::stable_sort(out.spans, {}, &models::Span::start);
    on_day(std::move(out));
  }
}

// One reading of an export at a time: a second import of the same file
// while the first runs (a request beside the processor's pass) would expand
// and read it all again beside it, so it is refused.
class ExportReadingClaim {
 public:
  static std::optional<ExportReadingClaim> take(const std::string& path) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(path, ec);
    if (ec) key = path;
    std::lock_guard lock(mutex());
    if (!busy().insert(key.string()).second) return std::nullopt;
    return ExportReadingClaim(key.string());
  }
  ExportReadingClaim(ExportReadingClaim&& other) noexcept : key_(std::move(other.key_)) { other.key_.reset(); }
  ExportReadingClaim& operator=(ExportReadingClaim&&) = delete;
  ~ExportReadingClaim() {
    if (!key_) return;
    std::lock_guard lock(mutex());
    busy().erase(*key_);
  }

 private:
  explicit ExportReadingClaim(std::string key) : key_(std::move(key)) {}
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<std::string>& busy() {
    static std::set<std::string> paths;
    return paths;
  }
  std::optional<std::string> key_;
};

bool is_zip_path(std::string_view path) {
  const std::string ext = fs::path(path).extension().string();
  return ext.size() == 4 && (ext[1] | 0x20) == 'z' && (ext[2] | 0x20) == 'i' && (ext[3] | 0x20) == 'p';
}

}  // namespace

std::optional<HealthDate> parse_health_date(std::string_view text) {
  const std::size_t blank = text.rfind(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string offset;
  for (char c : text.substr(blank + 1)) {
    if (c != ':') offset += c;
  }
  const std::string_view local = text.substr(0, blank);
  if (local.size() != 19 || local[4] != '-' || local[7] != '-' || local[10] != ' ' || local[13] != ':' ||
      local[16] != ':') {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (local[i] < '0' || local[i] > '9') return std::nullopt;
      v = v * 10 + (local[i] - '0');
    }
    return v;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
             s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *h > 23 || *mi > 59 || *s > 60) {
    return std::nullopt;
  }
  const std::int64_t days = base::days_from_civil(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d));
  if (base::civil_from_days(days).day != static_cast<unsigned>(*d)) return std::nullopt;  // 31 April
  const std::int64_t instant = days * 86400 + *h * 3600 + *mi * 60 + *s - parse_utc_offset(offset);
  return HealthDate{.day = std::string(local.substr(0, 10)), .instant = instant, .offset = std::move(offset)};
}

double unit_factor(std::string_view unit) {
  if (unit == "g") return 1000;
  if (unit == "h" || unit == "hr") return 60;
  if (unit == "s") return 1.0 / 60;
  if (unit == "km") return 1000;
  if (unit == "mi") return 1609.344;
  if (unit == "yd") return 0.9144;
  if (unit == "ft") return 0.3048;
  if (unit == "cm") return 0.01;
  return 1;
}

std::optional<double> gpx_attribute(std::string_view tag, std::string_view name) {
  const std::string needle = std::string(name) + "=\"";
  const std::size_t at = tag.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = tag.substr(at + needle.size());
  value = value.substr(0, value.find('"'));
  return read_double(value);
}

Result<std::vector<HealthDay>> read_apple_health_export(const std::string& path, const base::ExpansionBounds& bounds) {
  std::vector<HealthDay> days;
  Result<HealthExportTally> read = read_apple_health_export(
      path, [&](HealthDay&& day) { days.push_back(std::move(day)); }, bounds);
  if (!read) return fail(std::move(read.error()));
  return days;
}

Result<HealthExportTally> read_apple_health_export(const std::string& path,
                                                   const std::function<void(HealthDay&&)>& on_day,
                                                   const base::ExpansionBounds& bounds) {
  std::optional<ExportReadingClaim> claim = ExportReadingClaim::take(path);
  if (!claim) return fail(fmt::format("Apple Health export is already being imported: {}", path));
  const bool archive = is_zip_path(path);
  Collector collector(path, archive, path);
  const XmlStart on_start = [&](std::string_view name, std::span<const XmlAttribute> attrs) {
    collector.start(name, attrs);
  };
  const XmlEnd on_end = [&](std::string_view name) { collector.end(name); };
  XmlReadOutcome read;
  if (archive) {
    // The member is parsed as it comes out of the archive: it is never
    // written anywhere, so its size costs neither disk nor memory.
    XmlEventFeed feed(on_start, on_end);
    auto streamed = base::read_zip_member(
        path, [](std::string_view name) { return name.size() >= 10 && name.ends_with("export.xml"); },
        [&](std::string_view block) { return feed.feed(block); }, {}, bounds);
    if (!streamed) {
      switch (streamed.error().stage) {
        case base::ZipStage::open:
          return fail(fmt::format("Failed to open zip: {}", streamed.error().text));
        case base::ZipStage::read:
          return fail(fmt::format("Failed to read zip: {}", streamed.error().text));
        case base::ZipStage::not_found:
          return fail("export.xml not found in zip archive");
        case base::ZipStage::open_entry:
          return fail(fmt::format("Failed to extract: {}", streamed.error().text));
        case base::ZipStage::too_large:
          return fail(fmt::format("Refused to extract: {}", streamed.error().text));
        case base::ZipStage::write:
          break;  // the document's syntax error, given by finish()
      }
    }
    read = feed.finish();
  } else {
    Result<XmlReadOutcome> plain = read_xml_events(path, on_start, on_end);
    if (!plain) return fail(std::move(plain.error()));
    read = std::move(*plain);
  }
  if (read.syntax_error) log::warn(kAppleHealthLogTarget, "Apple Health XML parse error: {}", *read.syntax_error);
  collector.finish(on_day);
  const HealthExportTally tally{.refused_samples = collector.refused_samples()};
  if (tally.refused_samples > 0) {
    log::warn(kAppleHealthLogTarget, "Apple Health export: {} sample(s) covering more than a day were left out: {}",
              tally.refused_samples, path);
  }
  return tally;
}

}  // namespace qm::services::importers
