#include "core-lib/services/config/config_service.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/paths.h"
#include "core-lib/utils/text.h"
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
  auto dir = utils::config_dir_from_env();
  if (!dir || !utils::is_valid_utf8(*dir)) return std::nullopt;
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
  c.slot.emplace(Cache::Slot{config, time.value_or(FileTime{}), path});
  c.generation.fetch_add(1);
}

// Saves of this process, one at a time. Held over the cache refresh too, so a
// refresh always caches the record whose bytes the file holds.
std::mutex& save_lock() {
  static std::mutex m;
  return m;
}

// ---- legacy repairs ----

// True when anything changed.
bool apply_legacy_repairs(AppConfig& config) {
  bool changed = false;
  if (config.use_local_claude && config.claude_backend == ClaudeBackend::anthropic) {
    const ClaudeBackend backend = models::is_cloud_backend_model(true, config.claude_ollama_model);
    log::info(kConfigServiceLog, "Migrating legacy use_local_claude=true (model={}) \u2192 claude_backend={}",
              config.claude_ollama_model, models::diagnostic_text(backend));
    config.claude_backend = backend;
    config.use_local_claude = false;
    changed = true;
  }
  if (config.vlm_model == "openbmb/minicpm-o4.5" || config.vlm_model == "openbmb/minicpm-o4.5:latest") {
    log::info(kConfigServiceLog, "Rolling back vlm_model {} \u2192 {}", config.vlm_model, models::default_vlm_model());
    config.vlm_model = models::default_vlm_model();
    changed = true;
  }
  if (config.claude_backend == ClaudeBackend::ollama_local && !utils::trim(config.claude_ollama_model).empty() &&
      models::is_ollama_cloud_model(config.claude_ollama_model)) {
    log::error(kConfigServiceLog,
               "claude_backend=ollama_local paired with {}, which runs on Ollama's cloud, and no local model in the "
               "matrix is viable on this hardware ({} GB, {}) \u2014 clearing it rather than running a cloud model "
               "under the local choice. The engine check will say so.",
               config.claude_ollama_model, utils::total_ram_gb(), models::diagnostic_text(models::host_machine_arch()));
    config.claude_ollama_model.clear();
    changed = true;
  }
  return changed;
}

// ---- reading the file ----

// `clear_secrets` tells whether the file held a credential in the clear.
Result<AppConfig> read_config_file(const fs::path& path, bool& clear_secrets) {
  auto bytes = utils::read_bounded(path, utils::FileKind::configuration);
  if (!bytes) return fail(bytes.error().context("Failed to read config file"));
  if (!utils::is_valid_utf8(*bytes)) {
    return fail(Error(std::string(utils::kInvalidUtf8Stream)).context("Failed to read config file"));
  }
  auto config = models::app_config_from_json_text(*bytes, &clear_secrets);
  if (!config) return fail(config.error().context("Failed to parse config file"));
  return std::move(*config);
}

// The defaults of a configuration that has no file yet. Under a vault's
// settings folder the vault root is known from the folder itself.
AppConfig defaults_for_missing_file(const fs::path& path) {
  AppConfig config = models::default_app_config();
  const fs::path folder = path.parent_path();
  if (utils::config_dir_from_env() && utils::is_settings_folder_name(folder) &&
      folder.has_parent_path()) {
    const fs::path vault = folder.parent_path();
    log::info(kConfigServiceLog, "Config file not found; deriving vault root from QM_CONFIG_DIR: {}", vault.string());
    config.quillmoor_path = utils::lossy_utf8(vault.string());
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

Result<void> save_locked(const AppConfig& config) {
  auto path = config_file_path();
  if (!path) return fail(path.error());
  auto text = models::app_config_to_json_text(config);
  if (!text) return fail(text.error().context("Failed to serialize config"));
  // The daemon, the tool server and the desktop application all save this
  // file, through one temporary file beside it: take turns across processes.
  auto turn = platform::FolderLock::acquire(path->parent_path());
  if (!turn) return fail(turn.error().context("Failed to write config file"));
  // Only this user may read the credentials and the person's settings.
  utils::AtomicWriteOptions private_file;
  private_file.mode = kConfigFileMode;
  if (auto written = utils::write_file_atomically(*path, *text, private_file); !written) {
    return fail(written.error().context("Failed to write config file"));
  }
  log::info(kConfigServiceLog, "Config saved to {}", path->string());
  return {};
}

}  // namespace

Result<fs::path> config_file_path() {
  if (auto dir_text = config_dir_text()) {
    fs::path dir(*dir_text);
    std::error_code ec;
    if (!fs::exists(fs::status(dir, ec)) && dir.has_parent_path() && dir.has_filename() &&
        utils::is_settings_folder_name(dir)) {
      const fs::path renamed = dir.parent_path() / ".tallyfern";
      if (fs::is_directory(renamed, ec)) {
        log::info(kConfigServiceLog, "QM_CONFIG_DIR names {}, which is gone; following the vault config directory rename to {}",
                  dir.string(), renamed.string());
        dir = renamed;
      }
    }
    if (auto made = platform::make_private_folders(dir); !made) {
      return fail(made.error().context("Failed to create QM_CONFIG_DIR config directory"));
    }
    return dir / "config.json";
  }

  auto roaming = platform::config_folder();
  if (!roaming) return fail("Could not determine config directory");
  const fs::path folder = *roaming / "Tallyfern";
  const fs::path file = folder / "config.json";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    if (const char* profile = std::getenv("USERPROFILE"); profile != nullptr && profile[0] != '\0') {
      fs::path legacy = fs::path(profile) / "Tallyfern" / ".tallyfern" / "config.json";
      if (fs::is_regular_file(legacy, ec)) return legacy;
    }
  }
  if (auto made = platform::make_private_folders(folder); !made) {
    return fail(made.error().context("Failed to create config directory"));
  }
  return file;
}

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
  AppConfig config;
  std::error_code ec;
  if (!fs::exists(*path, ec)) {
    config = defaults_for_missing_file(*path);
  } else {
    narrow_file_mode(*path);
    bool clear_secrets = false;
    auto read = read_config_file(*path, clear_secrets);
    if (!read) return fail(read.error());
    config = std::move(*read);
    // A credential found in the clear is sealed by writing the file back at
    // once, not at some later save: until then other readers of the file see it.
    const bool repaired = apply_legacy_repairs(config);
    if (repaired || clear_secrets) {
      if (auto saved = save_config(config); !saved) {
        log::warn(kConfigServiceLog, "Failed to persist config migration: {}", saved.error().display());
      }
    }
    log::debug(kConfigServiceLog, "Loaded config from {}", path->string());
  }
  // The time read before any repair was written: the next load reads the
  // repaired file once more and finds nothing left to repair.
  store_in_cache(config, time, *path);
  return config;
}

Result<void> save_config(const AppConfig& config) {
  std::lock_guard lock(save_lock());
  return save_locked(config);
}

Result<void> save_config_and_refresh_cache(const AppConfig& config) {
  std::lock_guard lock(save_lock());
  if (auto saved = save_locked(config); !saved) return saved;
  auto path = config_file_path();
  if (!path) return fail(path.error());
  store_in_cache(config, file_time(*path), *path);
  return {};
}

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
