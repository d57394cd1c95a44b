// The browser check's progress and its small building blocks. The check
// takes minutes, so the setup screen polls GET /verify/browser/progress while
// the POST is still open: one process-wide record, changed only through the
// setters here and copied out under its lock.
//
//   set_browser_stage("verify_stage_looking", "Looking at what this Mac has…", std::nullopt, true);
//   std::string body = browser_progress_json(browser_progress_snapshot());
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/check_result.h"

namespace qm::daemon {

struct BrowserCheckProgress {
  std::string stage;
  std::optional<std::string> stage_key;
  std::optional<std::string> session;
  std::optional<std::string> last_line;
  bool running = false;
  std::map<std::string, std::string> args;
  friend bool operator==(const BrowserCheckProgress&, const BrowserCheckProgress&) = default;
};

// Stage text and key; an absent session keeps the one shown; running false
// also clears the last line. The args are emptied.
void set_browser_stage(std::optional<std::string_view> key, std::string_view stage, std::optional<std::string> session,
                       bool running);
// A stage with values (the download stages' "mb"); running becomes true,
// session and last line stay.
void set_browser_stage_with_args(std::string_view key, std::string_view stage, std::map<std::string, std::string> args);
void set_browser_last_line(std::optional<std::string> line);
// "Finished": no key, empty stage, running false (the session stays).
void finish_browser_progress();

// A copy taken under the lock; the empty record when a writer broke it.
BrowserCheckProgress browser_progress_snapshot();
// "stage", "stage_key"?, "session"?, "last_line"?, "running", "args"? in
// this order.
std::string browser_progress_json(const BrowserCheckProgress& progress);
// Back to the record of a fresh process (tests).
void reset_browser_progress();

// Whole milliseconds since `started` on the monotonic clock.
std::uint64_t ms_since(std::chrono::steady_clock::time_point started);

// Skipped "verify_browser_installing": a download still moving.
models::CheckResult install_still_running_result(std::chrono::steady_clock::time_point started);
// Clears the stage, then "verify_browser_install_stalled" for `what`
// ("Google Chrome" or "Node.js").
models::CheckResult install_stalled_result(std::chrono::steady_clock::time_point started, std::string_view what);

// The person's language from the request body: a 2-12 character tag of
// ASCII letters, digits and "-", starting with a letter; none for English.
std::optional<std::string> read_browser_check_language(std::string_view body);

// The page the agent confirms its repair on, and the text it shows.
struct BrowserCheckPage {
  std::string address;
  std::string text;
};
BrowserCheckPage browser_check_page();

// A Chromium-family browser on this machine: one of the browser programs
// found by `lookup`, else one of the usual install places that `exists`.
inline constexpr std::string_view kBrowserInstallPlaces[] = {
    "/usr/bin/chromium",         "/usr/bin/chromium-browser", "/usr/bin/google-chrome", "/usr/bin/google-chrome-stable",
    "/opt/google/chrome/chrome", "/snap/bin/chromium"};
std::optional<std::string> find_chrome(const std::function<std::optional<std::string>(std::string_view)>& lookup,
                                       const std::function<bool(const std::filesystem::path&)>& exists);
bool chrome_is_installed();
// Opens the address in that browser, not waited for; failures are ignored.
void open_in_chrome(std::string_view address);

}  // namespace qm::daemon
