// The round-permission ledger: every card raised about a refused agent
// request, every rule set the person allowed, every rule set refused for
// good and every "Not now", kept as `round-permissions.json` in the vault's
// settings folder; and the agent's local settings of the vault, whose allow
// list the person's "Allow" extends.
//
//   auto turn = lock_round_permissions(vault);      // one writer at a time
//   auto ledger = load_round_permission_ledger(vault);
//   if (!ledger) return fail(std::move(ledger).error());
//   ledger->not_now[slug] = utc_now_text();
//   if (auto saved = save_round_permission_ledger(vault, *ledger); !saved) ...
//
// Rules a caller must know:
// - A missing ledger reads as an empty one; nothing is written until a save.
// - Every writer of the ledger or of the agent's local settings holds
//   `lock_round_permissions` from its read to its write, in this process or
//   any other, so no update is lost between the daemon's passes and routes.
//   The lock is taken before any card's folder lock, never after one.
// - Files are replaced whole (`replace_file_atomically`): readers, such as
//   the agent's hooks, see the old file or the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "platform/error.h"
#include "platform/folder_lock.h"

namespace qm::services::round_permissions {

inline constexpr std::string_view kLogTarget = "quillmoor::services::round_permissions";
inline constexpr std::string_view kLedgerFileName = "round-permissions.json";
inline constexpr std::string_view kRefusedLogFileName = "round-permissions-refused.jsonl";

// One round-permission card and the rules it offers.
struct Entry {
  std::string card;
  std::vector<std::string> rules;
  std::string what;
  std::string tool;
  std::string asked_at;
  std::optional<std::string> round;
  std::optional<std::string> at;
  std::optional<std::string> by;
  std::optional<std::string> via;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Ledger {
  std::vector<Entry> asked;
  std::vector<Entry> allowed;
  std::vector<Entry> never;
  std::map<std::string, std::string> not_now;
  friend bool operator==(const Ledger&, const Ledger&) = default;
};

std::filesystem::path round_permission_ledger_path(const std::filesystem::path& vault);
// The refused requests of the hooks: rounds run in a sandbox that keeps the
// vault's settings folder read-only but for their own folder in the drop
// folder (hook-drop/<round>, named to the hook by kRoundHookDropVariable),
// so each round's hook writes its log there and no round writes another's.
// A log directly in the drop folder (a hook run outside a round) or in the
// settings folder (an older hook) is taken too.
inline constexpr std::string_view kHookDropFolderName = "hook-drop";
// The most a refused-requests log may hold when it is taken.
inline constexpr std::uint64_t kRefusedLogMostBytes = 8u << 20;
std::filesystem::path hook_drop_folder(const std::filesystem::path& vault);
std::filesystem::path refused_log_path(const std::filesystem::path& vault);
std::filesystem::path legacy_refused_log_path(const std::filesystem::path& vault);
// One round's log in its own drop folder.
std::filesystem::path round_refused_log_path(const std::filesystem::path& vault, std::string_view round);
// Whether any log (or anything in a log's place, which the pass refuses) is
// there to take. A round's folder that has stayed empty for two days goes
// meanwhile (see base::remove_round_folder_when_done).
bool refused_requests_waiting(const std::filesystem::path& vault);

// Fails with "cannot read {path}" or "{path} is not readable", each with its
// cause.
Result<Ledger> load_round_permission_ledger(const std::filesystem::path& vault);
Result<void> save_round_permission_ledger(const std::filesystem::path& vault, const Ledger& ledger);
// The file's text: two-space indentation and one trailing line feed.
std::string ledger_text(const Ledger& ledger);

// Replaces `target` with `bytes` in one rename, creating missing folders; the
// new file keeps the old one's permission bits. Fails with "cannot create
// {parent}" or "cannot replace {target}" and the cause.
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Held by every writer of the ledger and of the agent's local settings.
Result<platform::FolderLock> lock_round_permissions(const std::filesystem::path& vault);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string utc_now_text();

// Every entry of `list` whose card is `card` removed.
void remove_entries(std::vector<Entry>& list, std::string_view card);

}  // namespace qm::services::round_permissions

namespace qm::codec {
template <>
inline constexpr auto describe<services::round_permissions::Entry> = record<services::round_permissions::Entry>(
    "Entry", field(&services::round_permissions::Entry::card, "card"),
    field(&services::round_permissions::Entry::rules, "rules"),
    field(&services::round_permissions::Entry::what, "what"), field(&services::round_permissions::Entry::tool, "tool"),
    field(&services::round_permissions::Entry::asked_at, "asked_at"),
    field(&services::round_permissions::Entry::round, "round").omit_if_none(),
    field(&services::round_permissions::Entry::at, "at").omit_if_none(),
    field(&services::round_permissions::Entry::by, "by").omit_if_none(),
    field(&services::round_permissions::Entry::via, "via").omit_if_none());
template <>
inline constexpr auto describe<services::round_permissions::Ledger> = record<services::round_permissions::Ledger>(
    "Ledger", field(&services::round_permissions::Ledger::asked, "asked").defaulted(),
    field(&services::round_permissions::Ledger::allowed, "allowed").defaulted(),
    field(&services::round_permissions::Ledger::never, "never").defaulted(),
    field(&services::round_permissions::Ledger::not_now, "not_now").defaulted());
}  // namespace qm::codec
