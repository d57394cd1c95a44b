#include "desktop-app/windows/vault_windows.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "codec/codec.h"
#include "base/atomic_write.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/windows/startup_setup.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/windows/single_copy.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/error.h"

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::WindowRecord> = record<desktop::WindowRecord>(
    "Entry", field(&desktop::WindowRecord::vault, "vault"), field(&desktop::WindowRecord::pid, "pid"),
    field(&desktop::WindowRecord::hwnd, "hwnd"), field(&desktop::WindowRecord::primary, "primary"),
    field(&desktop::WindowRecord::build, "build").defaulted());
}  // namespace qm::codec

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

// The record file of the vault's window.
std::optional<fs::path> record_path_of(std::string_view vault) {
  auto folder = windows_cache_dir();
  if (!folder) return std::nullopt;
  return *folder / (vault_window_key(vault) + ".json");
}

std::string own_vault_text() { return vault_root_dir().string(); }

// The length of the UTF-8 character at the start of `text`; 1 for a byte
// that starts none (it stands for one replacement character).
std::size_t utf8_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<fs::path> windows_cache_dir() {
  const fs::path cache = base::app_cache_dir();
  if (cache.empty() || !cache.is_absolute()) return std::nullopt;
  return cache / "windows";
}

std::optional<fs::path> restore_list_path() {
  auto folder = windows_cache_dir();
  if (!folder) return std::nullopt;
  return *folder / "restore.list";
}

std::string window_record_text(const WindowRecord& record) { return codec::to_json_text(record); }

std::optional<WindowRecord> read_window_record(const fs::path& path) {
  auto text = platform::read_file(path);
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<WindowRecord>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

bool window_is_alive(const WindowRecord& record) {
  if (record.pid == 0) return false;
  if (static_cast<pid_t>(record.pid) == ::getpid()) return true;
  if (::kill(static_cast<pid_t>(record.pid), 0) != 0 && errno != EPERM) return false;
  // The id may have been given to another program since.
  const auto ours = platform::current_executable();
  std::error_code ec;
  const fs::path theirs = fs::read_symlink("/proc/" + std::to_string(record.pid) + "/exe", ec);
  if (!ours || ec) return false;
  std::string name = theirs.filename().string();
  if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
  return current_exe_name(name) == ours->filename().string();
}

std::vector<WindowRecord> list_vault_windows() {
  std::vector<WindowRecord> kept;
  auto folder = windows_cache_dir();
  if (!folder) return kept;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(*folder, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::ranges::sort(files);
  for (const fs::path& file : files) {
    auto record = read_window_record(file);
    if (record && window_is_alive(*record)) {
      kept.push_back(std::move(*record));
    } else {
      fs::remove(file, ec);
    }
  }
  std::ranges::stable_sort(kept, {}, [](const WindowRecord& r) { return base::unicode_lower(r.vault); });
  return kept;
}

std::vector<WindowRecord> non_primary_windows() {
  std::vector<WindowRecord> out = list_vault_windows();
  std::erase_if(out, [](const WindowRecord& r) { return r.primary; });
  return out;
}

void bring_window_forward(const WindowRecord& record) {
  (void)send_request(window_channel_name(::getuid(), record.pid), "raise");
}

void post_window_close(const WindowRecord& record) {
  (void)send_request(window_channel_name(::getuid(), record.pid), "quit");
}

std::string vault_window_key(std::string_view path) {
  const std::string trimmed(base::trim(path));
  if (trimmed.empty()) return "";
  std::string_view rest = trimmed;
  std::string prefix;
  if (rest.size() >= 2 && rest[1] == ':') {
    prefix = {static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))), ':', '\\'};
    rest.remove_prefix(2);
  } else if (rest.starts_with("\\\\") || rest.starts_with("//")) {
    prefix = "\\\\";
    rest.remove_prefix(2);
  } else if (rest.starts_with('/') || rest.starts_with('\\')) {
    prefix = "\\";
  }
  std::vector<std::string_view> kept;
  while (true) {
    const auto cut = rest.find_first_of("/\\");
    const std::string_view piece = rest.substr(0, cut);
    if (piece.empty() || piece == ".") {
      // skipped
    } else if (piece == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (prefix.empty()) {
        kept.push_back(piece);
      }
    } else {
      kept.push_back(piece);
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  std::string normal = prefix;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) normal += '\\';
    normal += kept[i];
  }
  if (normal.empty()) normal = ".";
  std::string key;
  for (std::size_t i = 0; i < normal.size();) {
    const std::size_t n = utf8_length(std::string_view(normal).substr(i));
    key += (n == 1 && is_ascii_alnum(normal[i])) ? normal[i] : '_';
    i += n;
  }
  return key;
}

qm::Result<void> open_vault_window(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return qm::fail(path + " is not there");
  if (!is_vault_dir(path)) return qm::fail(path + " is not one of this app's folders");
  const std::string key = vault_window_key(path);
  if (key == vault_window_key(home_product_dir().string())) {
    return qm::fail(std::string("that is the primary vault, which has its own window"));
  }
  const auto windows = list_vault_windows();
  const auto found =
      std::ranges::find_if(windows, [&](const WindowRecord& r) { return vault_window_key(r.vault) == key; });
  if (found != windows.end()) {
    if (!decisions::is_older_build(found->build)) {
      bring_window_forward(*found);
      append_app_log("windows", path + " already has a window; brought it forward");
      return {};
    }
    append_app_log("windows",
                   fmt::format("{} has a window from an older build ({}); closing it so this build ({}) opens its own",
                               path, found->build.value_or(""), decisions::kDesktopBuildStamp));
    post_window_close(*found);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window_is_alive(*found) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window_is_alive(*found)) {
      bring_window_forward(*found);
      return qm::fail("an older copy of the app still has " + path +
                      " open and did not close; close that window, then try again");
    }
  }
  const auto exe = platform::current_executable();
  if (!exe) return qm::fail(std::string("could not find this app: No such file or directory (os error 2)"));
  platform::SpawnOptions options;
  options.program = *exe;
  options.args = {"--vault", path};
  options.outlives_parent = true;
  auto child = platform::Child::spawn(options);
  if (!child) return qm::fail("could not open a window for " + path + ": " + child.error().display());
  child->detach();
  append_app_log("windows", "opened a window for " + path);
  return {};
}

void write_own_window_record(bool primary) {
  const std::string vault = own_vault_text();
  auto path = record_path_of(vault);
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  const WindowRecord record{vault, static_cast<std::uint32_t>(::getpid()), 0, primary,
                            std::string(decisions::kDesktopBuildStamp)};
  (void)base::write_file_atomically(*path, window_record_text(record));
}

std::optional<fs::path> own_window_record_path() { return record_path_of(own_vault_text()); }

void remove_own_window_record() {
  auto path = record_path_of(own_vault_text());
  if (!path) return;
  auto record = read_window_record(*path);
  if (!record || static_cast<pid_t>(record->pid) != ::getpid()) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

void write_restore_list(const std::vector<WindowRecord>& others) {
  auto path = restore_list_path();
  if (!path) return;
  std::string text;
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (i > 0) text += '\n';
    text += others[i].vault;
  }
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  (void)base::write_file_atomically(*path, text);
}

}  // namespace qm::desktop

namespace qm::desktop {

void reopen_restored_windows(std::chrono::milliseconds delay) {
  const auto path = restore_list_path();
  if (!path) return;
  reopen_vault_windows(
      *path, [](const fs::path& folder) { return open_vault_window(folder.string()); }, delay);
}

}  // namespace qm::desktop
