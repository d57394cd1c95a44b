#include "core-lib/services/vault/vault_identity.h"

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/paths.h"
#include "base/text.h"
#include "codec/codec.h"
#include "core-lib/services/vault/vault_paths.h"
#include "decisions/answer_attachment.h"
#include "platform/files.h"
#include "platform/folder_presence.h"
#include "platform/folders.h"
#include "platform/sha256.h"

namespace fs = std::filesystem;

namespace qm::services {

namespace {
constexpr std::uint64_t kBindingLimitBytes = 64 * 1024;
}  // namespace

// ---- The vault's own id ----

std::optional<std::string> read_vault_id_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto text = base::read_bounded(file, base::FileKind::data);
  if (!text) return std::nullopt;
  std::string id(base::trim(*text));
  // An id is a short word of hex digits; anything else is no id of ours.
  if (id.empty() || id.size() > 64 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
    return std::nullopt;
  return id;
}

std::optional<std::string> read_vault_id(const fs::path& root) {
  return read_vault_id_file(base::vault_config_dir(root) / std::string(kVaultIdFileName));
}

// ---- The vault's root folder as its disk knows it ----

std::optional<VaultRootIdentity> vault_root_identity(const fs::path& root) {
  const auto id = platform::folder_identity(root);
  if (!id) return std::nullopt;
  return VaultRootIdentity{static_cast<std::uint64_t>(id->dev), static_cast<std::uint64_t>(id->ino),
                           platform::folder_birth_ns(root)};
}

bool same_vault_root(const VaultRootIdentity& a, const VaultRootIdentity& b) {
  if (a.dev != b.dev || a.ino != b.ino) return false;
  return !a.born_ns || !b.born_ns || *a.born_ns == *b.born_ns;
}

bool is_recorded_root(const fs::path& folder, const VaultRootIdentity& recorded) {
  const auto now = vault_root_identity(folder);
  return now && same_vault_root(recorded, *now);
}

bool same_vault_place(const fs::path& a, const fs::path& b) {
  return base::canonical_vault_root(a) == base::canonical_vault_root(b);
}

// ---- The window's record of the vault it opened ----

std::optional<fs::path> opened_vault_record_path() {
  const fs::path cache = base::app_cache_dir();
  if (cache.empty() || !cache.is_absolute()) return std::nullopt;
  return cache / "opened-vault.json";
}

std::optional<OpenedVaultRecord> read_opened_vault_record() {
  const auto path = opened_vault_record_path();
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return std::nullopt;
  auto text = base::read_bounded(*path, base::FileKind::data);
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<OpenedVaultRecord>(*text);
  if (!record || record->vault.empty() || !fs::path(record->vault).is_absolute()) return std::nullopt;
  return std::move(*record);
}

Result<void> write_opened_vault_record(const fs::path& root) {
  const auto path = opened_vault_record_path();
  if (!path) return fail("no application cache folder");
  OpenedVaultRecord record{.vault = root.string(), .id = read_vault_id(root), .root = vault_root_identity(root)};
  if (auto old = read_opened_vault_record();
      old && old->vault == record.vault && old->id == record.id && old->root == record.root)
    return {};
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  return base::write_file_atomically(*path, codec::to_json_text(record));
}

bool follow_opened_vault(const fs::path& from, const fs::path& to) {
  const auto old = read_opened_vault_record();
  if (!old || !same_vault_place(fs::path(old->vault), from)) return false;
  return write_opened_vault_record(to).has_value();
}

std::optional<std::string> recorded_vault_id_at(const fs::path& root, const std::optional<OpenedVaultRecord>& record,
                                                const std::optional<std::string>& held) {
  if (!record || !record->id || !same_vault_place(fs::path(record->vault), root)) return std::nullopt;
  if (held == record->id) return held;
  const auto now = vault_root_identity(root);
  const bool same_folder = !record->root || (now && same_vault_root(*record->root, *now));
  if (!held || same_folder) return record->id;
  return std::nullopt;
}

std::optional<std::string> vault_id_once_opened(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(base::vault_config_dir(root), ec)) return std::nullopt;
  return recorded_vault_id_at(root, read_opened_vault_record(), read_vault_id(root));
}

// ---- The binding of the vault's id to its folder ----

std::optional<fs::path> vault_binding_path(std::string_view id) {
  auto folder = platform::daemon_private_folder();
  if (!folder || id.empty() || !decisions::is_safe_file_name(id)) return std::nullopt;
  return *folder / "vault-ids" / (std::string(id) + ".json");
}

std::optional<VaultBinding> read_vault_binding(std::string_view id) {
  auto path = vault_binding_path(id);
  if (!path) return std::nullopt;
  auto text = platform::read_regular_file(*path, kBindingLimitBytes);
  if (!text) return std::nullopt;
  auto binding = codec::read_from_text<VaultBinding>(*text);
  if (!binding || binding->id != id) return std::nullopt;
  return std::move(*binding);
}

std::optional<VaultBinding> vault_binding_of(const fs::path& vault) {
  if (const auto id = read_vault_id(vault)) {
    auto binding = read_vault_binding(*id);
    if (binding && is_recorded_root(vault, binding->root)) return binding;
  }
  const auto once_opened = vault_id_once_opened(vault);
  if (!once_opened) return std::nullopt;
  return read_vault_binding(*once_opened);
}

// ---- The key of the vault's private folders ----

std::string vault_place_text(const fs::path& vault) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(vault, ec), ec);
  return (ec ? vault : resolved).string();
}

std::string vault_key_of_text(std::string_view text) { return platform::sha256_hex(text).substr(0, 16); }
std::string vault_key_of_id(std::string_view id) { return vault_key_of_text("vault id " + std::string(id)); }

std::string vault_private_key(const fs::path& vault) {
  if (const auto binding = vault_binding_of(vault)) return vault_key_of_id(binding->id);
  return vault_key_of_text(vault_place_text(vault));
}

}  // namespace qm::services
