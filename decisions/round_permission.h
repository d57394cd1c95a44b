// The rules that judge an unattended round's refused permission requests:
// the hook's record of a refused request, the permission rule text form
// ("Bash(git status)", "Read(//Users/me/proj/**)", "mcp__notes__search"),
// whether a set of rules may be offered to the person at all, the exact
// rule of one shell command, and the allow list in the agent's settings.
//
//   auto request = parse_refused_request(hook_json);
//   if (request && evaluate_permission_request(rules, *request) == PermissionVerdict::fine) { ... }
//
// Every operation is pure; nothing here touches a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/permission_grants.h"

namespace qm::decisions {

struct RefusedRequest {
  std::string tool_name;   // trimmed, never empty
  json::Value tool_input;  // null when the key was missing
  std::vector<std::string> permission_suggestions;
  friend bool operator==(const RefusedRequest&, const RefusedRequest&) = default;
};

// In this order; the round permissions service indexes its reasons by it.
enum class PermissionVerdict { too_broad, administrator, destructive, credentials, permission_settings, fine };

// The reason text the service shows for a verdict (empty for `fine`).
std::string_view permission_verdict_reason(PermissionVerdict verdict);

struct RuleParts {
  std::string tool;
  std::optional<std::string> content;
  friend bool operator==(const RuleParts&, const RuleParts&) = default;
};

std::optional<RefusedRequest> parse_refused_request(const json::Value& value);
// The allow rules of a `permission_suggestions` value. Rule texts that carry
// a control character or line break are dropped: the person could not see
// on a card the rule that would be written. So are rules the refused log
// stored cut short (their content ending in "… (cut)").
std::vector<std::string> suggested_allow_rules(const json::Value& suggestions);
RuleParts split_rule_text(std::string_view rule);
std::optional<std::string> request_shell_command(const RefusedRequest& request);
// The request's path argument: the first of file_path, notebook_path and path.
std::optional<std::string> request_path(const RefusedRequest& request);

// What the request would do, on one line of at most 240 characters, with
// obvious credentials masked: the shell command, else the tool and its url
// or path, else the tool and its input as compact JSON.
std::string request_what(const RefusedRequest& request);
// The agent's own description, tidied to stand in "Allow the AI to {why}?":
// one line, no closing punctuation, a leading capital lowered when a
// lower-case letter follows it. Absent when missing or over 120 characters.
std::optional<std::string> request_description(const RefusedRequest& request);
// The rules joined with " && ", for a log line.
std::string join_rules(const std::vector<std::string>& rules);
// The settings less the given allow rules; an allow list or permissions
// object left empty goes too. Absent when the settings are no JSON object.
std::optional<json::Value> remove_allow_rules(const json::Value& settings, const std::vector<std::string>& rules);

// Whether `rules` may be offered for `request`. Shell rules and the command
// are read as the shell runs them (decisions/shell_words.h): quotes, "$'..'"
// strings, escapes and braces resolved, every part of a compound command,
// scripts given to a shell (also by a here-string or here-document), and
// the program behind assignments and wrappers (nice, timeout 5, env, sudo -u
// me, ...). Not fine: deleting or rewriting files wholesale, acting as the
// administrator, reaching credentials or the records of what the person
// allowed, running code the rule does not show (decisions/
// shell_rule_checks.h), and whole tools, servers and domains. A prefix rule
// is fine only where what may follow it runs nothing hidden. Path rules are
// matched as patterns against the agent's settings, the round-permission
// ledger and the credential folders of the never-read list.
//
// Past those objections a rule is fine only as a grant
// (decisions/permission_grants.h): a rule that leaves something open (a
// prefix, a wildcard, a pattern) only in one of the known harmless shapes,
// an edit rule only inside the note folders of `vault` (relative paths are
// the vault's; without a vault, absolute and home paths are never), a
// domain only when it is no address of this computer or its network; and no
// exact command, nor the request's own, that is never granted. Anything
// else is too_broad.
PermissionVerdict evaluate_permission_request(const std::vector<std::string>& rules, const RefusedRequest& request,
                                              const std::optional<PermissionVault>& vault);
PermissionVerdict evaluate_permission_request(const std::vector<std::string>& rules, const RefusedRequest& request);

std::optional<std::string> exact_shell_rule(std::string_view tool_name, std::string_view command);
bool exact_rule_allowed(std::string_view tool_name, std::string_view command, const std::vector<std::string>& allowed,
                        const json::Value& settings);
bool settings_allow_all(const json::Value& settings, const std::vector<std::string>& rules);
std::optional<json::Value> add_allow_rules(const json::Value& settings, const std::vector<std::string>& rules);

// `text` (a command line or a refused action) with obvious credentials
// masked: the value of an "Authorization:" header, of token=... and
// password=... pairs, and of a --password option. For every ledger, card or
// log that keeps a command line.
std::string mask_command_secrets(std::string_view text);

}  // namespace qm::decisions
