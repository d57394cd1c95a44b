#include "core-lib/services/config/config_service.h"

#include <fmt/core.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "core-lib/services/config/config_update.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/models/agent_launch.h"
#include "core/models/config_codec.h"
#include "core/models/model_defaults.h"
#include "core/models/record_forms.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/folders.h"

namespace qm::config {
namespace {

namespace fs = std::filesystem;
using models::AppConfig;
using models::ClaudeBackend;

constexpr std::string_view kConfigServiceLog = "quillmoor::services::config_service";

using FileTime = std::chrono::system_clock::time_point;

constexpr unsigned kConfigFileMode = 0600;

// QM_CONFIG_DIR when it is set, not empty, and valid UTF-8.
std::optional<std::string> config_dir_text() {
  auto dir = base::config_dir_from_env();
  if (!dir || !base::is_valid_utf8(*dir)) return std::nullopt;
  return dir;
}

// None when the file's time cannot be read (a missing file included).
std::optional<FileTime> file_time(const fs::path& path) {
  auto time = platform::modified_time(path);
  if (!time) return std::nullopt;
  return *time;
}

// ---- the cache ----

struct Cache {
  std::shared_mutex lock;
  // The configuration last read or saved, with the file it came from and that
  // file's modification time. A look at another file (QM_CONFIG_DIR changed)
  // never takes it.
  struct Slot {
    AppConfig config;
    FileTime time;
    fs::path path;
    // Read from (or saved to) a file that was there, not the defaults of
    // a missing one.
    bool from_file = false;
  };
  std::optional<Slot> slot;
  // Counts every store and invalidation, so a looker that keeps its own
  // copy knows when this process changed the configuration.
  std::atomic<std::uint64_t> generation{0};
};

Cache& cache() {
  static Cache c;
  return c;
}

void store_in_cache(const AppConfig& config, std::optional<FileTime> time, const fs::path& path) {
  Cache& c = cache();
  std::unique_lock lock(c.lock);
  c.slot.emplace(Cache::Slot{config, time.value_or(FileTime{}), path, time.has_value()});
  c.generation.fetch_add(1);
}

// Saves of this process, one at a time. Held over the cache refresh too, so a
// refresh always caches the record whose bytes the file holds.
std::mutex& save_lock() {
  static std::mutex m;
  return m;
}

// How deep this thread is inside a turn at the settings folder: an update
// that saves takes the turn once, its save inside does not take it again
// (a second flock of the folder by the same thread would wait on itself).
thread_local int turn_depth = 0;

}  // namespace

Result<SettingsTurn> SettingsTurn::take(const fs::path& folder) {
  if (turn_depth > 0) return SettingsTurn(std::nullopt, std::unique_lock<std::mutex>());
  std::unique_lock<std::mutex> threads(save_lock());
  auto processes = platform::FolderLock::acquire(folder);
  if (!processes) return fail(std::move(processes.error()));
  return SettingsTurn(std::move(*processes), std::move(threads));
}

SettingsTurn::SettingsTurn(SettingsTurn&& other) noexcept
    : threads_(std::move(other.threads_)), folder_(std::move(other.folder_)), counted_(other.counted_) {
  other.counted_ = false;
}

SettingsTurn::SettingsTurn(std::optional<platform::FolderLock> folder, std::unique_lock<std::mutex> threads)
    : threads_(std::move(threads)), folder_(std::move(folder)), counted_(true) {
  ++turn_depth;
}

SettingsTurn::~SettingsTurn() {
  if (counted_) --turn_depth;
}

namespace {

// ---- legacy repairs ----

// True when anything changed; `say` false: without a line in the log.
bool apply_legacy_repairs(AppConfig& config, bool say = true) {
  bool changed = false;
  if (config.use_local_claude && config.claude_backend == ClaudeBackend::anthropic) {
    const ClaudeBackend backend = models::is_cloud_backend_model(true, config.claude_ollama_model);
    if (say)
      log::info(kConfigServiceLog, "Migrating legacy use_local_claude=true (model={}) \u2192 claude_backend={}",
                config.claude_ollama_model, models::diagnostic_text(backend));
    config.claude_backend = backend;
    config.use_local_claude = false;
    changed = true;
  }
  if (config.vlm_model == "openbmb/minicpm-o4.5" || config.vlm_model == "openbmb/minicpm-o4.5:latest") {
    if (say)
      log::info(kConfigServiceLog, "Rolling back vlm_model {} \u2192 {}", config.vlm_model,
                models::default_vlm_model());
    config.vlm_model = models::default_vlm_model();
    changed = true;
  }
  if (config.claude_backend == ClaudeBackend::ollama_local && !base::trim(config.claude_ollama_model).empty() &&
      models::is_ollama_cloud_model(config.claude_ollama_model)) {
    if (say)
      log::error(kConfigServiceLog,
                 "claude_backend=ollama_local paired with {}, which runs on Ollama's cloud, and no local model in the "
                 "matrix is viable on this hardware ({} GB, {}) \u2014 clearing it rather than running a cloud model "
                 "under the local choice. The engine check will say so.",
                 config.claude_ollama_model, base::total_ram_gb(),
                 models::diagnostic_text(models::host_machine_arch()));
    config.claude_ollama_model.clear();
    changed = true;
  }
  return changed;
}

// ---- reading the file ----

// The person's file, damaged or not theirs to read, is never replaced here:
// they are told where it is and what is wrong with it.
Error unusable(const fs::path& path, Error why) {
  log::warn_again("config.unusable", kConfigServiceLog, unusable_settings_text(path, why));
  return why;
}

Result<AppConfig> parse_config_file(const fs::path& path, bool& clear_secrets) {
  auto bytes = base::read_bounded(path, base::FileKind::configuration);
  if (!bytes) return fail(bytes.error().context("Failed to read config file"));
  if (!base::is_valid_utf8(*bytes)) {
    return fail(Error(std::string(base::kInvalidUtf8Stream)).context("Failed to read config file"));
  }
  auto config = models::app_config_from_json_text(*bytes, &clear_secrets);
  if (!config) return fail(config.error().context("Failed to parse config file"));
  return std::move(*config);
}

// `clear_secrets` tells whether the file held a credential in the clear.
Result<AppConfig> read_config_file(const fs::path& path, bool& clear_secrets) {
  auto config = parse_config_file(path, clear_secrets);
  if (!config) return fail(unusable(path, std::move(config.error())));
  return config;
}

// Whether the file is there: false only when it certainly is not (it, or a
// folder above it, is missing). A file that cannot be looked at (its folder
// not searchable, a failing disk) is an error, never a missing file: its
// settings must not be taken for a fresh install's defaults.
Result<bool> config_file_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) return false;
  if (!ec) return true;
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
  return fail(unusable(path, Error::from_errno(ec.value()).context("Failed to read config file")));
}

