// The vault sync's published state: the switches in force, the repository's
// state when the snapshot was taken, and the times of the last commit, push
// and pull. Written into the /status reply and the vault-sync replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core-lib/codec/describe.h"

namespace qm::models {

struct VaultRepoStatus {
  std::optional<std::string> branch;
  std::optional<std::string> remote_url;
  std::uint64_t dirty = 0;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::uint64_t conflicts = 0;
  std::optional<std::string> head;
  friend bool operator==(const VaultRepoStatus&, const VaultRepoStatus&) = default;
};

struct VaultSyncSnapshot {
  bool commit_enabled = false;
  bool push_enabled = false;
  VaultRepoStatus repo;
  // UTC, RFC 3339 with whole seconds and "Z".
  std::optional<std::string> last_commit_at;
  std::optional<std::string> last_push_at;
  std::optional<std::string> last_pull_at;
  std::optional<std::string> last_error;
  friend bool operator==(const VaultSyncSnapshot&, const VaultSyncSnapshot&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::VaultRepoStatus> = record<models::VaultRepoStatus>(
    "VaultRepoStatus", field(&models::VaultRepoStatus::branch, "branch"),
    field(&models::VaultRepoStatus::remote_url, "remote_url"), field(&models::VaultRepoStatus::dirty, "dirty"),
    field(&models::VaultRepoStatus::ahead, "ahead"), field(&models::VaultRepoStatus::behind, "behind"),
    field(&models::VaultRepoStatus::conflicts, "conflicts"), field(&models::VaultRepoStatus::head, "head"));

template <>
inline constexpr auto describe<models::VaultSyncSnapshot> = record<models::VaultSyncSnapshot>(
    "VaultSyncSnapshot", field(&models::VaultSyncSnapshot::commit_enabled, "commit_enabled"),
    field(&models::VaultSyncSnapshot::push_enabled, "push_enabled"), field(&models::VaultSyncSnapshot::repo, "repo"),
    field(&models::VaultSyncSnapshot::last_commit_at, "last_commit_at"),
    field(&models::VaultSyncSnapshot::last_push_at, "last_push_at"),
    field(&models::VaultSyncSnapshot::last_pull_at, "last_pull_at"),
    field(&models::VaultSyncSnapshot::last_error, "last_error"));

}  // namespace qm::codec
