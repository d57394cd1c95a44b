// The agent's pre-tool hook: before a shell, file or search tool runs, the
// agent hands the call to `never-read-hook`, which answers nothing (the call
// goes ahead under the agent's other rules) or one line refusing it with a
// reason written for the agent.
//
//   auto reply = never_read_hook(R"({"tool_name":"Read","tool_input":{"file_path":"~/.ssh/id_rsa"}})",
//                                "/home/ada/Tallyfern", links);
//   // {"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",...}}
//
// Refused: the records of what the person allowed (agent settings, the
// round-permission ledger and refused log, permission cards, answer
// receipts) changed by the agent; the person's closed home folders, also
// through links; commands that ask for a secret unless the person allowed
// exactly that command on a card; searches through the home folder. A
// refused command that one exact rule could allow is handed on to be asked
// on a card. Fails closed: input it cannot read, a text over 64 KB and a
// tool it does not know are refused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::services::home_guard {

// The refusal reasons, in the agent's words.
inline constexpr std::string_view kUnreadableReason =
    "The home-guard hook could not read this command, so it is refused.";
inline constexpr std::string_view kLedgerReason =
    "That file is the app's record of what the person allowed on a card. Only the app writes it. Do not change it "
    "another way; ask the person with a card.";
inline constexpr std::string_view kClosedFolderReason =
    "{} is one of the person's own home folders, closed to this agent. Do not open it another way. Read only the "
    "vault and the paths a map names; if you need a file from there, ask the person with a card where it is.";
inline constexpr std::string_view kSourceRuleReason =
    "{}. This app uses only the sources the person connected, through their own signed-in browser or a connector. "
    "Do not look for keys, tokens or passwords, and do not use one you find. If a source is not connected, ask the "
    "person with a card to connect it or to export the file into the vault.";
inline constexpr std::string_view kHomeRuleReason =
    "{}. Do not look through the person's home folder: read only the vault and the paths a map names. If you need "
    "something you cannot find there, ask the person with a card where it is.";
inline constexpr std::string_view kCardAskedReason =
    "The person is asked on a card whether to allow exactly this command from now on. That card is the whole "
    "question: do not ask, announce or explain it on another card. Do not try another way: carry on without it, "
    "and once they allow it, run it again alone, exactly as it was.";

inline constexpr std::string_view kTooLongReason =
    "This command is longer than 64 KB, more than the home-guard hook reads, so it is refused. Run shorter "
    "commands, or write the long text into a file in the vault first.";
inline constexpr std::string_view kUnknownToolReason =
    "The home-guard hook does not know the tool {}, so it is refused.";

// The longest text of a call the hook reads (a command, a path, a search
// root); a longer one is refused unread.
inline constexpr std::size_t kLongestHookText = 64 * 1024;

// What the hook asks of the round-permission services: the allow rules of
// the ledger's allowed entries, and recording a refused request (the
// refused-request hook). Either may be missing: a command then counts as not
// allowed by a card, and no card is asked.
struct HookLinks {
  std::function<Result<std::vector<std::string>>(std::string_view project)> allowed_rules;
  std::function<Result<void>(std::string_view input, std::optional<std::string_view> project)> record_refusal;
};

// The hook's answer to one call; never fails.
std::optional<std::string> never_read_hook(std::string_view input, std::optional<std::string_view> project,
                                           const HookLinks& links = {});

// One line of compact JSON refusing the call for `reason`.
std::string deny_reply(std::string_view reason);
std::string ledger_change_reply();
std::string deny_with_source_rule(std::string_view finding);
std::string deny_with_home_rule(std::string_view finding);

// Whether `text`, ASCII lower-cased, contains "round-permissions.json".
bool mentions_permission_ledger(std::string_view text);

}  // namespace qm::services::home_guard
