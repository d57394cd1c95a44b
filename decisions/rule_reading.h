// A permission rule as the person reads it on a card and as it is matched:
// whether its text holds anything that does not show as it matches, how a
// card draws it (letters of a script a word does not mix marked), and
// whether a rule covers the request it was suggested with.
//
//   hidden_rule_character("Bash(ls \u202e)")               // U+202E: no card
//   rule_pieces("Bash(cat /tmp/pаypal)")                    // the Cyrillic "а" marked
//   rule_covers_request("Bash(ls:*)", ls_request, vault)    // true
//
// Pure text functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/permission_grants.h"
#include "decisions/round_permission.h"

namespace qm::decisions {

// The first character of `rule` that shows no glyph of its own or can turn
// the text around it: a control or format character (direction marks and
// isolates, zero-width characters, U+FEFF), a line or paragraph separator,
// a private-use or unassigned code point, or a byte that is not UTF-8
// (U+FFFD). None when the rule reads as it is matched.
std::optional<char32_t> hidden_rule_character(std::string_view rule);

struct RulePiece {
  std::string text;
  bool mixed = false;  // letters of another script than the word they stand in
  friend bool operator==(const RulePiece&, const RulePiece&) = default;
};

// The rule in pieces, as a card draws it. A word (a run of letters, digits
// and combining marks) whose letters are of scripts that words do not mix
// (base::scripts_share_words) has the letters of its lesser scripts
// marked; a word in Arabic, Japanese or any one script is plain.
std::vector<RulePiece> rule_pieces(std::string_view rule);

// Whether `rule` allows what `request` asked for, or one of the simple
// commands its shell command runs:
// - a shell rule "Bash(<command>)" the same command word for word, a
//   prefix rule "Bash(<words>:*)" a command that begins with those words;
// - a path rule (Read for LS, Read, Glob and Grep; Edit for Edit, Write,
//   MultiEdit and NotebookEdit) the request's path, read as the vault's
//   when relative, inside the rule's folder ("/**"), in it ("/*"), or
//   equal to it;
// - "WebFetch(domain:<host>)" a URL of that host;
// - a bare "mcp__<server>[__<tool>]" that tool, or every tool of that server.
// Anything else covers nothing.
bool rule_covers_request(std::string_view rule, const RefusedRequest& request,
                         const std::optional<PermissionVault>& vault);

}  // namespace qm::decisions
