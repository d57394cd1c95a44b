// Test helper: starts the program named by its arguments as an owned child,
// prints the child's process id on a line, and waits to be killed. Lets a test
// kill the parent of an owned child and watch the child end with it.
#include <unistd.h>

#include <cstdio>

#include "platform/child_process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  qm::platform::SpawnOptions opts;
  opts.program = argv[1];
  for (int i = 2; i < argc; ++i) opts.args.emplace_back(argv[i]);
  auto child = qm::platform::Child::spawn(opts);
  if (!child) return 1;
  std::printf("%d\n", child->pid());
  std::fflush(stdout);
  for (;;) ::pause();
}
