// The application's set-up step, run once on the main thread after the
// window shell made its windows and before it delivers events: it stamps the
// first start, keeps the log small, cleans up after an update, fits the main
// window on its screen, records this running copy for the others, and starts
// the background work (in a vault window only the watchdog). Also the close
// request of a window, the two start-up threads (reopening last run's vault
// windows, keeping the data session handed to the daemon), the update
// start-up watcher, and two small services (a JSON request that may wait
// five minutes, the removal of a file).
//
// What belongs to other parts of the application (the windows themselves,
// the tray, the daemon link, the account, the update binding) reaches the
// set-up through StartupSteps; a step left empty is skipped.
//
//   StartupSteps steps = product_steps(app);
//   run_start_up(steps);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/error.h"

namespace qm::desktop {

inline constexpr std::string_view kBuildBanner = "[fennick-windows-build 96dc05c7 next]";
inline constexpr std::uint64_t kLogRollBytes = 33554432;  // rolled when larger
inline constexpr std::uint32_t kMinWidth = 720;
inline constexpr std::uint32_t kMinHeight = 528;

// ---- Fitting the main window ----

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// What the shell reports of the main window, in physical pixels.
struct WindowMetrics {
  std::optional<double> scale;
  std::optional<Point> work_position;
  std::optional<Size> work_size;  // none: no monitor
  std::optional<Size> inner;
  std::optional<Size> outer;
};

// What to do with the window, in logical pixels: nothing (no `size`), or a
// new inner size and a position (none: centre it).
struct WindowFit {
  std::optional<Size> size;
  std::optional<Point> position;
  std::optional<std::string> log_line;
};
WindowFit fit_main_window(const WindowMetrics& metrics);

// ---- The set-up ----

struct StartupSteps {
  bool primary = true;                                 // false: a vault window
  std::vector<std::string> arguments;                  // the command line after the program
  std::filesystem::path vault;                         // vault_root_dir
  std::optional<std::filesystem::path> local_dir;      // app_local_dir
  std::optional<std::filesystem::path> exe_dir;        // the running executable's folder
  std::optional<std::filesystem::path> window_record;  // this copy's record file
  std::string build_stamp = "2026.11.21.1230";
  std::uint64_t pid = 0;

  // The window "main" (absent in a shell without it).
  std::function<bool()> has_main_window{};
  std::function<void(std::string_view)> set_main_title{};
  std::function<void()> attach_mic_permission{};  // writes its own outcome to the microphone log
  std::function<void(std::string_view)> mic_log{};
  std::function<WindowMetrics()> main_metrics{};
  std::function<void(Size)> set_main_inner_size{};
  std::function<void(Point)> move_main{};
  std::function<void()> centre_main{};
  std::function<std::int64_t()> main_handle{};

  // Other parts of the application.
  std::function<void(const std::optional<std::filesystem::path>& exe_dir)> remove_update_leftovers{};
  std::function<void()> start_quit_listener{};
  std::function<void()> start_reopen_vault_windows{};
  std::function<bool()> has_account_service{};
  std::function<void()> start_data_session_keeper{};
  std::function<void()> bind_update_library{};
  std::function<void()> start_update_watcher{};
  std::function<void()> install_tray{};
  std::function<void()> start_daemon_watchdog{};
};

void run_start_up(const StartupSteps& steps);

// Writes "first-run-sent/first_seen" once per installation.
void stamp_first_seen(const std::optional<std::filesystem::path>& local_dir, std::uint64_t now);
// Moves the application log aside as "<name>.old" when it is over 32 MiB.
void roll_app_log();
// {vault, pid, hwnd, primary, build} as compact JSON, in that order.
std::string window_record_json(const std::filesystem::path& vault, std::uint64_t pid, std::int64_t hwnd, bool primary,
                               std::string_view build);
// Through "<record>.json.tmp" and a rename; failures are ignored.
void write_window_record(const std::filesystem::path& record, const std::string& json);

// ---- A window's close request ----

enum class CloseOutcome { cancel_listen, quit, hide, asked_page };
struct CloseSteps {
  bool vault_window = false;
  std::function<bool()> close_explained{};       // the window-close marker exists
  std::function<void()> cancel_listen{};         // starts cancel_listen_on_close
  std::function<void()> quit{};                  // the quit procedure
  std::function<void(std::string_view)> hide{};  // hides the window
  std::function<bool()> ask_page_first_close{};  // sends "app:first-close"; false when it cannot
};
// The window stays (the close is held back); what was done instead.
CloseOutcome window_closing(std::string_view label, const CloseSteps& steps);

// ---- Start-up threads ----

// After `delay`, reads the restore list once (and removes it), then opens
// each listed vault folder in file order; folders that are gone or not
// vaults are logged and skipped. Runs on the calling thread.
void reopen_vault_windows(const std::filesystem::path& restore_list,
                          const std::function<qm::Result<void>(const std::filesystem::path&)>& open,
                          std::chrono::milliseconds delay = std::chrono::seconds(3));

// Hands the data session over at once and then every `period`, until
// `keep_going` says no (never, in the product). Runs on the calling thread.
void keep_data_session(const std::function<void()>& hand_over, const std::function<bool()>& keep_going,
                       std::chrono::milliseconds period = std::chrono::seconds(30));

// Wakes every `period` and starts the update checks once `ready` holds,
// then ends (the product: "main" visible, the first-run screen not showing,
// the vault ours with its set-up question answered or skipped and first run
// done). Runs on the calling thread.
void watch_for_update_start(const std::function<bool()>& ready, const std::function<void()>& start,
                            const std::function<bool()>& keep_going,
                            std::chrono::milliseconds period = std::chrono::seconds(10));
// The vault's half of that condition, from the first-run facts.
bool first_run_over(const FirstRunFacts& facts);
// The whole condition in the product, given whether "main" is visible.
bool update_checks_may_start(bool main_visible, bool first_run_showing);

// ---- Small services ----

// POSTs the JSON body to the URL, waiting up to `limit` for the whole
// exchange: the reply text, or the HTTP client's error text.
qm::Result<std::string> post_json_long_wait(std::string_view url, const json::Value& body,
                                            std::chrono::milliseconds limit = std::chrono::seconds(300));

// Removes the file; the file system's error.
qm::Result<void> remove_file_at(const std::filesystem::path& path);

}  // namespace qm::desktop
