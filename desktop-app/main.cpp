// fennick_windows: the desktop application. Without arguments it is the
// primary copy: one per person (a second start raises the first copy's
// window and ends; a newer build takes over from an older one), with its
// window and its tray. `--vault FOLDER` opens a copy for another vault
// beside it. `--serve [--port N]` runs it with the loopback shell and no
// window: the page is served on 127.0.0.1 for a browser. The program ends
// on SIGTERM or when the person or the page quits it.
//
// Start-up, in this order: the working folder and the vault from the
// command line; the single-copy gate (the primary window copy only); the
// shell; the dispatcher, the data-session keeper, the progress relay and the
// stop signals (Application::start); the start-up set-up with the daemon's
// watchdog (start_app_services: once the window exists, or at once when
// served); the shell's loop. When the loop ends,
// the daemon this copy started stops (stop_daemon_on_quit) and the process
// ends.
//
// Tests only: QM_TEST_SNAPSHOT=<file.png> writes a picture of the main
// window's page once it has loaded, and its text in <file.png>.txt;
// QM_TEST_SNAPSHOT_QUIT=1 then quits. QM_TEST_PICKER=1 opens the file
// picker over the main window once it is up, logs how many windows show
// before it and a moment later, and then quits with the picker open.
// QM_TEST_CALL_TIMES=<file> writes the round trip of a cheap command asked
// for while calls that wait on the daemon are in flight.
// QM_TEST_STEPS=<file.js> runs the file in the page once it has loaded (a
// person's clicks) and writes what it returned to <file.js>.out, with a
// picture of the window in <file.js>.png; each line it posts to
// `window.webkit.messageHandlers.fennickSteps` meanwhile goes to <file.js>.log.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core-lib/integrations/fence/round_writable_guard.h"
#include "core-lib/integrations/agents/round_writable_settings.h"
#include "core-lib/runtime/async.h"
#include "decisions/language.h"
#include "desktop-app/app_wiring.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/account/data_session.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/review/review_media.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/windows/single_copy.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/windows/vault_windows.h"
#include "desktop-app/shell/gtk_shell.h"
#include "desktop-app/shell/loopback_shell.h"
#include "platform/signals.h"

namespace {

int usage(std::FILE* to, int code) {
  std::fputs("usage: fennick_windows [--vault FOLDER] | --serve [--port N] [--vault FOLDER]\n", to);
  return code;
}

// SIGTERM and SIGINT quit the application through its own quit. They are
// blocked before any other thread starts, but the web view's library makes
// threads of its own that unblock every signal, so a stop signal can reach
// any thread: its handler only writes a byte into a pipe, and a thread of
// our own, which alone unblocks them for itself, reads it and quits.
sigset_t& stop_signals() {
  static sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGINT);
    return s;
  }();
  return set;
}

std::atomic<int> stop_signal_fd{-1};

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  if (const int fd = stop_signal_fd.load(); fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

void quit_on_stop_signals(qm::desktop::Shell& shell) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    // Without the pipe the signals stay blocked and are taken by sigwait.
    std::thread([&shell] {
      int signal = 0;
      sigwait(&stop_signals(), &signal);
      shell.quit(0);
    }).detach();
    return;
  }
  stop_signal_fd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::thread([&shell, fd = fds[0]] {
    pthread_sigmask(SIG_UNBLOCK, &stop_signals(), nullptr);
    char byte = 0;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {}
    shell.quit(0);
  }).detach();
}

// What both shells share, in the order it starts and ends: the managed
// state, the command dispatcher (calls that come before it is made are
// answered as unknown), the daemon's data session (kept by the primary
// copy; a vault window leaves it to the primary copy), the progress relay
// and the stop signals. The daemon itself is found, adopted or started
// when the page asks for it (start_daemon); at the end the daemon this copy
// started stops with it and an adopted one serves on.
class Application {
 public:
  qm::desktop::CommandHandler handler() {
    return [this](qm::desktop::Call& call) {
      qm::desktop::Dispatcher* d = dispatcher_.load();
      return d != nullptr && d->dispatch(call);
    };
  }

