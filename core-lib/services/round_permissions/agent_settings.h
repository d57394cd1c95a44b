// The agent's local settings of the vault (`.claude/settings.local.json`) as
// the round permissions change them: the person's "Allow" adds an entry's
// rules to `/permissions/allow`, withdrawing it takes them out again, and
// the overview the desktop shows lists what is allowed and refused for good.
//
//   auto turn = lock_round_permissions(vault);
//   bool written = write_allow_rules(vault, entry);   // judged again first
//   auto removed = remove_round_permission(vault, "round-permission-0123456789");
//
// Every other member of the settings stays as it was read; the file is
// written whole, two-space indented, with object members in key order.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "decisions/permission_grants.h"
#include "platform/error.h"

namespace qm::services::round_permissions {

std::filesystem::path agent_local_settings_path(const std::filesystem::path& vault);

// The vault as the judge reads a rule's paths against it: its root, and the
// home folder a "~/" rule starts from. Every judging of a card's rules
// passes it, so absolute and home forms of the note folders are told from
// the vault's settings, .git and .obsidian folders.
decisions::PermissionVault permission_vault(const std::filesystem::path& vault);

// The settings object: an empty one when the file is missing or blank; none
// when it cannot be read, is not JSON or is not an object.
std::optional<json::Value> read_agent_local_settings(const std::filesystem::path& vault);

// Adds the entry's rules to the allow list, after judging them again as a
// card would. True when the rules are in the file after the call. The caller
// holds `lock_round_permissions`.
bool write_allow_rules(const std::filesystem::path& vault, const Entry& entry);

// Withdraws the allowed entry of `card`: its rules that no other allowed
// entry holds leave the settings, then the entry leaves the ledger. False
// when no allowed entry has that card. Takes the lock itself.
Result<bool> remove_round_permission(const std::filesystem::path& vault, std::string_view card);

// {"allowed": [...latest answer first], "never": [...], "ok": true,
//  "settings_file": "<vault>/.claude/settings.local.json"}
Result<json::Value> round_permissions_overview(const std::filesystem::path& vault);

}  // namespace qm::services::round_permissions
