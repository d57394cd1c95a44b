// quillmoor_daemon: the background service of one vault and the command-line tool.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("quillmoor_daemon: nothing to run yet\n", stderr);
  return 0;
}