  void start(qm::desktop::Shell& shell, bool primary) {
    using namespace qm::desktop;
    context_.reset(new AppContext{shell, runtime_, owned_, session_, shown_, std::string(build_product())});
    the_dispatcher_ = std::make_unique<Dispatcher>(*context_);
    dispatcher_.store(the_dispatcher_.get());
    if (primary) start_data_session_keeper(context_->tables);
    ensure_progress_relay(shell);
    quit_on_stop_signals(shell);
  }

  qm::desktop::AppContext* context() const { return context_.get(); }

  // Ends the process: tasks still running send no answer.
  [[noreturn]] void end(int code) {
    qm::desktop::stop_daemon_on_quit(owned_);
    std::fflush(nullptr);
    std::_Exit(code);
  }

 private:
  qm::runtime::Runtime runtime_{2};
  qm::desktop::daemon::Owned owned_;
  qm::desktop::pty::Session session_;
  qm::desktop::tray::Shown shown_;
  std::atomic<qm::desktop::Dispatcher*> dispatcher_{nullptr};
  std::unique_ptr<qm::desktop::AppContext> context_;
  std::unique_ptr<qm::desktop::Dispatcher> the_dispatcher_;
};

// Tests only: the file picker asked from a thread, as a command asks it.
void start_test_picker(qm::desktop::GtkShell& shell) {
  using qm::desktop::append_app_log;
  append_app_log("test", "windows shown before: " + std::to_string(shell.visible_top_windows().size()));
  // A job another thread posts before the loop runs (the window's services
  // start theirs here) waits for the window's thread.
  std::thread([&shell, window_thread = std::this_thread::get_id()] {
    shell.post([window_thread] {
      append_app_log("test",
                     std::string("a job posted before the loop ran on ") +
                         (std::this_thread::get_id() == window_thread ? "the window's thread" : "another thread"));
    });
  }).join();
  std::thread([&shell] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    shell.post([&shell] {
      append_app_log("test", "windows shown: " + std::to_string(shell.visible_top_windows().size()));
      shell.quit(0);
    });
  }).detach();
  std::thread([&shell] { (void)shell.pick_file("main"); }).detach();
}

// The product: the single-copy gate, then the window shell with its tray
// (the window services start once the window "main" exists).
int run_window(int argc, char** argv) {
  using namespace qm::desktop;
  const bool primary = !has_vault_argument(argc, argv);
  if (primary) {
    GateOptions gate;
    gate.show_older_copy_message = [](const std::optional<std::string>& build) {
      const auto [title, body] = older_copy_message(build);
      GtkShell::show_warning(title, body);
    };
    if (!run_single_copy_gate(gate)) return 0;
  }
  Application application;
  std::atomic<AppContext*> context{nullptr};
  std::unique_ptr<WindowServices> services;
  GtkShell::Options options;
  options.handler = application.handler();
  options.icon = default_app_icon(64);
  options.media = review_media_file;
  if (const auto language = system_language()) options.language = qm::decisions::language_tag(*language);
  options.on_close_request = [&context](std::string label) {
    if (AppContext* app = context.load()) app_window_closing(*app, label);
  };
  options.on_page_lost = [](std::string label, std::string why) {
    append_app_log("window", "the page of the window " + label + " was lost: " + why);
  };
  GtkShell* window_shell = nullptr;
  const char* test_picker = std::getenv("QM_TEST_PICKER");
  options.on_setup = [&context, &services, primary, &window_shell, test_picker] {
    if (AppContext* app = context.load()) services = start_window_services(*app, primary);
    if (test_picker != nullptr && std::string_view(test_picker) == "1") start_test_picker(*window_shell);
  };
  if (const char* shot = std::getenv("QM_TEST_SNAPSHOT"); shot != nullptr && *shot != '\0') {
    options.snapshot_path = std::filesystem::path(shot);
    const char* then_quit = std::getenv("QM_TEST_SNAPSHOT_QUIT");
    options.quit_after_snapshot = then_quit != nullptr && std::string_view(then_quit) == "1";
  }
  if (const char* times = std::getenv("QM_TEST_CALL_TIMES"); times != nullptr && *times != '\0') {
    options.call_times_path = std::filesystem::path(times);
  }
  if (const char* steps = std::getenv("QM_TEST_STEPS"); steps != nullptr && *steps != '\0') {
    options.steps_path = std::filesystem::path(steps);
  }
  auto shell = GtkShell::create(argc, argv, std::move(options));
  if (!shell) {
    std::fprintf(stderr, "fennick_windows: %s\n", shell.error().display().c_str());
    return 1;
  }
  window_shell = shell->get();
  application.start(**shell, primary);
  context.store(application.context());
  append_app_log("launch", primary ? "the window opens" : "a vault window opens");
  const int code = (*shell)->run();
  // Ended by a signal, this copy's window record goes too.
  remove_own_window_record();
  application.end(code);
}

