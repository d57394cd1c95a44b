#include "base/paths.h"

#include <cstdlib>

#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/text.h"
#include "base/legacy_settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPathsLog = "quillmoor::base::paths";

// An override from the environment: set, valid UTF-8 and not empty.
std::string env_override(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0' || !is_valid_utf8(v)) return std::string(fallback);
  return std::string(v);
}

fs::path local_data_or_empty() { return platform::local_data_folder().value_or(fs::path()); }

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::optional<fs::path> home_dir() { return platform::home_folder(); }

const std::string& app_display_name() {
  static const std::string name = env_override("QUILLMOOR_APP_NAME", kDefaultAppDisplayName);
  return name;
}

const std::string& app_bundle_id() {
  static const std::string id = env_override("QUILLMOOR_BUNDLE_ID", kDefaultAppBundleId);
  return id;
}

const std::string& machine_name() {
  static const std::string name = [] {
    auto host = platform::host_name();
    return machine_name_from_host_name(host && is_valid_utf8(*host) ? *host : std::string());
  }();
  return name;
}

std::string machine_name_from_host_name(std::string_view host) {
  if (host.ends_with(".local")) host.remove_suffix(6);
  return slugify_host_name(host);
}

fs::path logs_dir_for(const fs::path& home, std::string_view bundle_id, std::string_view display_name, bool windows) {
  if (windows) return home / "AppData" / "Local" / display_name / "Logs";
  return home / "Library/Logs" / bundle_id;
}

fs::path cache_dir_for(const fs::path& home, std::string_view bundle_id, std::string_view display_name, bool windows) {
  if (windows) return home / "AppData" / "Local" / display_name / "Cache";
  return home / "Library/Caches" / bundle_id;
}

fs::path linux_logs_dir_for(const fs::path& local_data, std::string_view display_name) {
  return local_data / display_name / "Logs";
}

fs::path linux_cache_dir_for(const fs::path& local_data, std::string_view display_name) {
  return local_data / display_name / "Cache";
}

fs::path app_logs_dir() { return linux_logs_dir_for(local_data_or_empty(), app_display_name()); }

fs::path app_cache_dir() { return linux_cache_dir_for(local_data_or_empty(), app_display_name()); }

fs::path app_temp_dir() {
  if (auto local = platform::local_data_folder()) return *local / app_bundle_id();
  // A fixed name directly in /tmp could be taken over by another user; the
  // private per-user folder cannot.
  auto private_tmp = platform::user_temp_folder();
  if (!private_tmp) {
    log::warn_once("paths.temp_dir", kPathsLog, "no private temporary folder: {}", private_tmp.error().display());
    return platform::user_temp_folder_path() / app_bundle_id();
  }
  return *private_tmp / app_bundle_id();
}

std::string slugify_host_name(std::string_view name) {
  std::string out;
  bool in_run = false;
  // Bytes of non-ASCII characters are never letters or digits, so every such
  // character falls inside a run, as a whole.
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
      in_run = false;
    } else if (!in_run) {
      out.push_back('-');
      in_run = true;
    }
  }
  const size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "unknown-mac";
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

std::uint64_t total_ram_gb() { return platform::total_memory_bytes().value_or(0) >> 30; }

Result<std::string> read_text_without_bom(const fs::path& path) {
  auto bytes = read_bounded(path, FileKind::note);
  if (!bytes) return fail(std::move(bytes).error());
  std::string_view text = *bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return lossy_utf8(text);
}

bool path_has_component(std::string_view path, std::string_view name) {
  size_t start = 0;
  for (;;) {
    const size_t end = path.find_first_of("/\\", start);
    if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == name) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::optional<fs::path> claude_dir_in(const fs::path& folder) {
  fs::path dir = folder / "claude";
  if (is_folder(dir)) return dir;
  return std::nullopt;
}

std::string app_process_handle_label(std::int64_t /*pid*/) { return "the app's process handle"; }

fs::path first_run_done_marker(const fs::path& vault) { return vault / kVaultSettingsFolder / "first-run-done"; }

fs::path vault_config_dir(const fs::path& vault) {
  const fs::path current = vault / kVaultSettingsFolder;
  if (is_folder(current)) return current;
  for (std::string_view name : kVaultSettingsFolderNames) {
    if (name == kVaultSettingsFolder) continue;
    if (fs::path legacy = vault / name; is_folder(legacy)) return legacy;
  }
  return current;
}

std::optional<Edition> detect_vault_edition(const fs::path& vault) {
  if (is_folder(vault / kVaultSettingsFolder)) return std::nullopt;
  static constexpr std::pair<std::string_view, Edition> kEditions[] = {
      {".tonewell", Edition::Tonewell},   {".fennickai", Edition::FennickAi}, {".hearthly", Edition::Hearthly},
      {".pennyrook", Edition::Pennyrook}, {".lurewell", Edition::Lurewell},
  };
  for (auto [name, edition] : kEditions) {
    if (is_folder(vault / name)) return edition;
  }
  return std::nullopt;
}

std::optional<std::string> config_dir_from_env() {
  const char* value = std::getenv("QM_CONFIG_DIR");
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  std::string dir(value);
  // Trailing separators and "." components name the folder before them.
  for (;;) {
    if (dir.size() > 1 && dir.ends_with('/')) {
      dir.pop_back();
    } else if (dir.size() > 1 && dir.ends_with("/.")) {
      // "/." keeps its "/". (Resizing rather than assigning "/" also keeps
      // GCC 12 from a false -Wstringop-overflow on the assignment.)
      dir.resize(dir.size() == 2 ? 1 : dir.size() - 2);
    } else {
      break;
    }
  }
  return dir;
}

bool is_settings_folder_name(const fs::path& path) {
  // The last real component: a trailing separator or "." does not count as one.
  std::string last;
  for (const fs::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") last = part.native();
  }
  if (last.empty() || last == "..") return false;
  for (std::string_view name : kVaultSettingsFolderNames) {
    if (last == name) return true;
  }
  return false;
}

void migrate_vault_config_dir(std::string_view vault) {
  if (vault.empty() || !is_folder(fs::path(vault))) return;
  if (auto moved = rename_vault_config_dir(fs::path(vault)); !moved) {
    log::warn(kPathsLog, "could not rename {}/{} to {}: {} — continuing on the legacy name, which still resolves",
              log::quoted(vault), kLegacySettingsFolder, kVaultSettingsFolder, moved.error().display());
  }
}

Result<std::optional<fs::path>> rename_vault_config_dir(const fs::path& vault) {
  using Kind = LegacyFolderMove::Kind;
  auto move = move_legacy_settings_folder(vault, kVaultSettingsFolder);
  if (!move) return fail(std::move(move).error());
  switch (move->kind) {
    case Kind::NotNeeded:
      return std::nullopt;
    case Kind::Moved:
      log::info(kPathsLog, "Migrated vault config directory {}: {} -> {}", quoted_path(vault), kLegacySettingsFolder,
                kVaultSettingsFolder);
      return std::move(move->new_path);
    case Kind::BothExist:
      log::warn(kPathsLog,
                "vault {} has BOTH {} and {} — leaving both alone. Merging them would discard one of two frozen "
                "CloudKit zone scopes, which re-uploads a vault and shows it twice on the phone.",
                quoted_path(vault), kLegacySettingsFolder, kVaultSettingsFolder);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qm::base