// The defaults of a configuration that has no file yet. Under a vault's
// settings folder the vault root is known from the folder itself.
AppConfig defaults_for_missing_file(const fs::path& path) {
  AppConfig config = models::default_app_config();
  const fs::path folder = path.parent_path();
  if (base::config_dir_from_env() && base::is_settings_folder_name(folder) && folder.has_parent_path()) {
    const fs::path vault = folder.parent_path();
    log::info(kConfigServiceLog, "Config file not found; deriving vault root from QM_CONFIG_DIR: {}", vault.string());
    config.quillmoor_path = base::lossy_utf8(vault.string());
  } else {
    log::info(kConfigServiceLog, "Config file not found, using defaults");
  }
  return config;
}

// A file written before it was kept private, or by another program: only
// this user may read it.
void narrow_file_mode(const fs::path& path) {
  if (auto narrowed = platform::make_file_private(path); !narrowed)
    log::warn(kConfigServiceLog, "Could not make {} private: {}", path.string(), narrowed.error().display());
}

// The caller holds the settings folder's turn.
Result<void> save_locked(const fs::path& file, const AppConfig& config) {
  auto text = models::app_config_to_json_text(config);
  if (!text) return fail(text.error().context("Failed to serialize config"));
  // Only this user may read the credentials and the person's settings.
  base::AtomicWriteOptions private_file;
  private_file.mode = kConfigFileMode;
  private_file.follow_link = true;  // the person may keep the settings file elsewhere, linked
  if (auto written = base::write_file_atomically(file, *text, private_file); !written) {
    return fail(written.error().context("Failed to write config file"));
  }
  log::info(kConfigServiceLog, "Config saved to {}", file.string());
  return {};
}

}  // namespace

std::string unusable_settings_text(const fs::path& file, const Error& why) {
  return fmt::format(
      "The settings file {} cannot be used ({}). It is left as it is: correct it (its text in a "
      "text editor, or who may read it and its folder), or put back a copy of it.",
      file.string(), why.display());
}

