// Test helper: starts the program named by its arguments as an owned child,
// prints the child's process id on a line, and waits to be killed. Lets a test
// kill the parent of an owned child and watch the child end with it.
// `--probe-sandbox BWRAP` runs the sandbox probe in its place, prints "ok"
// or why not on a line, and waits the same: a test kills it mid-probe.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/child_process.h"
#include "platform/sandbox.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::string_view(argv[1]) == "--probe-sandbox" && argc == 3) {
    auto probed = qm::platform::probe_sandbox(argv[2]);
    std::printf("%s\n", probed ? "ok" : probed.error().display().c_str());
    std::fflush(stdout);
    for (;;) ::pause();
  }
  qm::platform::SpawnOptions opts;
  opts.program = argv[1];
  for (int i = 2; i < argc; ++i) opts.args.emplace_back(argv[i]);
  auto child = qm::platform::Child::spawn(opts);
  if (!child) return 1;
  std::printf("%d\n", child->pid());
  std::fflush(stdout);
  for (;;) ::pause();
}
