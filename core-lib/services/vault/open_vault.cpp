#include "core-lib/services/vault/open_vault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/paths.h"
#include "platform/folders.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The program's name with an update's ".old-<digits>" taken off.
bool names_desktop_program(std::string name) {
  if (const auto at = name.rfind(".old-"); at != std::string::npos && at > 0) {
    const std::string digits = name.substr(at + 5);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) name.resize(at);
  }
  return name == kDesktopProgramName;
}

fs::path primary_vault_folder() {
  const auto home = base::home_dir();
  return home ? *home / base::kDefaultAppDisplayName : fs::path();
}

std::optional<OpenVaultSettings> running_window_settings() {
  auto record = read_running_app_record();
  if (!record || !is_desktop_app_process(record->pid)) return std::nullopt;
  const fs::path vault = record->vault ? fs::path(*record->vault) : primary_vault_folder();
  if (vault.empty()) return std::nullopt;
  const fs::path root = base::canonical_vault_root(vault);
  return OpenVaultSettings{base::vault_config_dir(root), root, OpenVaultSettings::Found::window};
}

// The daemon's own settings file, where it lives when no vault names it.
bool daemon_settings_file_exists() {
  const auto roaming = platform::config_folder();
  return roaming && is_plain_file(*roaming / base::kDefaultAppDisplayName / "config.json");
}

std::optional<OpenVaultSettings> primary_vault_settings() {
  if (daemon_settings_file_exists()) return std::nullopt;
  const fs::path vault = primary_vault_folder();
  if (vault.empty()) return std::nullopt;
  const fs::path folder = base::vault_config_dir(vault);
  if (!is_plain_file(folder / "config.json")) return std::nullopt;
  return OpenVaultSettings{folder, base::canonical_vault_root(vault), OpenVaultSettings::Found::vault};
}

}  // namespace

std::optional<fs::path> running_app_record_path() {
  const fs::path cache = base::app_cache_dir();
  if (cache.empty() || !cache.is_absolute()) return std::nullopt;
  return cache / "running.json";
}

Result<RunningAppRecord> read_running_app_record() {
  const auto path = running_app_record_path();
  if (!path) return fail("no application cache folder");
  auto text = base::read_bounded(*path, base::FileKind::data);
  if (!text) return fail(std::move(text.error()));
  return codec::read_from_text<RunningAppRecord>(*text);
}

Result<void> write_running_app_record(const RunningAppRecord& record) {
  const auto path = running_app_record_path();
  if (!path) return fail("no application cache folder");
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  return base::write_file_atomically(*path, codec::to_json_text(record));
}

bool is_desktop_app_process(std::uint64_t pid) {
  if (pid <= 1) return false;
  const fs::path proc = "/proc/" + std::to_string(pid);
  struct stat owner {};
  if (::stat(proc.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) return false;
  std::error_code ec;
  std::string exe = fs::read_symlink(proc / "exe", ec).filename().string();
  if (ec) return false;
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return names_desktop_program(std::move(exe));
}

std::optional<OpenVaultSettings> open_vault_settings() {
  if (auto window = running_window_settings()) return window;
  return primary_vault_settings();
}

std::optional<fs::path> vault_named_by_daemon_settings() {
  const auto roaming = platform::config_folder();
  if (!roaming) return std::nullopt;
  const fs::path file = *roaming / base::kDefaultAppDisplayName / "config.json";
  if (!is_plain_file(file)) return std::nullopt;
  auto text = base::read_bounded(file, base::FileKind::configuration);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return std::nullopt;
  for (const char* key : {"quillmoor_path", "vault_path"}) {
    const json::Value* named = value->find(key);
    if (named != nullptr && named->is_string() && !named->as_string().view().empty())
      return fs::path(std::string(named->as_string().view()));
  }
  return std::nullopt;
}

std::optional<KnownVault> known_vault() {
  using Source = KnownVault::Source;
  std::optional<KnownVault> known;
  if (auto window = running_window_settings()) {
    // The window's vault is the app's once the window recorded it; before
    // its first run it may be absent, as the window shows it.
    const auto record = read_opened_vault_record();
    const bool recorded = record && base::canonical_vault_root(fs::path(record->vault)) == window->vault;
    known = KnownVault{window->vault, Source::window, look_at_vault(window->vault, recorded)};
  } else if (auto named = vault_named_by_daemon_settings()) {
    // The daemon's settings are this vault's: one the daemon's bootstrap set
    // up is ready once its folders are there, and runs on the room a
    // daemon needs, not on the room a first run makes a vault in.
    known = KnownVault{*named, Source::settings, look_at_vault(*named, true, true)};
    // Only a missing folder is gone: one that stands there without the
    // vault's folders may keep them elsewhere (registry_path_override).
    std::error_code ec;
    if (known->look.life == VaultLife::gone && fs::exists(fs::symlink_status(*named, ec)))
      known->look = look_at_vault(*named, false);
  } else if (auto record = read_opened_vault_record()) {
    known = KnownVault{fs::path(record->vault), Source::record, look_at_vault(fs::path(record->vault), true)};
    // Moved while no program ran: the record tells where it went, when the
    // same folder stands there.
    if (known->look.life == VaultLife::gone && record->id) tell_where_vault_went(known->look, known->root, record->id);
  } else if (auto primary = primary_vault_settings()) {
    known = KnownVault{primary->vault, Source::primary, look_at_vault(primary->vault, true)};
  }
  if (!known) return std::nullopt;
  if (known->look.life == VaultLife::gone && !known->look.moved_to && known->look.carriers.empty())
    tell_where_vault_went(known->look, known->root, known_vault_id(known->root));
  known->own_settings = is_plain_file(base::vault_config_dir(known->root) / "config.json");
  return known;
}

std::string open_vault_note(const OpenVaultSettings& open) {
  return fmt::format("QM_CONFIG_DIR is not set: acting on {} {}, settings in {}",
                     open.found == OpenVaultSettings::Found::window ? "the vault the application has open,"
                                                                    : "the vault with its own settings,",
                     open.vault.string(), open.folder.string());
}

}  // namespace qm::services
