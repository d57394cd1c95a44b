// An order-keeping parallel map for CPU-bound or blocking work: the results
// come back in the order of the inputs, whatever order the threads finish in.
// It blocks the caller; async code runs it through run_blocking.
//
//   std::vector<Row> rows = parallel_map(paths, [](const fs::path& p) { return read_row(p); });
//
// `fn` is called once per input, from up to `threads` threads at a time (the
// calling thread is one of them); it must not throw.
//
// parallel_produce is the same for work whose results the caller uses one
// by one as they come (writes them, say) while the rest are still made:
//
//   parallel_produce(n, [&](std::size_t i) { return body(i); },
//                    [&](std::size_t i, std::string text) { write(i, text); });
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace qm::runtime {

inline unsigned default_parallelism() { return std::max(1u, std::thread::hardware_concurrency()); }

// The cores this process may run on, not the machine's: a process pinned to
// one core gains nothing from threads that take turns on it.
inline unsigned usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  return default_parallelism();
}

// Threads for `items` of work, each given at least `per_thread` of them, on
// at most `most` of the cores this process may run on: one below that.
inline unsigned threads_for(std::size_t items, std::size_t per_thread, unsigned most = 8) {
  return static_cast<unsigned>(std::clamp<std::size_t>(items / std::max<std::size_t>(per_thread, 1), 1,
                                                       std::max(1u, std::min(usable_cores(), most))));
}

// `helper_start`, when given, runs first on each thread started for it (not
// on the calling one); a thread for which it answers false takes no input,
// the others doing its share.
template <class In, class F>
auto parallel_map(const std::vector<In>& inputs, F fn, unsigned threads = default_parallelism(),
                  const std::function<bool()>& helper_start = {}) -> std::vector<std::invoke_result_t<F&, const In&>> {
  using Out = std::invoke_result_t<F&, const In&>;
  std::vector<std::optional<Out>> slots(inputs.size());
  std::atomic<std::size_t> next{0};
  const std::size_t helpers = std::min<std::size_t>(std::max(1u, threads), inputs.size());
  // Each thread takes a run of inputs at a time, not one: threads taking
  // neighbours in turn pass the counter, the results' cache lines and what
  // the work itself touches of its neighbours (a folder's files, say) back
  // and forth between their cores. Runs small enough that the threads
  // still end together.
  const std::size_t run = std::clamp<std::size_t>(inputs.size() / (std::max<std::size_t>(helpers, 1) * 16), 1, 64);
  auto drain = [&] {
    for (std::size_t from = next.fetch_add(run); from < inputs.size(); from = next.fetch_add(run))
      for (std::size_t i = from, end = std::min(inputs.size(), from + run); i < end; ++i)
        slots[i].emplace(fn(inputs[i]));
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < helpers; ++t)
      pool.emplace_back([&] {
        if (!helper_start || helper_start()) drain();
      });
    drain();
  }
  std::vector<Out> out;
  out.reserve(inputs.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

// `produce(i)` for each i below `count`, from up to `threads` threads at a
// time, and `consume(i, result)` for each result, on the calling thread
// only, as results are ready (not in the order of i). The calling thread
// consumes what is ready first and produces when nothing is, so with one
// thread each result is consumed right after it is made. Neither may throw.
template <class Produce, class Consume>
void parallel_produce(std::size_t count, Produce produce, Consume consume, unsigned threads = default_parallelism()) {
  using Out = std::invoke_result_t<Produce&, std::size_t>;
  std::vector<std::optional<Out>> slots(count);
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::condition_variable made;
  std::vector<std::size_t> ready;  // produced by a helper, not yet consumed
  auto help = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      slots[i].emplace(produce(i));
      {
        std::lock_guard guard(lock);
        ready.push_back(i);
      }
      made.notify_one();
    }
  };
  const std::size_t helpers = std::min<std::size_t>(std::max(1u, threads), count);
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < helpers; ++t) pool.emplace_back(help);
  std::vector<std::size_t> taken;
  for (std::size_t consumed = 0; consumed < count;) {
    {
      std::unique_lock guard(lock);
      // Waits only when every item is being made by a helper.
      if (ready.empty() && next.load() >= count) made.wait(guard, [&] { return !ready.empty(); });
      taken.swap(ready);
    }
    if (taken.empty()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) continue;
      consume(i, produce(i));
      ++consumed;
      continue;
    }
    for (std::size_t i : taken) consume(i, std::move(*slots[i]));
    consumed += taken.size();
    taken.clear();
  }
}

}  // namespace qm::runtime
