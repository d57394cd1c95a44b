// Small helpers of the benchmarks that run the project beside its peer or
// floor in turn: the rounds themselves, the median and spread of per-round
// ratios, and pinning the whole process (every thread started after) to a
// set of cores, so that both sides share the same ones.
//
//   pin_to_cpus("2-5");                      // or "" to leave it alone
//   Turns t = in_turns(21, 10, [&] { ours(); }, [&] { floor(); });
//   Spread s = spread_of(t.ratios);          // s.median, s.low, s.high
#pragma once

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qm::bench {

struct Spread {
  double median = 0;
  double low = 0;   // smallest
  double high = 0;  // largest
};

inline Spread spread_of(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

// Milliseconds a call of each side in every round, and their ratio
// (ours / floor) round by round.
struct Turns {
  std::vector<double> ours_ms;
  std::vector<double> floor_ms;
  std::vector<double> ratios;
};

// The medians of both sides as the counters `ours_name` and "floor_ms",
// and the ratio's median and spread as "ratio", "ratio_low", "ratio_high";
// `state` is the benchmark's.
template <class State>
void count_turns(State& state, const Turns& turns, const std::string& ours_name,
                 const std::string& floor_name = "floor_ms") {
  const Spread ratio = spread_of(turns.ratios);
  state.counters[ours_name] = spread_of(turns.ours_ms).median;
  state.counters[floor_name] = spread_of(turns.floor_ms).median;
  state.counters["ratio"] = ratio.median;
  state.counters["ratio_low"] = ratio.low;
  state.counters["ratio_high"] = ratio.high;
}

// `rounds` rounds of `calls` calls of each side, the order alternating from
// round to round, so that neither side always runs on caches the other
// warmed, and a change of the machine's load weighs on both alike.
template <class Ours, class Floor>
Turns in_turns(int rounds, int calls, Ours&& ours, Floor&& floor) {
  using Clock = std::chrono::steady_clock;
  Turns turns;
  for (int r = 0; r < rounds; ++r) {
    double ours_ms = 0, floor_ms = 0;
    for (int side = 0; side < 2; ++side) {
      const bool ours_now = (side == 0) == (r % 2 == 0);
      const auto start = Clock::now();
      for (int i = 0; i < calls; ++i) {
        if (ours_now)
          ours();
        else
          floor();
      }
      (ours_now ? ours_ms : floor_ms) = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
    }
    turns.ours_ms.push_back(ours_ms);
    turns.floor_ms.push_back(floor_ms);
    turns.ratios.push_back(ours_ms / floor_ms);
  }
  return turns;
}

// Pins this process to the cores of `list` ("3", "2-5", "0,2,4-6"); false
// when the list cannot be read or the system refuses. An empty list pins
// nothing and is true.
inline bool pin_to_cpus(std::string_view list) {
  if (list.empty()) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  while (!list.empty()) {
    const std::string_view item = list.substr(0, list.find(','));
    list.remove_prefix(std::min(list.size(), item.size() + 1));
    const std::size_t dash = item.find('-');
    int first = 0, last = 0;
    const std::string_view a = item.substr(0, dash);
    const std::string_view b = dash == std::string_view::npos ? a : item.substr(dash + 1);
    if (std::from_chars(a.data(), a.data() + a.size(), first).ec != std::errc() ||
        std::from_chars(b.data(), b.data() + b.size(), last).ec != std::errc() || first < 0 || last < first ||
        last >= CPU_SETSIZE)
      return false;
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
  }
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace qm::bench
