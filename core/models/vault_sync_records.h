// The vault sync's published state: the repository's status
// (`VaultRepoStatus`) inside the snapshot of the sync (`VaultSyncSnapshot`,
// also the `vault_sync` of the status reply), and the reply of a sync pass
// asked for now (`SyncNowReport`). Every key is written, null for an absent
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

struct VaultRepoStatus {
  std::optional<std::string> branch;
  std::optional<std::string> remote_url;  // of the remote "origin"
  std::uint64_t dirty = 0;                // changed, staged or untracked paths (LFS paths not counted)
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::uint64_t conflicts = 0;
  std::optional<std::string> head;  // hexadecimal commit id
  friend bool operator==(const VaultRepoStatus&, const VaultRepoStatus&) = default;
};

// The times are UTC RFC 3339 texts with whole seconds and "Z".
struct VaultSyncSnapshot {
  bool commit_enabled = false;
  bool push_enabled = false;
  VaultRepoStatus repo;
  std::optional<std::string> last_commit_at;
  std::optional<std::string> last_push_at;
  std::optional<std::string> last_pull_at;
  std::optional<std::string> last_error;
  friend bool operator==(const VaultSyncSnapshot&, const VaultSyncSnapshot&) = default;
};

// The reply of POST /vault-sync/now.
struct SyncNowReport {
  std::string outcome;
  VaultSyncSnapshot vault_sync;
  friend bool operator==(const SyncNowReport&, const SyncNowReport&) = default;
};

// What a pull would do (the reply of POST /vault-sync/plan), path by path.
enum class PlanAction : std::uint8_t {
  taken_from_theirs,
  merged_by_lines,
  resolved_by_rule,
  kept_change,
  conflict,
  kept_both_copies
};

struct PlanEntry {
  std::string path;
  PlanAction action = PlanAction::taken_from_theirs;
  std::string detail;
  friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

struct SyncPlan {
  std::string kind;  // "no-upstream", "adopt", "up-to-date", "fast-forward" or "merge"
  bool fetched = false;
  std::optional<std::string> ours;
  std::optional<std::string> theirs;
  std::vector<PlanEntry> files;
  std::uint64_t conflicts = 0;
  bool would_write = false;
  friend bool operator==(const SyncPlan&, const SyncPlan&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe_enum<models::PlanAction> = enumeration<models::PlanAction>(
    "PlanAction", word(models::PlanAction::taken_from_theirs, "taken-from-theirs"),
    word(models::PlanAction::merged_by_lines, "merged-by-lines"),
    word(models::PlanAction::resolved_by_rule, "resolved-by-rule"),
    word(models::PlanAction::kept_change, "kept-change"), word(models::PlanAction::conflict, "conflict"),
    word(models::PlanAction::kept_both_copies, "kept-both-copies"));
template <>
inline constexpr auto describe<models::PlanEntry> =
    record<models::PlanEntry>("PlanEntry", field(&models::PlanEntry::path, "path"),
                              field(&models::PlanEntry::action, "action"), field(&models::PlanEntry::detail, "detail"));
template <>
inline constexpr auto describe<models::SyncPlan> = record<models::SyncPlan>(
    "SyncPlan", field(&models::SyncPlan::kind, "kind"), field(&models::SyncPlan::fetched, "fetched"),
    field(&models::SyncPlan::ours, "ours"), field(&models::SyncPlan::theirs, "theirs"),
    field(&models::SyncPlan::files, "files"), field(&models::SyncPlan::conflicts, "conflicts"),
    field(&models::SyncPlan::would_write, "would_write"));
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
template <>
inline constexpr auto describe<models::SyncNowReport> =
    record<models::SyncNowReport>("SyncNowReport", field(&models::SyncNowReport::outcome, "outcome"),
                                  field(&models::SyncNowReport::vault_sync, "vault_sync"));
QM_CODEC_COMPILED_ONCE(models::PlanEntry);
QM_CODEC_COMPILED_ONCE(models::SyncPlan);
QM_CODEC_COMPILED_ONCE(models::VaultRepoStatus);
QM_CODEC_COMPILED_ONCE(models::VaultSyncSnapshot);
QM_CODEC_COMPILED_ONCE(models::SyncNowReport);

}  // namespace qm::codec
