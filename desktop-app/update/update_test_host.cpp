// A stand-in of the application for the self-update tests: it binds the
// update library beside itself as the primary copy does, asks for a check as
// the tray's item does, and ends 0 once the library asks it to quit (3 when
// the wait, QM_UPDATE_HOST_WAIT_MS or 10 s, passes first; 2 when updates
// stayed off). The tests copy it and the library into a folder of their own,
// so the program an update replaces is this copy.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop-app/windows/self_update.h"
#include "desktop-app/windows/startup.h"

int main() {
  using namespace qm::desktop;
  std::atomic<bool> quit{false};
  std::filesystem::path exe_dir;
  std::error_code ec;
  exe_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  update::bind_update_library(
      {.exe_dir = exe_dir,
       .local_dir = app_local_dir(),
       .quit = [&] { quit = true; },
       .set_update_item = [](bool bound) { std::printf("update item: %s\n", bound ? "on" : "off"); }});
  if (!update::update_library_bound()) return 2;
  update::check_for_updates_with_ui({});
  const char* wait_text = std::getenv("QM_UPDATE_HOST_WAIT_MS");
  const auto wait = std::chrono::milliseconds(wait_text != nullptr ? std::atoi(wait_text) : 10000);
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!quit && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  update::update_cleanup();
  return quit ? 0 : 3;
}
