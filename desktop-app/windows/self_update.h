// Self-update: the application binds the update library (libfennick_update.so,
// loaded by its full path from beside the executable, never linked) once at
// start-up in the primary copy, refuses to turn updates on whenever that
// would be unsafe or pointless (one "updates are OFF" line says why), hands
// the library its settings, starts its schedule once first run is over,
// lets the person ask for a check from the tray, answers the library's
// request to quit so an installed update takes effect, and removes the
// files an earlier update left beside the executable.
//
// Settings: "updates.conf" in the application's local folder, lines of
// "key=value": `feed` (the appcast's address, https or loopback http;
// updates stay off without it), `public_key` (Base64 of the 32-byte Ed25519
// key that update files are signed with; the product's key when absent),
// `check_for_updates` (the person's stored choice of automatic checks, "1"
// or "0"; the library reads it too), `time_limit_secs` (of each exchange).
//
//   remove_update_leftovers(exe_dir);                 // start-up, primary copy
//   bind_update_library({.exe_dir = exe_dir, .local_dir = app_local_dir(),
//                        .quit = post_quit, .set_update_item = set_item});
//   start_update_checks();                            // once first run is over
//   check_for_updates_with_ui(list_windows);          // the tray's item
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::desktop::update {

inline constexpr std::string_view kLibraryName = "libfennick_update.so";
inline constexpr std::string_view kAppVersion = "0.1.4";
inline constexpr std::string_view kBuildStamp = "2026.11.21.1230";
inline constexpr std::string_view kCompanyName = "Corvel Works AB";
inline constexpr std::string_view kAppName = "Tallyfern";
inline constexpr std::string_view kProductPublicKey = "Hq8ZrWm2VxT5kNp7Lc3Ya9Jd6Fs1Gb4Xe0Ru2Mi8Ow7=";
inline constexpr int kCheckIntervalSecs = 86400;
inline constexpr std::uint64_t kSignedCeiling = 2147483647;
inline constexpr std::string_view kSettingsFileName = "updates.conf";
inline constexpr std::string_view kCheckForUpdatesText = "Check for updates…";

// ---- Settings ----

struct UpdateSettings {
  std::optional<std::string> feed;
  std::optional<std::string> public_key;
  // The stored choice of automatic checks: none when nothing is stored;
  // `stored_error` when the file or the value cannot be read.
  std::optional<std::string> check_for_updates;
  std::optional<std::string> stored_error;
};
UpdateSettings read_update_settings(const std::filesystem::path& file);

// ---- Install id ----

// Five groups of upper-case hexadecimal digits of 8-4-4-4-12, joined by "-".
bool is_install_id(std::string_view text);
// A random identifier of version 4 and variant 1 from the system's random
// source.
std::string new_install_id();
// The identifier kept in "<local folder>/install-id": read when it is one,
// else made and written; none when no folder is known or it cannot be
// written.
std::optional<std::string> install_id(const std::optional<std::filesystem::path>& local_dir);
// The feed address with "?installID=" (or "&installID=") and the id.
std::string feed_with_install_id(std::string_view feed, const std::optional<std::string>& id);

// ---- Leftovers ----

// After ASCII lower-casing: something, then the last ".old-", then one or
// more digits and nothing else.
bool is_update_leftover(std::string_view name);
// Deletes the leftovers in the executable's folder, logging each under
// "update".
void remove_update_leftovers(const std::optional<std::filesystem::path>& exe_dir);

// The largest run of digits of the build stamp (runs beyond 64 bits skipped).
std::uint64_t largest_digit_run(std::string_view stamp);

// ---- The binding ----

struct BindOptions {
  // The folder of the running executable (none when it cannot be had).
  std::optional<std::filesystem::path> exe_dir{};
  // The application's local folder: the settings file and the install id.
  std::optional<std::filesystem::path> local_dir{};
  std::string build_stamp = std::string(kBuildStamp);
  // Runs the application's quit procedure on its main thread (the library
  // asks from a thread of its own).
  std::function<void()> quit{};
  // The tray's update item: bound ("Check for updates…", can be chosen) or
  // not (the cannot-update item).
  std::function<void(bool bound)> set_update_item{};
};

// Binds the library once per process; every failure is one log line under
// "updates" and leaves the binding absent. The tray's item is set either way.
void bind_update_library(const BindOptions& options);
bool update_library_bound();

// Hands the library the interface language and starts its schedule, once
// per process (a second caller waits for the first, then returns). The
// language is the `locale` of the vault's settings, when one reads.
void start_update_checks(std::optional<std::string> locale = std::nullopt);

// The tray's "update" item: the checks start, the library checks now, and a
// thread brings the library's dialog to the front when one opens.
struct WindowList {
  std::function<std::vector<std::uint64_t>()> list;  // visible top-level windows of this process
  std::function<bool(std::uint64_t)> raise;          // show and bring to the front; true when in front
  std::chrono::milliseconds poll{100};
  int rounds = 60;
};
void check_for_updates_with_ui(WindowList windows);

// What the quit procedure calls: the library's cleanup, when bound.
void update_cleanup();

// The library's callbacks.
int update_can_shutdown();
void update_shutdown_requested();

// Tests only: forget the binding so another one can be made.
void forget_update_binding_for_tests();

}  // namespace qm::desktop::update
