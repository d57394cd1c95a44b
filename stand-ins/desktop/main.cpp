// Stand-in for the desktop application, for the `app start` command's tests:
// started with no arguments, it waits a while and then does what the real
// application does first, as the test's environment scripts it:
//   QM_STANDIN_DESKTOP_DELAY_MS  the wait, in milliseconds (default 500)
//   QM_STANDIN_DESKTOP_CARD      write this file: the first question's card
//                                (open), instead of starting a daemon
//   QM_STANDIN_DESKTOP_IDLE      set: start nothing at all
//   QM_STANDIN_DESKTOP_LOG       append "args=<count>" and, for a started
//                                daemon, "daemon=<pid>" lines to this file
// Otherwise it starts the daemon program lying beside it ("quillmoor_daemon
// daemon --port 0 --idle-shutdown 30") and ends.
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

const char* env(const char* name) { return std::getenv(name); }

void log_line(const std::string& line) {
  if (const char* log = env("QM_STANDIN_DESKTOP_LOG")) std::ofstream(log, std::ios::app) << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  (void)argv;
  log_line("args=" + std::to_string(argc - 1));
  const char* delay = env("QM_STANDIN_DESKTOP_DELAY_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(delay ? std::atol(delay) : 500));
  if (env("QM_STANDIN_DESKTOP_IDLE")) return 0;
  if (const char* card = env("QM_STANDIN_DESKTOP_CARD")) {
    std::filesystem::create_directories(std::filesystem::path(card).parent_path());
    std::ofstream(card) << "---\nentity_type: question\nslug: setup-business\n"
                           "question: \"What should I help you with first?\"\nstatus: open\n"
                           "note: \"Tick what you want.\"\n---\n## Question\n\nWhat should I help you with first?\n";
    return 0;
  }
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::string program = (self.parent_path() / "quillmoor_daemon").string();
  std::string a0 = program, a1 = "daemon", a2 = "--port", a3 = "0", a4 = "--idle-shutdown", a5 = "30";
  char* args[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return 1;
  log_line("daemon=" + std::to_string(pid));
  return 0;
}
