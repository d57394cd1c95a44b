// quillmoor_round_limits: a round's launcher, run by its tmux pane ahead of
// bubblewrap (round_launcher.h says what it does and in which order).
//
//   quillmoor_round_limits [--cgroup DIR]... [--processes N] [--data BYTES]
//                          [--inotify-instances N] [--inotify-watches N]
//                          [--call-policy FILE] [--sandbox-options FILE]
//                          [--pid-file FILE] [--ends-with-fd N [--end-record FILE]]
//                          [--freeze-without-watch FILE --watcher PID:TICKS
//                           [--waiting-words FILE [--settings FILE] --tmux PROGRAM]]
//                          -- PROGRAM [ARGUMENT...]
#include <string>

#include "core-lib/integrations/fence/round_launcher.h"

int main(int argc, char** argv) {
  namespace launcher = qm::agents::launcher;
  launcher::LaunchOptions given;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--") {
      ++at;
      break;
    }
    if (at + 1 >= argc) launcher::die(option + " needs a value");
    const char* value = argv[++at];
    if (option == "--cgroup")
      given.cgroups.emplace_back(value);
    else if (option == "--processes")
      given.processes = value;
    else if (option == "--data")
      given.data = value;
    else if (option == "--inotify-instances")
      given.instances = value;
    else if (option == "--inotify-watches")
      given.watches = value;
    else if (option == "--call-policy")
      given.policy = value;
    else if (option == "--sandbox-options")
      given.options = value;
    else if (option == "--pid-file")
      given.pid_file = value;
    else if (option == "--ends-with-fd")
      given.ends_with = value;
    else if (option == "--end-record")
      given.end_record = value;
    else if (option == "--freeze-without-watch")
      given.freeze_file = value;
    else if (option == "--watcher")
      given.watcher = value;
    else if (option == "--waiting-words")
      given.waiting = value;
    else if (option == "--settings")
      given.settings = value;
    else if (option == "--tmux")
      given.tmux = value;
    else
      launcher::die("unknown option " + option);
  }
  return launcher::launch_round(given, argc, argv, at);
}
