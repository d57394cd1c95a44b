// The resource monitor's pass (sample_processes) in a process holding a heap
// of the size given, as a daemon at 50,000 cards holds about 180 MB: the
// pass's CPU time, median of the rounds, beside a read of the process's own
// memory-map rollup (smaps_rollup), the page walk a figure of the pages no
// other process shares would cost it on each pass, and beside the share of
// a minute that a daemon idling at the given share of a core spends.
//
//   resource_sample_bench [heap MB] [rounds] [daemon's idle share, % of a core]
//   e.g. resource_sample_bench 180 41 0.6
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench/interleaved.h"
#include "core-lib/workers/resource_monitor.h"
#include "platform/processes.h"

using namespace qm;

namespace {

double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The whole of a /proc file, read as the monitor reads one.
std::size_t read_whole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[4096];
  std::size_t size = 0;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) size += static_cast<std::size_t>(n);
  ::close(fd);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t heap_mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 180;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 41;
  const double idle_share = argc > 3 ? std::atof(argv[3]) : 0.6;
  // Many small blocks, each touched, as a daemon's heap of records is.
  std::vector<std::unique_ptr<char[]>> heap;
  constexpr std::size_t kBlock = 4096;
  for (std::size_t i = 0; i < (heap_mb << 20) / kBlock; ++i) {
    heap.emplace_back(new char[kBlock]);
    std::memset(heap.back().get(), static_cast<int>(i), kBlock);
  }
  (void)workers::sample_processes();  // the first pass reads every link
  (void)workers::sample_processes();
  std::vector<double> pass_ms, walk_ms;
  std::size_t measured = 0;
  for (int r = 0; r < rounds; ++r) {
    double start = cpu_ms();
    measured = workers::sample_processes().size();
    pass_ms.push_back(cpu_ms() - start);
    start = cpu_ms();
    (void)read_whole("/proc/self/smaps_rollup");
    walk_ms.push_back(cpu_ms() - start);
  }
  const auto usage = platform::process_usage(::getpid());
  const bench::Spread pass = bench::spread_of(pass_ms), walk = bench::spread_of(walk_ms);
  const double minute_ms = idle_share / 100.0 * 60'000.0;
  fmt::print("resource monitor pass, heap {} MB (RSS {} MB, private {} MB), {} processes measured, {} rounds\n",
             heap_mb, usage ? usage->rss_bytes >> 20 : 0, usage ? usage->private_bytes >> 20 : 0, measured, rounds);
  fmt::print("| | CPU ms (median, low-high) | share of a daemon's minute at {:.2f}% of a core |\n|---|---|---|\n",
             idle_share);
  fmt::print("| a pass | {:.3f} ({:.3f}-{:.3f}) | {:.2f}% |\n", pass.median, pass.low, pass.high,
             100.0 * pass.median / minute_ms);
  fmt::print("| a memory-map rollup read | {:.3f} ({:.3f}-{:.3f}) | {:.2f}% |\n", walk.median, walk.low, walk.high,
             100.0 * walk.median / minute_ms);
  return 0;
}
