// One vault per window, one process per window: the primary copy on the
// default vault and a copy started with "--vault <folder>" for each other
// vault. The copies find one another through a record file each in the
// window-state folder (<cache>/windows/<key>.json), named by the vault's
// window key, and reach one another's windows through each copy's window
// channel (single_copy.h): "raise" brings a window forward, "quit" closes
// the copy.
//
//   auto opened = open_vault_window("/home/ada/Other vault");
//   vault_window_key("/home/ada/./Vault/");   // "_home_ada_Vault"
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/error.h"

namespace qm::desktop {

// The record of one open window. `hwnd` is kept for the record's shape: a
// copy reaches another's window through its window channel, so it is 0.
struct WindowRecord {
  std::string vault;
  std::uint32_t pid = 0;
  std::int64_t hwnd = 0;
  bool primary = false;
  std::optional<std::string> build;
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

// <cache>/windows; none without a local data folder.
std::optional<std::filesystem::path> windows_cache_dir();
std::optional<std::filesystem::path> restore_list_path();

// The record's text: {"vault","pid","hwnd","primary","build"} in that order.
std::string window_record_text(const WindowRecord& record);
// The object form (unknown keys skipped, a key twice refused) or the array
// form; none when the file cannot be read or does not parse.
std::optional<WindowRecord> read_window_record(const std::filesystem::path& path);

// The process runs and is a copy of this program.
bool window_is_alive(const WindowRecord& record);
// The live records, sorted by their lower-cased vault path (stable); the
// records of windows that are gone, or that do not parse, are deleted.
std::vector<WindowRecord> list_vault_windows();
std::vector<WindowRecord> non_primary_windows();

// Asks the copy to bring its window forward, or to close (and quit).
void bring_window_forward(const WindowRecord& record);
void post_window_close(const WindowRecord& record);

// The vault path normalised (separators, "." and ".." resolved lexically)
// with every character but ASCII letters and digits as "_". The letter case
// is kept: two vaults may differ only in case on this system.
std::string vault_window_key(std::string_view path);

// Brings the vault's window forward, replaces a window of an older build
// (waiting up to ten seconds for it to close), or starts a copy for it.
qm::Result<void> open_vault_window(const std::string& path);

// This copy's record: written at start, removed at quit when it is still
// ours.
void write_own_window_record(bool primary);
// Where this copy's record is kept; none without a local data folder.
std::optional<std::filesystem::path> own_window_record_path();
void remove_own_window_record();

// The paths, one per line (no final line feed), of the other copies; none
// written when the window-state folder is unknown.
void write_restore_list(const std::vector<WindowRecord>& others);
// After `delay`, reads and deletes the restore list, and opens each vault
// named there that is still one of ours in its own window; the others are
// logged. Runs on the calling thread.
void reopen_restored_windows(std::chrono::milliseconds delay = std::chrono::milliseconds(0));

}  // namespace qm::desktop