namespace {

// QM_CONFIG_DIR's folder, or the renamed settings folder it named before
// when only that one is there.
fs::path named_config_dir(const std::string& dir_text, bool say) {
  fs::path dir(dir_text);
  std::error_code ec;
  if (!fs::exists(fs::status(dir, ec)) && dir.has_parent_path() && dir.has_filename() &&
      base::is_settings_folder_name(dir)) {
    const fs::path renamed = dir.parent_path() / ".tallyfern";
    if (fs::is_directory(renamed, ec)) {
      if (say)
        log::info(kConfigServiceLog,
                  "QM_CONFIG_DIR names {}, which is gone; following the vault config directory rename to {}",
                  dir.string(), renamed.string());
      return renamed;
    }
  }
  return dir;
}

// The settings file of the person's roaming folder before an older
// profile's is looked for.
std::optional<fs::path> roaming_config_file() {
  auto roaming = platform::config_folder();
  if (!roaming) return std::nullopt;
  return *roaming / "Tallyfern" / "config.json";
}

std::optional<fs::path> legacy_profile_config_file() {
  const char* profile = std::getenv("USERPROFILE");
  if (profile == nullptr || profile[0] == '\0') return std::nullopt;
  fs::path legacy = fs::path(profile) / "Tallyfern" / ".tallyfern" / "config.json";
  std::error_code ec;
  if (!fs::is_regular_file(legacy, ec)) return std::nullopt;
  return legacy;
}

}  // namespace

std::optional<fs::path> present_config_file() {
  std::error_code ec;
  if (auto dir_text = config_dir_text()) {
    fs::path file = named_config_dir(*dir_text, false) / "config.json";
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
  }
  if (auto file = roaming_config_file(); file && fs::is_regular_file(*file, ec)) return file;
  return legacy_profile_config_file();
}

Result<fs::path> config_file_path() {
  if (auto dir_text = config_dir_text()) {
    const fs::path dir = named_config_dir(*dir_text, true);
    // A daemon's vault that went away under it is not begun again here:
    // make_private_folders never makes a folder the process keeps unmade.
    if (auto made = platform::make_private_folders(dir); !made) {
      return fail(made.error().context("Failed to create QM_CONFIG_DIR config directory"));
    }
    return dir / "config.json";
  }

  const auto roaming = roaming_config_file();
  if (!roaming) return fail("Could not determine config directory");
  const fs::path& file = *roaming;
  const fs::path folder = file.parent_path();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    if (auto legacy = legacy_profile_config_file()) return *legacy;
  if (auto made = platform::make_private_folders(folder); !made) {
    return fail(made.error().context("Failed to create config directory"));
  }
  return file;
}

std::optional<fs::path> configuration_folder() {
  auto file = config_file_path();
  if (!file || !file->has_parent_path()) return std::nullopt;
  return file->parent_path();
}

namespace {

Result<SettingsTurn> take_turn(const fs::path& file, std::string_view what) {
  auto turn = SettingsTurn::take(file.parent_path());
  if (!turn) return fail(turn.error().context(std::string(what)));
  return turn;
}

// The record the file holds now (the defaults when there is none), read past
// the cache: a file time does not tell two saves of one clock tick apart.
// `repaired` tells whether legacy values or credentials in the clear want
// the file written back.
Result<AppConfig> read_current(const fs::path& path, bool& repaired) {
  repaired = false;
  auto exists = config_file_exists(path);
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) {
    // The file this process read is gone under it (the settings folder
    // deleted, or restored from before it was made): the change goes on
    // the settings this process still runs by, which the save puts back.
    // The defaults would leave the running daemon without its vault and
    // identities at the first change of a setting.
    Cache& c = cache();
    std::shared_lock lock(c.lock);
    if (c.slot && c.slot->from_file && c.slot->path == path) {
      log::warn(kConfigServiceLog, "{} is gone; the settings last read from it are saved there again", path.string());
      return models::clone_app_config(c.slot->config);
    }
    return defaults_for_missing_file(path);
  }
  narrow_file_mode(path);
  bool clear_secrets = false;
  auto read = read_config_file(path, clear_secrets);
  if (!read) return fail(read.error());
  repaired = apply_legacy_repairs(*read) || clear_secrets;
  log::debug(kConfigServiceLog, "Loaded config from {}", path.string());
  return read;
}

