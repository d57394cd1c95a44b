// What a vault is known by: its own id, a random word in the file
// `vault-id` of its settings folder; its root folder's identity on its disk
// (device, inode, birth time), which a rename or a move on one disk keeps
// and a copy never has; the window's record of the vault it opened; this
// user's private binding of an id to the one folder that is that vault; and
// the key the vault's private folders are kept under.
//
//   const fs::path held = *platform::daemon_private_folder() / "held-answers" / vault_private_key(vault);
//
// Rules a caller must know:
// - The private folders' key keeps its value across builds: what a build
//   wrote under it is found by the next. It is the first 16 hexadecimal
//   digits of the SHA-256 of "vault id <id>" once the vault's id is bound
//   to its folder, else of the vault's resolved path; the binding takes over
//   what was kept under the path's key (bind_vault_answers).
// - Blocking: a few stat calls and small reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "platform/error.h"

namespace qm::services {

// ---- The vault's own id ----

inline constexpr std::string_view kVaultIdFileName = "vault-id";

// The id in <root>/<settings folder>/vault-id; none when there is none or it
// cannot be read.
std::optional<std::string> read_vault_id(const std::filesystem::path& root);
// The id an id file holds (the vault's, or the copy its cache folder keeps);
// none when it holds no id.
std::optional<std::string> read_vault_id_file(const std::filesystem::path& file);

// ---- The vault's root folder as its disk knows it ----

struct VaultRootIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::optional<long long> born_ns;  // birth time, where the file system keeps one
  friend bool operator==(const VaultRootIdentity&, const VaultRootIdentity&) = default;
};

// The identity of the folder at `root` (links followed); none when no
// folder is there.
std::optional<VaultRootIdentity> vault_root_identity(const std::filesystem::path& root);
// Whether the folder at `folder` is the one `recorded` was taken of: the
// same device and inode, and the same birth time where both know one.
bool is_recorded_root(const std::filesystem::path& folder, const VaultRootIdentity& recorded);
// Whether two identities are of one folder (the birth times compared where
// both know one).
bool same_vault_root(const VaultRootIdentity& a, const VaultRootIdentity& b);
// Whether two paths name one vault's place.
bool same_vault_place(const std::filesystem::path& a, const std::filesystem::path& b);

// ---- The window's record of the vault it opened ----

// Kept in the application's cache folder across runs: the vault the window
// last opened and its id, so that its next start, and a terminal command
// with no vault named, find it again, and a daemon that sees it move can
// say where it went.
struct OpenedVaultRecord {
  std::string vault;
  std::optional<std::string> id;
  // The root's identity when the window last opened it; absent in records
  // of older builds.
  std::optional<VaultRootIdentity> root;
};

std::optional<std::filesystem::path> opened_vault_record_path();
std::optional<OpenedVaultRecord> read_opened_vault_record();
// Written whole or not at all (the folder is made when missing).
Result<void> write_opened_vault_record(const std::filesystem::path& root);
// The vault at `from` now stands at `to`: the record follows it when it
// names `from`. True when it was rewritten.
bool follow_opened_vault(const std::filesystem::path& from, const std::filesystem::path& to);

// The record's id where the window's record names `root`: the place the
// window knows the vault at holds the vault, whatever its id file says
// (`held`), so a missing or damaged id is the record's again, and so is
// another one written into the same folder. Another folder put in its
// place keeps its own (none).
std::optional<std::string> recorded_vault_id_at(const std::filesystem::path& root,
                                                const std::optional<OpenedVaultRecord>& record,
                                                const std::optional<std::string>& held);
// The id settle_vault_id leaves at the place the window's record names (the
// record's, where that place holds the vault), read without writing, so
// that a program that only looks sees the vault as its next open will;
// none at any other place, where what the id file holds stands.
std::optional<std::string> vault_id_once_opened(const std::filesystem::path& root);

// ---- The binding of the vault's id to its folder ----

// This user's private record of which folder a vault's id belongs to, and
// the places whose answers were taken over when it was bound
// (<private folder>/vault-ids/<id>.json).
struct VaultBinding {
  std::string id;
  VaultRootIdentity root;
  std::string place;
  std::vector<std::string> former;
};

// Where the binding of `id` is kept; none without a private folder or for a
// text that is no id.
std::optional<std::filesystem::path> vault_binding_path(std::string_view id);
std::optional<VaultBinding> read_vault_binding(std::string_view id);
// The binding of the vault's id, when it binds this very folder; or, at the
// place the window's record names (a backup put in its place, a damaged id
// file), the binding its next open makes this folder's: a program that only
// looks finds what that open will.
std::optional<VaultBinding> vault_binding_of(const std::filesystem::path& vault);

// ---- The key of the vault's private folders ----

// The folders of the daemon's private folder that keep each vault's own
// entries under its key.
inline constexpr std::string_view kVaultPrivateFolders[] = {"receipts",     "granting-cards", "held-answers",
                                                            "written-back", "quarantine",     "daemon-state"};

// The vault's resolved path, as its keys and receipts name its place.
std::string vault_place_text(const std::filesystem::path& vault);
// The key of a place's text, and of a bound id.
std::string vault_key_of_text(std::string_view text);
std::string vault_key_of_id(std::string_view id);
// The name of the vault's folders in the daemon's private folder: the key
// of its bound id, else of its place.
std::string vault_private_key(const std::filesystem::path& vault);

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::VaultRootIdentity> =
    record<services::VaultRootIdentity>("VaultRootIdentity", field(&services::VaultRootIdentity::dev, "dev"),
                                        field(&services::VaultRootIdentity::ino, "ino"),
                                        field(&services::VaultRootIdentity::born_ns, "born_ns").omit_if_none());
template <>
inline constexpr auto describe<services::OpenedVaultRecord> =
    record<services::OpenedVaultRecord>("OpenedVaultRecord", field(&services::OpenedVaultRecord::vault, "vault"),
                                        field(&services::OpenedVaultRecord::id, "id").omit_if_none(),
                                        field(&services::OpenedVaultRecord::root, "root").omit_if_none());
template <>
inline constexpr auto describe<services::VaultBinding> = record<services::VaultBinding>(
    "VaultAnswersBinding", field(&services::VaultBinding::id, "id"), field(&services::VaultBinding::root, "root"),
    field(&services::VaultBinding::place, "place"), field(&services::VaultBinding::former, "former").defaulted());
}  // namespace qm::codec
