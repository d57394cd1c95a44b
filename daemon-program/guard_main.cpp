// The agents' hooks in a program of their own. They run before every tool
// call of an agent, so their start is most of their cost: this program links
// only what the hooks use, where the daemon loads every library it has.
#include <cstdio>
#include <string_view>

#include "daemon-program/cli/hook_commands.h"

int main(int argc, char** argv) {
  const std::string_view command = argc == 2 ? std::string_view(argv[1]) : std::string_view();
  if (command == "never-read-hook") return qm::cli::run_never_read_hook();
  if (command == "round-refused-hook") return qm::cli::run_round_refused_hook();
  std::fputs("usage: quillmoor_guard never-read-hook | round-refused-hook\n", stderr);
  return 2;
}