// No window: the page served on 127.0.0.1 for a browser.
int run_served(std::uint16_t port, bool primary) {
  using namespace qm::desktop;
  Application application;
  auto shell = LoopbackShell::start(application.handler(), {.port = port, .media = serve_review_media});
  if (!shell) {
    std::fprintf(stderr, "fennick_windows: cannot serve the page: %s\n", shell.error().display().c_str());
    return 1;
  }
  application.start(**shell, primary);
  // The window's start-up, less what only a window has: the served copy
  // keeps its daemon alive with the same watchdog.
  std::unique_ptr<WindowServices> services;
  (*shell)->post([&services, app = application.context(), primary] {
    services = start_app_services(*app, primary, {}, CopyKind::served);
  });
  std::printf("Serving the page at %s\n", (*shell)->first_url().c_str());
  std::fflush(stdout);
  append_app_log("launch", "serving the page on " + (*shell)->address() + ":" + std::to_string((*shell)->port()));
  const int code = (*shell)->wait();
  // The reply of the call that quit goes out first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  application.end(code);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm::desktop;
  pthread_sigmask(SIG_BLOCK, &stop_signals(), nullptr);
  // A write past a file-size limit fails like a full disk instead of ending
  // the window (and leaving the file it was writing cut short).
  qm::platform::ignore_write_signals();
  // A command line asking for help, or naming an option the program does
  // not have, is answered before any folder, display or daemon is touched.
  const auto options = read_serve_options(argc, argv);
  if (!options) return usage(stderr, 2);
  if (options->help) return usage(stdout, 0);
  // A start that names no vault opens the one the window last opened, where
  // it is now, as the window that first opened it there was started.
  std::vector<std::string> recorded_args;
  std::vector<char*> args(argv, argv + argc);
  if (!has_vault_argument(argc, argv)) {
    if (const auto recorded = recorded_start_vault()) {
      recorded_args = {"--vault", recorded->string()};
      for (std::string& arg : recorded_args) args.push_back(arg.data());
      argc = static_cast<int>(args.size());
      args.push_back(nullptr);
      argv = args.data();
      append_app_log("launch", "no vault named: opening " + recorded->string() + ", the vault last opened");
    }
  }
  choose_vault_from_args(argc, argv);
  claim_named_vault_folder();
  // Commands the page does not tell its language speak the system's, as
  // the page does, until the person chooses one.
  remember_system_language();
  enter_working_folder();
  // Nothing an agent round can write is started from here, outside its fence.
  qm::agents::install_round_writable_guard(qm::agents::configured_round_writable());
  return options->serve ? run_served(options->port, !has_vault_argument(argc, argv)) : run_window(argc, argv);
}
