// Path rules of the agent's permission syntax read as patterns:
// "//home/me/proj/**" (absolute), "~/notes/*.md" (home), "/C:/work/**"
// (drive), "src/**" (relative), "*.env" (a name at any depth). A pattern is
// normalised first (lower-cased, "\\" as "/", "$HOME", "${HOME}" and
// "%USERPROFILE%" as "~", "." and empty components dropped, ".." applied)
// and then matched, component by component, against the places a rule must
// not reach.
//
//   path_rule_names_home_or_above("//home/me/x/../")  // true
//   path_rule_reach("~/.config/*")                  // PathReach::credentials (~/.config/gh)
//   path_rule_reach("//vault/.claude/**")           // PathReach::permission_settings
//
// Pure text functions.
#pragma once

#include <string_view>

namespace qm::decisions {

enum class PathReach { nothing, permission_settings, credentials };

// True when the pattern could name the file-system root, a drive root, the
// folder of all home folders, one person's home folder, or a folder above
// one ("~/..", "//home/*", "//*").
bool path_rule_names_home_or_above(std::string_view pattern);

// What the pattern could reach, the agent's settings first: anything in a
// ".claude" folder, "~/.claude.json", a "settings.local.json", the
// round-permission ledger and refused log in the vault's settings folder;
// then a credential folder of the never-read list under a home folder (a
// glob in any component at or above it counts), or one the pattern names
// anywhere. A component that is only "*", "**" or "?" does not by itself
// name a protected place below an unknown folder: "//x/**" reaches nothing.
PathReach path_rule_reach(std::string_view pattern);

// The records of what the person allowed, as concrete paths: the agent's
// settings (anything in a ".claude" folder, "~/.claude.json"), the
// round-permission ledger and refused log, round-permission cards
// ("round-permission-*.md") and the answer receipts in a vault settings
// folder. Names compared without ASCII case; "\\" read as "/".
enum class PermissionRecord { none, settings_or_ledger, answer_receipts };
PermissionRecord permission_record_of(std::string_view path);

// Whether a command text names one of those records anywhere, quoted or not.
bool mentions_permission_record(std::string_view text);

// One path component's glob ("*", "?", "[a-z]", "[!x]") against a name.
bool glob_match(std::string_view pattern, std::string_view name);

// True when the text holds a glob character ("*", "?", "[").
bool has_glob(std::string_view text);

}  // namespace qm::decisions
