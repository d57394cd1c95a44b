#include "core-lib/services/importers/health_day_lines.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "core-lib/services/importers/common.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::services::importers {

namespace {

using Sums = std::map<std::int64_t, double>;
using Levels = std::map<std::int64_t, std::pair<double, double>>;

std::string grouped(double v) { return group_thousands(round_saturating(v)); }
std::string whole(double v) { return std::to_string(round_saturating(v)); }
std::string km(double metres) { return fmt::format("{:.2f} km", metres / 1000); }

std::string clock_of_seconds(std::int64_t s) {
  s %= 86400;
  if (s < 0) s += 86400;
  return fmt::format("{:02}:{:02}", s / 3600, s % 3600 / 60);
}

const Sums* sums_of(const HealthDay& d, std::string_view key) {
  auto it = d.sums.find(std::string(key));
  return it == d.sums.end() || it->second.empty() ? nullptr : &it->second;
}
const Levels* levels_of(const HealthDay& d, std::string_view key) {
  auto it = d.levels.find(std::string(key));
  return it == d.levels.end() || it->second.empty() ? nullptr : &it->second;
}

double total(const Sums* s) {
  double t = 0;
  if (s)
    for (const auto& [m, v] : *s) t += v;
  return t;
}
double range_total(const Sums* s, std::int64_t from, std::int64_t to) {
  double t = 0;
  if (s)
    for (auto it = s->lower_bound(from); it != s->end() && it->first < to; ++it) t += it->second;
  return t;
}

struct Interval {
  std::int64_t s, e;
};

std::vector<Interval> intervals(const std::set<std::int64_t>& minutes, std::int64_t bridge) {
  std::vector<Interval> out;
  for (std::int64_t m : minutes) {
    if (!out.empty() && m <= out.back().e + bridge) {
      out.back().e = std::max(out.back().e, m + 5);
    } else {
      out.push_back({m, m + 5});
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

struct Day {
  const HealthDay& d;
  std::int64_t offset;
  std::int64_t midnight;
  std::string clock(std::int64_t minute) const { return clock_of_seconds(60 * minute); }
  std::string clock_at(std::int64_t t) const { return clock_of_seconds(t + offset); }
};

std::optional<std::int64_t> instant(std::string_view text) {
  Result<base::UtcTime> t = base::parse_rfc3339(text, base::Rfc3339::strict);
  if (!t) return std::nullopt;
  return t->seconds;
}

std::string valence_word(double v) {
  if (v <= -0.6) return "very unpleasant";
  if (v <= -0.2) return "unpleasant";
  if (v < 0.2) return "neutral";
  if (v < 0.6) return "pleasant";
  return "very pleasant";
}

}  // namespace

std::string group_thousands(std::int64_t n) {
  const bool negative = n < 0;
  // The magnitude as unsigned: the lowest value has no positive twin.
  std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string digits = std::to_string(m);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

models::BreadcrumbEntry health_entry(const HealthDay& day, std::int64_t ts, std::string_view category, double hours,
                                     std::string text) {
  return {.ts = ts,
          .source = "Health",
          .source_detail = std::string(category),
          .date = day.date,
          .hours = hours,
          .text = std::move(text),
          .tz = day.tz};
}

namespace {

// The highest level within `i`.
double level_peak(const Levels* l, const Interval& i) {
  double peak = 0;
  for (auto it = l->lower_bound(i.s); it != l->end() && it->first < i.e; ++it) peak = std::max(peak, it->second.second);
  return peak;
}

// The rules that turn one day of health samples into breadcrumb lines, in
// the order they run: each adds its lines to `out`; movement records the
// time it took in `covered`, and the spans keep sleep and hand washing for
// the rules after them.
struct HealthDayRules {
  const HealthDay& hd;
  const Day day;
  const Sums* steps;
  const Sums* walk;
  const Sums* floors;
  std::vector<models::BreadcrumbEntry> out{};
  std::vector<Interval> covered{};
  std::vector<std::pair<std::int64_t, std::int64_t>> asleep{};
  std::vector<std::int64_t> washes{};

  void slot_entry(const Interval& i, std::string_view category, std::string text) {
    out.push_back(
        health_entry(hd, day.midnight + 60 * i.s, category, static_cast<double>(i.e - i.s) / 60, std::move(text)));
  }

  // Rule 1: the day in one line.
  void day_line() {
    std::vector<std::string> parts, times;
    if (const double t = total(steps); t > 0) parts.push_back(grouped(t) + " steps");
    if (const double t = total(walk); t > 0) parts.push_back(km(t) + " on foot");
    if (const double t = total(floors); t > 0) parts.push_back(whole(t) + " floors climbed");
    for (auto [key, label] : {std::pair{"cycle_m", "cycling"}, {"swim_m", "swimming"}, {"wheel_m", "by wheelchair"}}) {
      if (const double t = total(sums_of(hd, key)); t > 0) parts.push_back(fmt::format("{} {}", km(t), label));
    }
    if (const double t = total(sums_of(hd, "daylight_min")); t > 0) parts.push_back(whole(t) + " min in daylight");
    if (hd.resting_hr) parts.push_back(fmt::format("resting heart rate {} bpm", *hd.resting_hr));
    if (steps) {
      std::optional<std::int64_t> first, last;
      for (const auto& [m, v] : *steps) {
        if (v < 20) continue;
        if (!first) first = m;
        last = m;
      }
      if (first)
        times.push_back(fmt::format("first steps around {}, last around {}", day.clock(*first), day.clock(*last + 5)));
    }
    if (const Levels* hr = levels_of(hd, "hr")) {
      times.push_back(
          fmt::format("heart readings {}-{}", day.clock(hr->begin()->first), day.clock(hr->rbegin()->first + 5)));
    }
    if (!parts.empty() || !times.empty()) {
      std::string text = "Day: " + joined(parts, ", ");
      if (!times.empty()) text += (parts.empty() ? "" : "; ") + joined(times, "; ");
      out.push_back(health_entry(hd, day.midnight, "Day", 0, std::move(text)));
    }
  }

  // Rule 2: walking and running.
  void walking_and_running() {
    if (steps || walk) {
      std::set<std::int64_t> minutes;
      if (steps)
        for (const auto& [m, v] : *steps)
          if (v >= 150) minutes.insert(m);
      if (walk)
        for (const auto& [m, v] : *walk)
          if (v >= 120) minutes.insert(m);
      for (const Interval& i : intervals(minutes, 5)) {
        const double n = range_total(steps, i.s, i.e), metres = range_total(walk, i.s, i.e),
                     climbed = range_total(floors, i.s, i.e);
        if (i.e - i.s <= 9 && n < 500) continue;
        std::vector<std::string> details;
        if (n > 0) details.push_back(grouped(n) + " steps");
        if (metres > 0) details.push_back(km(metres));
        if (climbed > 0) details.push_back(whole(climbed) + " floors");
        const double speed = metres / (60.0 * static_cast<double>(i.e - i.s));
        const std::string_view category = speed >= 2.4 ? "Running" : "On foot";
        slot_entry(i, category,
                   fmt::format("{}: {}-{} ({})", category, day.clock(i.s), day.clock(i.e), joined(details, ", ")));
        covered.push_back(i);
      }
    }
  }

  // Rule 3: moving by other means.
  void moving_by_other_means() {
    struct Mover {
      std::string_view key, category;
      double threshold;
      std::int64_t bridge;
    };
    for (const Mover& mv : {Mover{"cycle_m", "Cycling", 150, 10}, Mover{"swim_m", "Swimming", 25, 10},
                            Mover{"wheel_m", "Wheelchair", 100, 5}, Mover{"ski_m", "Snow sports", 200, 15}}) {
      const Sums* s = sums_of(hd, mv.key);
      if (!s) continue;
      std::set<std::int64_t> minutes;
      for (const auto& [m, v] : *s)
        if (v >= mv.threshold) minutes.insert(m);
      for (const Interval& i : intervals(minutes, mv.bridge)) {
        std::vector<std::string> details{km(range_total(s, i.s, i.e))};
        if (mv.category == "Wheelchair") {
          if (const double p = range_total(sums_of(hd, "push"), i.s, i.e); p > 0)
            details.push_back(grouped(p) + " pushes");
        }
        slot_entry(i, mv.category,
                   fmt::format("{}: {}-{} ({})", mv.category, day.clock(i.s), day.clock(i.e), joined(details, ", ")));
        covered.push_back(i);
      }
    }
  }

  // Rule 4: daylight.
  void daylight() {
    if (const Sums* s = sums_of(hd, "daylight_min")) {
      std::set<std::int64_t> minutes;
      for (const auto& [m, v] : *s)
        if (v >= 1) minutes.insert(m);
      for (const Interval& i : intervals(minutes, 10)) {
        const double t = range_total(s, i.s, i.e);
        if (t < 10) continue;
        slot_entry(i, "Daylight", fmt::format("In daylight: {}-{} ({} min)", day.clock(i.s), day.clock(i.e), whole(t)));
      }
    }
  }

  // Rule 5: loud surroundings.
  void loud_surroundings() {
    if (const Levels* l = levels_of(hd, "noise_db")) {
      std::set<std::int64_t> minutes;
      for (const auto& [m, v] : *l)
        if (v.second >= 80) minutes.insert(m);
      for (const Interval& i : intervals(minutes, 10)) {
        if (i.e - i.s < 10) continue;
        slot_entry(i, "Loud surroundings",
                   fmt::format("Loud surroundings: {}-{} (up to {:.0f} dB)", day.clock(i.s), day.clock(i.e),
                               level_peak(l, i)));
      }
    }
  }

  // Rule 6: headphones.
  void headphones() {
    if (const Levels* l = levels_of(hd, "headphone_db")) {
      std::set<std::int64_t> minutes;
      for (const auto& [m, v] : *l) minutes.insert(m);
      for (const Interval& i : intervals(minutes, 10)) {
        double sum = 0;
        int n = 0;
        for (auto it = l->lower_bound(i.s); it != l->end() && it->first < i.e; ++it, ++n) sum += it->second.first;
        slot_entry(
            i, "Headphones",
            fmt::format("Headphones: {}-{} (around {:.0f} dB)", day.clock(i.s), day.clock(i.e), sum / std::max(n, 1)));
      }
    }
  }

  // Rule 7: spans.
  void spans() {
    for (const models::Span& span : hd.spans) {
      const std::optional<std::int64_t> start = instant(span.start);
      if (!start) continue;
      const std::int64_t end = std::max(instant(span.end).value_or(*start), *start);
      const double minutes = static_cast<double>(end - *start) / 60;
      const double hours = static_cast<double>(end - *start) / 3600;
      if (span.kind == "mood") {
        std::string text = span.daily.value_or(false) ? "The day felt: " : "Feeling: ";
        text += span.valence ? valence_word(*span.valence) : "logged";
        if (!span.labels.empty()) text += " (" + joined(span.labels, ", ") + ")";
        if (!span.about.empty()) text += ", about " + joined(span.about, ", ");
        out.push_back(health_entry(hd, *start, "State of Mind", 0, std::move(text)));
      } else if (span.kind == "fall") {
        out.push_back(health_entry(hd, *start, "Fall", 0, "A fall was detected"));
      } else if (span.kind == "mindful") {
        out.push_back(health_entry(hd, *start, "Mindful", hours,
                                   fmt::format("Mindful session: {}-{}", day.clock_at(*start), day.clock_at(end))));
      } else if (span.kind == "alcohol") {
        out.push_back(health_entry(hd, *start, "Drinks", 0,
                                   span.value ? "Drinks logged: " + whole(*span.value) : std::string("Drinks logged")));
      } else if (span.kind == "workout") {
        std::string name(base::trim(span.type.value_or("")));
        if (name.empty()) name = "Workout";
        std::vector<std::string> details{fmt::format("{:.0f}min", std::round(minutes))};
        if (span.distance_m) details.push_back(km(static_cast<double>(*span.distance_m)));
        if (span.kcal) details.push_back(fmt::format("{}kcal", *span.kcal));
        std::string text =
            fmt::format("{}: {}-{} ({})", name, day.clock_at(*start), day.clock_at(end), joined(details, ", "));
        if (span.route_start) {
          text += fmt::format(", route from {:.4f},{:.4f}", (*span.route_start)[0], (*span.route_start)[1]);
          if (span.route_end) text += fmt::format(" to {:.4f},{:.4f}", (*span.route_end)[0], (*span.route_end)[1]);
        }
        out.push_back(health_entry(hd, *start, name, hours, std::move(text)));
        covered.push_back({(*start - day.midnight) / 60, (end - day.midnight) / 60});
      } else if (span.kind == "caffeine") {
        out.push_back(health_entry(
            hd, *start, "Caffeine", 0,
            span.value ? fmt::format("Caffeine logged: {:.0f} mg", *span.value) : std::string("Caffeine logged")));
      } else if (span.kind == "toothbrushing") {
        out.push_back(health_entry(hd, *start, "Toothbrushing", 0,
                                   fmt::format("Brushed teeth ({:.0f} min)", std::round(std::max(minutes, 1.0)))));
      } else if (span.kind == "asleep") {
        asleep.emplace_back(*start, end);
      } else if (span.kind == "handwashing") {
        washes.push_back(*start);
      }
    }
  }

  // Rule 8: sleep and naps.
  void sleep_and_naps() {
    std::ranges::sort(asleep);
    std::vector<std::pair<std::int64_t, std::int64_t>> periods;
    for (const auto& [s, e] : asleep) {
      if (!periods.empty() && s <= periods.back().second + 1800) {
        periods.back().second = std::max(periods.back().second, e);
      } else {
        periods.emplace_back(s, e);
      }
    }
    for (const auto& [s, e] : periods) {
      if (e - s < 900) continue;
      const double hours = static_cast<double>(e - s) / 3600;
      std::int64_t local = (s + day.offset) % 86400;
      if (local < 0) local += 86400;
      const std::int64_t hour = local / 3600;
      const bool nap = hour >= 9 && hour <= 18 && hours < 4;
      const std::string_view label = nap ? "Nap" : "Asleep";
      out.push_back(health_entry(hd, s, nap ? "Nap" : "Sleep", hours,
                                 fmt::format("{}: {}-{} ({:.1f}h)", label, day.clock_at(s), day.clock_at(e), hours)));
    }
  }

  // Rule 9: hand washing.
  void hand_washing() {
    if (!washes.empty()) {
      std::ranges::sort(washes);
      std::vector<std::string> times;
      for (std::int64_t t : washes) times.push_back(day.clock_at(t));
      out.push_back(health_entry(hd, washes.front(), "Handwashing", 0, "Washed hands at " + joined(times, ", ")));
    }
  }

  // Rule 10: the heart racing while not moving.
  void heart_racing() {
    if (const Levels* hr = levels_of(hd, "hr")) {
      const double threshold = hd.resting_hr ? std::max(static_cast<double>(*hd.resting_hr) + 40, 100.0) : 110.0;
      std::set<std::int64_t> minutes;
      for (const auto& [m, v] : *hr) {
        if (v.second < threshold) continue;
        if (std::ranges::any_of(covered, [&](const Interval& c) { return m + 5 > c.s && m < c.e; })) continue;
        minutes.insert(m);
      }
      for (const Interval& i : intervals(minutes, 5)) {
        slot_entry(i, "Heart rate up",
                   fmt::format("Heart rate up while not moving: {}-{} (up to {:.0f} bpm)", day.clock(i.s),
                               day.clock(i.e), level_peak(hr, i)));
      }
    }
  }
};

}  // namespace

std::vector<models::BreadcrumbEntry> health_day_entries(const HealthDay& hd) {
  const std::optional<std::int64_t> days = date_day_number(hd.date);
  if (!days) return {};
  const std::int64_t offset = parse_utc_offset(hd.tz);
  HealthDayRules rules{hd, Day{hd, offset, *days * 86400 - offset}, sums_of(hd, "steps"), sums_of(hd, "walk_m"),
                       sums_of(hd, "floors")};
  rules.day_line();
  rules.walking_and_running();
  rules.moving_by_other_means();
  rules.daylight();
  rules.loud_surroundings();
  rules.headphones();
  rules.spans();
  rules.sleep_and_naps();
  rules.hand_washing();
  rules.heart_racing();

  std::ranges::stable_sort(rules.out, {}, &models::BreadcrumbEntry::ts);
  return std::move(rules.out);
}

std::string five_minute_table(const HealthDay& d) {
  if (!date_day_number(d.date)) return "";
  struct Column {
    bool level;
    std::string_view key, label;
  };
  static constexpr Column kColumns[] = {
      {false, "steps", "steps"},
      {false, "walk_m", "on foot m"},
      {false, "floors", "floors"},
      {false, "cycle_m", "cycling m"},
      {false, "swim_m", "swimming m"},
      {false, "push", "wheelchair pushes"},
      {false, "wheel_m", "wheelchair m"},
      {false, "ski_m", "snow sports m"},
      {false, "daylight_min", "daylight min"},
      {true, "hr", "heart bpm"},
      {true, "noise_db", "surroundings dB"},
      {true, "headphone_db", "headphones dB"},
  };
  std::vector<const Column*> shown;
  std::set<std::int64_t> rows;
  for (const Column& c : kColumns) {
    if (c.level) {
      const Levels* l = levels_of(d, c.key);
      if (!l) continue;
      for (const auto& [m, v] : *l) rows.insert(m);
    } else {
      const Sums* s = sums_of(d, c.key);
      if (!s) continue;
      for (const auto& [m, v] : *s) rows.insert(m);
    }
    shown.push_back(&c);
  }
  if (shown.empty()) return "";
  std::string out =
      "\n## Every 5 minutes\n\n_Heart, surroundings and headphones are average/highest in the slot._\n\n| time";
  for (const Column* c : shown) out += fmt::format(" | {}", c->label);
  out += " |\n|";
  for (std::size_t i = 0; i <= shown.size(); ++i) out += "---|";
  out += "\n";
  for (std::int64_t m : rows) {
    out += "| " + clock_of_seconds(60 * m);
    for (const Column* c : shown) {
      out += " | ";
      if (c->level) {
        const Levels* l = levels_of(d, c->key);
        if (auto it = l->find(m); it != l->end())
          out += fmt::format("{:.0f}/{:.0f}", it->second.first, it->second.second);
      } else {
        const Sums* s = sums_of(d, c->key);
        if (auto it = s->find(m); it != s->end()) out += whole(it->second);
      }
    }
    out += " |\n";
  }
  return out;
}

}  // namespace qm::services::importers
