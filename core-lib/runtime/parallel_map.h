// An order-keeping parallel map for CPU-bound or blocking work: the results
// come back in the order of the inputs, whatever order the threads finish in.
// It blocks the caller; async code runs it through run_blocking.
//
//   std::vector<Row> rows = parallel_map(paths, [](const fs::path& p) { return read_row(p); });
//
// `fn` is called once per input, from up to `threads` threads at a time (the
// calling thread is one of them); it must not throw.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace qm::runtime {

inline unsigned default_parallelism() { return std::max(1u, std::thread::hardware_concurrency()); }

template <class In, class F>
auto parallel_map(const std::vector<In>& inputs, F fn, unsigned threads = default_parallelism())
    -> std::vector<std::invoke_result_t<F&, const In&>> {
  using Out = std::invoke_result_t<F&, const In&>;
  std::vector<std::optional<Out>> slots(inputs.size());
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < inputs.size(); i = next.fetch_add(1)) slots[i].emplace(fn(inputs[i]));
  };
  const std::size_t helpers = std::min<std::size_t>(std::max(1u, threads), inputs.size());
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < helpers; ++t) pool.emplace_back(drain);
    drain();
  }
  std::vector<Out> out;
  out.reserve(inputs.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

}  // namespace qm::runtime