// One load, change and save under the settings folder's turn. `change` false
// and nothing repaired: nothing is written. The cache gets what the file holds.
Result<AppConfig> update_under_turn(const std::function<bool(AppConfig&)>& change) {
  auto path = config_file_path();
  if (!path) return fail(path.error());
  auto turn = take_turn(*path, "Failed to write config file");
  if (!turn) return fail(turn.error());
  bool repaired = false;
  auto config = read_current(*path, repaired);
  if (!config) return config;
  const bool changed = change(*config);
  if (!changed && !repaired) {
    store_in_cache(*config, file_time(*path), *path);
    return config;
  }
  if (auto saved = save_locked(*path, *config); !saved) {
    if (changed) return fail(std::move(saved.error()));
    // Only repairs were due: the caller still gets the repaired record.
    log::warn(kConfigServiceLog, "Failed to persist config migration: {}", saved.error().display());
    return config;
  }
  store_in_cache(*config, file_time(*path), *path);
  return config;
}

}  // namespace

Result<AppConfig> load_config() {
  auto path = config_file_path();
  if (!path) return fail(path.error());
  const std::optional<FileTime> time = file_time(*path);
  {
    Cache& c = cache();
    std::shared_lock lock(c.lock);
    if (c.slot && c.slot->path == *path && (!time || *time == c.slot->time)) {
      return models::clone_app_config(c.slot->config);
    }
  }

  path = config_file_path();
  if (!path) return fail(path.error());
  auto exists = config_file_exists(*path);
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) {
    AppConfig config = defaults_for_missing_file(*path);
    store_in_cache(config, time, *path);
    return config;
  }
  narrow_file_mode(*path);
  bool clear_secrets = false;
  auto config = read_config_file(*path, clear_secrets);
  if (!config) return fail(config.error());
  AppConfig trial = models::clone_app_config(*config);
  const bool repaired = apply_legacy_repairs(trial, false) || clear_secrets;
  // A credential found in the clear is sealed by writing the file back at
  // once, not at some later save: until then other readers of the file see it.
  // The write back is an update of its own, so that a change another program
  // saved meanwhile is repaired too rather than overwritten.
  if (repaired) return update_under_turn([](AppConfig&) { return false; });
  log::debug(kConfigServiceLog, "Loaded config from {}", path->string());
  store_in_cache(*config, time, *path);
  return config;
}

Result<void> save_config(const AppConfig& config) {
  auto path = config_file_path();
  if (!path) return fail(path.error());
  auto turn = take_turn(*path, "Failed to write config file");
  if (!turn) return fail(turn.error());
  return save_locked(*path, config);
}

Result<void> save_config_and_refresh_cache(const AppConfig& config) {
  auto path = config_file_path();
  if (!path) return fail(path.error());
  auto turn = take_turn(*path, "Failed to write config file");
  if (!turn) return fail(turn.error());
  if (auto saved = save_locked(*path, config); !saved) return saved;
  store_in_cache(config, file_time(*path), *path);
  return {};
}

Result<AppConfig> update_config(const std::function<bool(AppConfig&)>& change) { return update_under_turn(change); }

void invalidate_config_cache() {
  Cache& c = cache();
  std::unique_lock lock(c.lock);
  c.slot.reset();
  c.generation.fetch_add(1);
}

std::shared_ptr<const ConfigLook> shared_config_at_most_every(std::chrono::steady_clock::duration recheck) {
  struct Last {
    std::mutex lock;
    std::chrono::steady_clock::time_point at;
    std::uint64_t generation = 0;
    std::optional<std::string> dir;
    std::shared_ptr<const ConfigLook> look;
  };
  static Last last;
  const auto now = std::chrono::steady_clock::now();
  const char* env = std::getenv("QM_CONFIG_DIR");
  const std::optional<std::string> dir = env ? std::optional<std::string>(env) : std::nullopt;
  {
    std::lock_guard lock(last.lock);
    if (last.look && now - last.at < recheck && last.generation == cache().generation.load() && last.dir == dir)
      return last.look;
  }
  auto look = std::make_shared<ConfigLook>(ConfigLook{load_config(), std::nullopt});
  if (auto path = config_file_path()) look->file = std::move(*path);
  // Taken after the look, which may itself have stored what it read.
  const std::uint64_t generation = cache().generation.load();
  std::lock_guard lock(last.lock);
  last.at = now;
  last.generation = generation;
  last.dir = dir;
  last.look = std::move(look);
  return last.look;
}

ConfigLook load_config_at_most_every(std::chrono::steady_clock::duration recheck) {
  const std::shared_ptr<const ConfigLook> look = shared_config_at_most_every(recheck);
  return ConfigLook{look->config ? Result<AppConfig>(models::clone_app_config(*look->config))
                                 : Result<AppConfig>(fail(look->config.error())),
                    look->file};
}

}  // namespace qm::config
