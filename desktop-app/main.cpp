// fennick_windows: the desktop application. `--serve [--port N]` runs it
// with the loopback shell and no window: the page is served on 127.0.0.1
// for a browser, and the program ends on SIGTERM or when the page calls
// `quit_app`.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core-lib/runtime/async.h"
#include "desktop-app/core/app_context.h"
#include "desktop-app/core/app_log.h"
#include "desktop-app/core/daemon_calls.h"
#include "desktop-app/core/data_session.h"
#include "desktop-app/core/daemon_link.h"
#include "desktop-app/core/dispatcher.h"
#include "desktop-app/core/edition_gate.h"
#include "desktop-app/core/progress_relay.h"
#include "desktop-app/core/review_media.h"
#include "desktop-app/core/startup.h"
#include "desktop-app/shell/loopback_shell.h"

namespace {

int usage() {
  std::fputs("usage: fennick_windows --serve [--port N] [--vault FOLDER]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm::desktop;
  bool serve = false;
  std::uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--serve") {
      serve = true;
    } else if (arg == "--port" && i + 1 < argc) {
      const std::string text = argv[++i];
      char* end = nullptr;
      const unsigned long n = std::strtoul(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || n > 65535) return usage();
      port = static_cast<std::uint16_t>(n);
    }
  }
  if (!serve) {
    std::fputs("fennick_windows: this build has no window shell yet; run it with --serve\n", stderr);
    return usage();
  }
  choose_vault_from_args(argc, argv);
  enter_working_folder();

  // SIGTERM and SIGINT are taken by a thread of their own, which quits.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  qm::runtime::Runtime runtime(2);
  daemon::Owned owned;
  pty::Session session;
  tray::Shown shown;
  // Calls that come before the dispatcher is made are answered as unknown.
  std::atomic<Dispatcher*> dispatcher{nullptr};
  auto shell = LoopbackShell::start(
      [&dispatcher](Call& call) {
        Dispatcher* d = dispatcher.load();
        return d != nullptr && d->dispatch(call);
      },
      {.port = port, .media = serve_review_media});
  if (!shell) {
    std::fprintf(stderr, "fennick_windows: cannot serve the page: %s\n", shell.error().display().c_str());
    return 1;
  }
  AppContext context{**shell, runtime, owned, session, shown, std::string(build_product())};
  Dispatcher the_dispatcher(context);
  dispatcher.store(&the_dispatcher);
  ensure_progress_relay(**shell);
  // The primary copy keeps the daemon's data session (a vault window leaves
  // it to the primary copy).
  if (!has_vault_argument(argc, argv)) start_data_session_keeper();

  std::thread([&stop_signals, raw = shell->get()] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    raw->quit(0);
  }).detach();

  std::printf("Serving the page at %s\n", (*shell)->first_url().c_str());
  std::fflush(stdout);
  append_app_log("launch", "serving the page on 127.0.0.1:" + std::to_string((*shell)->port()));
  const int code = (*shell)->wait();
  // The daemon this copy started goes with it (an adopted one serves on).
  stop_daemon_on_quit(owned);
  // The reply of the call that quit goes out first; tasks still running
  // send no answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::fflush(nullptr);
  std::_Exit(code);
}
