// Which vault a command of the terminal acts on when it is told none (no
// QM_CONFIG_DIR): the vault the desktop application has open, found through
// the application's own record, else the person's vault whose settings lie
// in the vault itself. Without either, the settings folder of the daemon on
// its own (~/.config/Tallyfern) stays the answer, as before.
//
//   if (auto open = open_vault_settings()) setenv("QM_CONFIG_DIR", open->folder.c_str(), 1);
//
// The application's record (running.json in the application's cache folder)
// names the primary copy's process, its build and the vault it has open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "core-lib/services/vault/vault_life.h"
#include "platform/error.h"

namespace qm::services {

// The desktop program's file name (an update leaves the old one running as
// "<name>.old-<digits>" for a moment).
inline constexpr std::string_view kDesktopProgramName = "fennick_windows";

struct RunningAppRecord {
  std::uint64_t pid = 0;
  std::string build;
  std::optional<std::string> vault;  // absent in records of older builds: the primary folder
};

// <app cache>/running.json; none without an absolute cache folder.
std::optional<std::filesystem::path> running_app_record_path();
Result<RunningAppRecord> read_running_app_record();
// Written whole or not at all; the folder is made when missing.
Result<void> write_running_app_record(const RunningAppRecord& record);

// True when `pid` is a process of this user running the desktop program.
bool is_desktop_app_process(std::uint64_t pid);

struct OpenVaultSettings {
  enum class Found { window, vault };
  std::filesystem::path folder;  // the settings folder to act on
  std::filesystem::path vault;
  Found found = Found::window;
};

// Asked only when QM_CONFIG_DIR is unset. First the running application's
// vault (its settings folder as the vault's settings are found, whether it
// exists yet or not: the application's daemon makes it); else, when the
// daemon's own settings file does not exist, the primary vault folder
// (~/Tallyfern) whose settings folder holds config.json; else none.
std::optional<OpenVaultSettings> open_vault_settings();

// The line that tells which vault a command took, for its log.
std::string open_vault_note(const OpenVaultSettings& open);

// The vault a command told none acts on, as every program knows it: the
// running window's; else the one the daemon's own settings name; else the
// one the window last opened (its record); else the primary folder when
// its own settings are there. `look` is what it is now; a vault a record or
// the settings name was the app's, so a missing one reads as gone (with
// where it went, when its id tells). None when nothing names a vault: a
// machine where no program ever made or opened one. Writes nothing.
struct KnownVault {
  enum class Source { window, settings, record, primary };
  std::filesystem::path root;
  Source source = Source::settings;
  VaultLook look;
  bool own_settings = false;  // <root>/<settings folder>/config.json is a file
};
std::optional<KnownVault> known_vault();

// The quillmoor_path the daemon's own settings file names (read as text,
// nothing written); none without the file or the key.
std::optional<std::filesystem::path> vault_named_by_daemon_settings();

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::RunningAppRecord> =
    record<services::RunningAppRecord>("RunningAppRecord", field(&services::RunningAppRecord::pid, "pid"),
                                       field(&services::RunningAppRecord::build, "build"),
                                       field(&services::RunningAppRecord::vault, "vault").omit_if_none());
}  // namespace qm::codec
