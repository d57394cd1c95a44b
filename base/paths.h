// Where the system keeps its own files outside any vault, the names of the
// application and the machine, and each vault's settings folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/edition.h"
#include "platform/error.h"

namespace qm::base {

inline constexpr std::string_view kDefaultAppDisplayName = "Tallyfern";
inline constexpr std::string_view kDefaultAppBundleId = "app.tallyfern.desktop";
// The daemon's command as agent skills and instructions call it.
inline constexpr std::string_view kDaemonProgramName = "tallyfernd";

// ---- Application folders ----

// The user's home folder; none when the system gives none.
std::optional<std::filesystem::path> home_dir();

// Process-wide texts, computed on first use and then fixed:
// QUILLMOOR_APP_NAME or "Tallyfern"; QUILLMOOR_BUNDLE_ID or the built-in
// identifier; the slugged host name without ".local", or "unknown-mac".
const std::string& app_display_name();
const std::string& app_bundle_id();
const std::string& machine_name();

// Log and cache folders of the two designed layouts: `windows` gives
// <home>/AppData/Local/<display name>/{Logs,Cache}; otherwise
// <home>/Library/{Logs,Caches}/<bundle id>.
std::filesystem::path logs_dir_for(const std::filesystem::path& home, std::string_view bundle_id,
                                   std::string_view display_name, bool windows);
std::filesystem::path cache_dir_for(const std::filesystem::path& home, std::string_view bundle_id,
                                    std::string_view display_name, bool windows);

// The layout in force on Linux: the local application data folder in place of
// <home>/AppData/Local, so <local data>/<display name>/{Logs,Cache}.
std::filesystem::path linux_logs_dir_for(const std::filesystem::path& local_data, std::string_view display_name);
std::filesystem::path linux_cache_dir_for(const std::filesystem::path& local_data, std::string_view display_name);

// The folders in force. Nothing is created; without a local data folder the
// log and cache folders are relative ("Tallyfern/Logs").
std::filesystem::path app_logs_dir();
std::filesystem::path app_cache_dir();
// <local data>/<bundle id>; without a local data folder, inside the user's
// private temporary folder.
std::filesystem::path app_temp_dir();

// The machine name of a host name: a trailing ".local" removed, then slugged.
std::string machine_name_from_host_name(std::string_view host);

// Lower-cased ASCII letters and digits; every run of anything else becomes one
// '-'; no '-' at either end; "unknown-mac" when nothing is left.
std::string slugify_host_name(std::string_view name);

// Total physical memory in whole GiB, rounded down (0 when unknown).
std::uint64_t total_ram_gb();

// The file as text: a leading byte-order mark dropped, bad UTF-8 replaced by
// U+FFFD. A read failure is returned unchanged.
Result<std::string> read_text_without_bom(const std::filesystem::path& path);

// True when a piece of `path`, split at every '/' and '\', equals `name`.
bool path_has_component(std::string_view path, std::string_view name);

// <folder>/claude when it is an existing folder.
std::optional<std::filesystem::path> claude_dir_in(const std::filesystem::path& folder);

// How the daemon's start-up line names the process it is tied to.
std::string app_process_handle_label(std::int64_t pid);

// ---- Vault settings folders ----

inline constexpr std::string_view kVaultSettingsFolder = ".tallyfern";

// The window's mark that the vault's first run handed over: in the settings
// folder, which no round can write. Until it is there, the first question
// decides what the first run does next.
std::filesystem::path first_run_done_marker(const std::filesystem::path& vault);

// Every settings folder name, the oldest first and the current one last.
inline constexpr std::array<std::string_view, 7> kVaultSettingsFolderNames = {
    ".quillmoor", ".tonewell", ".fennickai", ".hearthly", ".pennyrook", ".lurewell", ".tallyfern"};

// The vault's settings folder: .tallyfern, else the first legacy name that is
// a folder, else <vault>/.tallyfern (not created).
std::filesystem::path vault_config_dir(const std::filesystem::path& vault);

// The edition a vault's legacy settings folder stands for; none for a current
// vault (.tallyfern), a .quillmoor vault, or a vault without one.
std::optional<Edition> detect_vault_edition(const std::filesystem::path& vault);

// QM_CONFIG_DIR, the settings folder a process is pointed at: none when the
// variable is unset or empty; trailing separators and "." components
// dropped, so "a/.quillmoor/" and "a/.quillmoor/." name the same folder as
// "a/.quillmoor" (the root "/" stays "/").
std::optional<std::string> config_dir_from_env();

// True when the last component of `path` is one of the settings folder names.
bool is_settings_folder_name(const std::filesystem::path& path);

// Start-up move of .quillmoor to .tallyfern; a failure is logged and the
// daemon goes on with the legacy name.
void migrate_vault_config_dir(std::string_view vault);

// The move itself: the new folder when it was moved, none when nothing was to
// do or both names exist (logged), or the rename's error.
Result<std::optional<std::filesystem::path>> rename_vault_config_dir(const std::filesystem::path& vault);

}  // namespace qm::base
