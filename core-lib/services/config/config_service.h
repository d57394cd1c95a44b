// Where config.json lives, loading it through one process-wide cache, the
// repairs of legacy values, and saving it.
//
// Every operation is blocking and works on the calling thread. Saves replace
// the file atomically and take the settings folder's lock (threads and
// processes take turns), so the daemon, the tool server and the desktop
// application never read a half-written file. A load, change and save is one
// update_config (config_update.h): a plain save of a record loaded earlier
// overwrites what another program saved in between.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::config {

// The path of config.json, creating its folder when needed:
//   1. $QM_CONFIG_DIR/config.json (a settings folder that was renamed to
//      .tallyfern is followed);
//   2. $XDG_CONFIG_HOME (default ~/.config)/Tallyfern/config.json when it exists;
//   3. $USERPROFILE/Tallyfern/.tallyfern/config.json when that variable is set
//      and the file exists (nothing is created then);
//   4. otherwise the place of step 2.
Result<std::filesystem::path> config_file_path();
// The file config_file_path names when a regular file is there, found
// without making any folder: none where the person has no settings yet.
std::optional<std::filesystem::path> present_config_file();
// The folder that holds config.json; none when its path cannot be had.
std::optional<std::filesystem::path> configuration_folder();

// A copy of the configuration that belongs to the caller. The file is read
// only when its modification time differs from the cached one; a missing file
// gives the defaults (with the vault root taken from QM_CONFIG_DIR when that
// names a vault's settings folder). Legacy values are repaired and the repaired
// record is written back.
Result<models::AppConfig> load_config();

// What the person reads when `file` exists but cannot be used (`why`: the
// load's error): where it is, why, and that it is left as it is for them to
// correct. A load that meets such a file logs it as a warning too, once per
// quiet period and at once for a new fault.
std::string unusable_settings_text(const std::filesystem::path& file, const Error& why);

// load_config and config_file_path for a caller that asks many times a
// second (the status reply): the file system is looked at no more than once
// per `recheck`, and in between the answer of the last look is given again.
// A save or cache invalidation of this process, and a changed QM_CONFIG_DIR,
// are seen at once.
struct ConfigLook {
  Result<models::AppConfig> config;
  std::optional<std::filesystem::path> file;  // none when its place is unknown
};
ConfigLook load_config_at_most_every(std::chrono::steady_clock::duration recheck);
// The same look without the copy, for a caller that asks many times a second
// and only reads: the record stays as it is for as long as the caller holds
// it, and the same pointer comes back until the next look.
std::shared_ptr<const ConfigLook> shared_config_at_most_every(std::chrono::steady_clock::duration recheck);

// Writes the record to config.json; leaves the cache alone.
Result<void> save_config(const models::AppConfig& config);

// save_config, then caches the record under the file's new time. This is how
// the rest of the system persists a changed configuration.
Result<void> save_config_and_refresh_cache(const models::AppConfig& config);

// Empties the cache, so the next load reads the file.
void invalidate_config_cache();

}  // namespace qm::config
