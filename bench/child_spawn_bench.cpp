// Starting a child process from a daemon holding 2 GB of touched memory:
// the child-process layer beside posix_spawn, the C library's own way to
// start a program without copying the caller, each running /bin/true 200
// times and waiting for it.
//
// Run by hand: build/bench/child_spawn_bench [megabytes]
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/child_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2048;
  std::vector<char> held(megabytes << 20);
  std::memset(held.data(), 1, held.size());  // every page present, as in a daemon that has worked a while

  constexpr int kRuns = 200;
  auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    pid_t pid = 0;
    char* args[] = {const_cast<char*>("/bin/true"), nullptr};
    if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, args, environ) != 0) return 1;
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  const double peer = ms_since(start) / kRuns;

  qm::platform::SpawnOptions options;
  options.program = "/bin/true";
  start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    auto child = qm::platform::Child::spawn(options);
    if (!child) return 1;
    child->wait();
  }
  const double ours = ms_since(start) / kRuns;
  fmt::print("holding {} MB: posix_spawn {:.3f} ms, child-process layer {:.3f} ms per start and wait\n", megabytes,
             peer, ours);
  fmt::print("ratio: {:.2f}x\n", ours / peer);
  return held[held.size() / 2] == 1 ? 0 : 1;
}
