#include "decisions/round_permission.h"

#include <algorithm>
#include <array>

#include "core-lib/utils/text.h"
#include "core-lib/utils/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

using utils::ascii_lower;
using utils::trim;

constexpr std::array<std::string_view, 8> kPathTools = {"LS",   "Read",  "Glob",      "Grep",
                                                         "Edit", "Write", "MultiEdit", "NotebookEdit"};

// Programs that run any command they are given: a wildcard rule for one of
// them allows everything. Compared ignoring ASCII case.
constexpr std::string_view kRunAnything[] = {
    "bash", "sh", "zsh", "fish", "dash", "ksh", "csh", "tcsh", "pwsh", "powershell", "cmd", "cmd.exe", "eval",
    "exec", "env", "xargs", "python", "python3", "node", "ruby", "perl", "osascript", "npx", "bunx", "deno", "bun",
    "iex", "invoke-expression", "find", "awk", "sed", "git", "make", "npm", "ssh", "docker"};

constexpr std::string_view kSettingsMarkers[] = {
    ".claude/settings", "settings.local.json", ".claude.json", "~/.claude/", "~/.claude)", ".claude/**",
    ".claude/hooks",    "never-read-applied.json", "round-permissions.json"};

constexpr std::string_view kCredentialMarkers[] = {"/.ssh", "~/.ssh", " .ssh", "library/keychains", ".gnupg",
                                                   "/.local/share/keyrings", ".password-store"};

constexpr std::string_view kKeychainCommands[] = {"find-generic-password", "find-internet-password", "dump-keychain",
                                                  "export", "unlock-keychain"};

constexpr std::string_view kAdministratorPrograms[] = {"su", "doas", "runas", "gsudo", "pkexec", "runas.exe"};

template <class List>
bool contains(const List& list, std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool is_shell_tool(std::string_view tool) { return tool == "Bash" || tool == "PowerShell"; }

std::string_view after_last_separator(std::string_view word) {
  const size_t sep = word.find_last_of("/\\");
  return sep == std::string_view::npos ? word : word.substr(sep + 1);
}

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto d = utils::decode_utf8_at(text, i);
    if (d.bad || d.cp < 0x20 || d.cp == 0x7F || (d.cp >= 0x80 && d.cp <= 0x9F) || d.cp == 0x2028 || d.cp == 0x2029) {
      return true;
    }
    i += d.len;
  }
  return false;
}

std::string_view strip_suffix_repeatedly(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view trimmed = trim(v->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// What sudo runs: the words after "sudo" skipping its options, "-u" with
// its user. `user` receives the target user when one is named.
struct SudoScan {
  bool login_shell = false;
  std::optional<std::string_view> user;
  std::optional<std::string_view> command;
};

SudoScan scan_sudo(const std::vector<std::string_view>& words) {
  SudoScan scan;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (!w.starts_with('-')) {
      scan.command = w;
      break;
    }
    if (w == "--login" || w == "--shell" || w == "-i" || w == "-s") {
      scan.login_shell = true;
    } else if (w == "-u" && i + 1 < words.size()) {
      scan.user = words[++i];
    }
  }
  return scan;
}

PermissionVerdict rule_shape(std::string_view rule) {
  // A rule that holds a control character or line break would show on a
  // card as something other than what is written.
  if (has_control_character(rule)) return PermissionVerdict::too_broad;
  const RuleParts parts = split_rule_text(rule);
  if (!parts.content) {
    return parts.tool.size() >= 5 && parts.tool.starts_with("mcp__") ? PermissionVerdict::fine
                                                                      : PermissionVerdict::too_broad;
  }
  const std::string_view trimmed = trim(*parts.content);
  std::string_view core = strip_suffix_repeatedly(trimmed, ":*");
  core = strip_suffix_repeatedly(core, " *");
  while (core.ends_with('*')) core.remove_suffix(1);
  core = trim(core);
  if (core.empty()) return PermissionVerdict::too_broad;

  if (contains(kPathTools, parts.tool)) {
    std::string_view p = core;
    while (p.ends_with('/')) p.remove_suffix(1);
    p = strip_suffix_repeatedly(p, "/**");
    while (p.ends_with('/')) p.remove_suffix(1);
    if (p.empty()) return PermissionVerdict::too_broad;
    const std::string lower = ascii_lower(p);
    for (std::string_view home : {"/", "~", "$home", "//home", "//users", "/c:/users", "//root"}) {
      if (lower == home) return PermissionVerdict::too_broad;
    }
    if (lower.size() == 3 && lower[0] == '/' && lower[2] == ':') return PermissionVerdict::too_broad;
    const bool home_like = lower.starts_with("//users/") || lower.starts_with("//home/") ||
                           (lower.size() > 9 && lower.starts_with("/c:/users/"));
    if (home_like && std::count(lower.begin(), lower.end(), '/') == 3) return PermissionVerdict::too_broad;
  } else if (is_shell_tool(parts.tool) && trimmed.find('*') != std::string_view::npos) {
    const auto words = split_white_space(core);
    const std::string program = ascii_lower(after_last_separator(words.front()));
    if (contains(kRunAnything, program)) return PermissionVerdict::too_broad;
    if (program == "sudo") {
      if (words.size() < 4) return PermissionVerdict::too_broad;
      const SudoScan scan = scan_sudo(words);
      if (scan.command && contains(kRunAnything, ascii_lower(after_last_separator(*scan.command)))) {
        return PermissionVerdict::too_broad;
      }
    }
  }
  return PermissionVerdict::fine;
}

PermissionVerdict protected_files(std::string_view text) {
  std::string copy = ascii_lower(text);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  for (std::string_view marker : kSettingsMarkers) {
    if (copy.find(marker) != std::string::npos) return PermissionVerdict::permission_settings;
  }
  if (copy.ends_with("~/.claude")) return PermissionVerdict::permission_settings;
  for (std::string_view marker : kCredentialMarkers) {
    if (copy.find(marker) != std::string::npos) return PermissionVerdict::credentials;
  }
  if (copy.starts_with(".ssh")) return PermissionVerdict::credentials;
  if (copy.find("security ") != std::string::npos) {
    for (std::string_view cmd : kKeychainCommands) {
      if (copy.find(cmd) != std::string::npos) return PermissionVerdict::credentials;
    }
  }
  if (copy.find("secret-tool ") != std::string::npos &&
      (copy.find("lookup") != std::string::npos || copy.find("search") != std::string::npos)) {
    return PermissionVerdict::credentials;
  }
  return PermissionVerdict::fine;
}

PermissionVerdict administrator_test(std::string_view pattern) {
  const auto words = split_white_space(pattern);
  if (words.empty()) return PermissionVerdict::fine;
  const std::string_view program = after_last_separator(words.front());
  if (contains(kAdministratorPrograms, program)) return PermissionVerdict::administrator;
  if (program == "sudo") {
    const SudoScan scan = scan_sudo(words);
    if (scan.login_shell) return PermissionVerdict::administrator;
    if (!scan.user || *scan.user == "0" || *scan.user == "#0" || *scan.user == "root") {
      return PermissionVerdict::administrator;
    }
    if (scan.command) {
      const std::string_view run = after_last_separator(*scan.command);
      if (run == "sudo" || run == "su") return PermissionVerdict::administrator;
    }
    return PermissionVerdict::fine;
  }
  const std::string lower = ascii_lower(pattern);
  if (lower.find("start-process") != std::string::npos && lower.find("-verb runas") != std::string::npos) {
    return PermissionVerdict::administrator;
  }
  return PermissionVerdict::fine;
}

PermissionVerdict destructive_test(std::string_view pattern) {
  const std::string lower = ascii_lower(pattern);
  const auto words = split_white_space(lower);
  if (words.empty()) return PermissionVerdict::fine;
  std::string_view program = after_last_separator(words.front());
  if (program == "sudo") {
    const SudoScan scan = scan_sudo(words);
    if (!scan.command) return PermissionVerdict::fine;
    program = after_last_separator(*scan.command);
  }
  const auto any_word = [&](auto pred) { return std::any_of(words.begin(), words.end(), pred); };
  bool destructive = false;
  if (program == "rm") {
    destructive = any_word([](std::string_view w) {
      return w == "--recursive" || (w.starts_with('-') && !w.starts_with("--") && w.find('r') != std::string_view::npos);
    });
  } else if (program == "rd" || program == "ri" || program == "del" || program == "rmdir" || program == "remove-item") {
    destructive = any_word([](std::string_view w) { return (w.size() >= 2 && w.starts_with("-r")) || w == "/s"; });
  } else if (program == "diskutil") {
    destructive = any_word([](std::string_view w) {
      return w.starts_with("erase") || w.starts_with("zero") || w.starts_with("partition") ||
             w.starts_with("secureerase");
    });
  } else {
    for (std::string_view p : {"dd", "mkfs", "shred", "fdisk", "format", "wipefs", "diskpart", "clear-disk",
                               "format-volume"}) {
      destructive = destructive || program == p;
    }
    destructive = destructive || program.starts_with("mkfs.");
  }
  return destructive ? PermissionVerdict::destructive : PermissionVerdict::fine;
}

const json::Value* allow_list(const json::Value& settings) {
  const json::Value* permissions = settings.find("permissions");
  if (!permissions) return nullptr;
  const json::Value* allow = permissions->find("allow");
  return allow && allow->is_array() ? allow : nullptr;
}

bool array_has_string(const json::Value& array, std::string_view text) {
  return std::any_of(array.as_array().begin(), array.as_array().end(),
                     [&](const json::Value& v) { return v.is_string() && v.as_string() == text; });
}

// Replaces the value that starts at `from` (up to white space, a quote or
// one of `stops`) with a mask; answers where the scan goes on.
size_t mask_value(std::string& text, size_t from, std::string_view stops) {
  if (from < text.size() && (text[from] == '"' || text[from] == '\'')) {
    const size_t close = text.find(text[from], from + 1);
    const size_t end = close == std::string::npos ? text.size() : close;
    if (end == from + 1) return end;
    text.replace(from + 1, end - from - 1, "***");
    return from + 4;
  }
  size_t end = from;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"' &&
         text[end] != '\'' && stops.find(text[end]) == std::string_view::npos) {
    ++end;
  }
  if (end == from) return from;
  text.replace(from, end - from, "***");
  return from + 3;
}

}  // namespace

std::string_view permission_verdict_reason(PermissionVerdict verdict) {
  switch (verdict) {
    case PermissionVerdict::too_broad: return "it would allow every command or every file";
    case PermissionVerdict::administrator: return "it runs as the administrator";
    case PermissionVerdict::destructive: return "it deletes folders or erases disks";
    case PermissionVerdict::credentials: return "it touches SSH keys, keychains or GnuPG";
    case PermissionVerdict::permission_settings: return "it touches the permission settings themselves";
    case PermissionVerdict::fine: break;
  }
  return "";
}

std::vector<std::string> suggested_allow_rules(const json::Value& suggestions) {
  std::vector<std::string> rules;
  if (!suggestions.is_array()) return rules;
  for (const json::Value& s : suggestions.as_array()) {
    const json::Value* type = s.find("type");
    if (!type || !type->is_string() || type->as_string() != "addRules") continue;
    const json::Value* behavior = s.find("behavior");
    if (behavior && behavior->is_string() && behavior->as_string() != "allow") continue;
    const json::Value* list = s.find("rules");
    if (!list || !list->is_array()) continue;
    for (const json::Value& r : list->as_array()) {
      const auto tool = string_member(r, "toolName");
      if (!tool) continue;
      const auto content = string_member(r, "ruleContent");
      std::string rule = content ? *tool + "(" + *content + ")" : *tool;
      if (has_control_character(rule)) continue;
      if (std::find(rules.begin(), rules.end(), rule) == rules.end()) rules.push_back(std::move(rule));
    }
  }
  return rules;
}

std::optional<RefusedRequest> parse_refused_request(const json::Value& value) {
  const auto tool = string_member(value, "tool_name");
  if (!tool) return std::nullopt;
  RefusedRequest request;
  request.tool_name = *tool;
  if (const json::Value* input = value.find("tool_input")) request.tool_input = *input;
  if (const json::Value* suggestions = value.find("permission_suggestions")) {
    request.permission_suggestions = suggested_allow_rules(*suggestions);
  }
  return request;
}

RuleParts split_rule_text(std::string_view rule) {
  const size_t open = rule.find('(');
  if (open == std::string_view::npos || !rule.ends_with(')')) return {std::string(rule), std::nullopt};
  return {std::string(rule.substr(0, open)), std::string(rule.substr(open + 1, rule.size() - open - 2))};
}

std::optional<std::string> request_shell_command(const RefusedRequest& request) {
  if (!is_shell_tool(request.tool_name) || !request.tool_input.is_object()) return std::nullopt;
  return string_member(request.tool_input, "command");
}

std::optional<std::string> request_path(const RefusedRequest& request) {
  if (!request.tool_input.is_object()) return std::nullopt;
  for (std::string_view key : {"file_path", "notebook_path", "path"}) {
    if (auto path = string_member(request.tool_input, key)) return path;
  }
  return std::nullopt;
}

PermissionVerdict evaluate_permission_request(const std::vector<std::string>& rules, const RefusedRequest& request) {
  const auto command = request_shell_command(request);
  std::vector<std::string> examined = rules;
  if (command) examined.push_back(*command);
  if (auto path = request_path(request)) examined.push_back(std::move(*path));

  for (const auto& rule : rules) {
    if (const auto v = rule_shape(rule); v != PermissionVerdict::fine) return v;
  }
  for (const auto& text : examined) {
    if (const auto v = protected_files(text); v != PermissionVerdict::fine) return v;
  }
  std::vector<std::string> patterns;
  for (const auto& rule : rules) {
    RuleParts parts = split_rule_text(rule);
    if (is_shell_tool(parts.tool) && parts.content) patterns.push_back(std::move(*parts.content));
  }
  if (command) patterns.push_back(*command);
  for (const auto& pattern : patterns) {
    if (const auto v = administrator_test(pattern); v != PermissionVerdict::fine) return v;
    if (const auto v = destructive_test(pattern); v != PermissionVerdict::fine) return v;
  }
  return PermissionVerdict::fine;
}

std::optional<std::string> exact_shell_rule(std::string_view tool_name, std::string_view command) {
  if (!is_shell_tool(tool_name)) return std::nullopt;
  const std::string_view trimmed = trim(command);
  if (trimmed.empty()) return std::nullopt;
  for (std::string_view bad : {"&&", "||", ";", "|", ">", "<", "`", "$(", "\n", "&"}) {
    if (trimmed.find(bad) != std::string_view::npos) return std::nullopt;
  }
  if (trimmed.find_first_of("$*?(){}\r\n") != std::string_view::npos) return std::nullopt;
  std::string rule = std::string(tool_name) + "(" + std::string(trimmed) + ")";
  RefusedRequest request{std::string(tool_name), json::Value::object(), {}};
  request.tool_input["command"] = std::string(trimmed);
  if (evaluate_permission_request({rule}, request) != PermissionVerdict::fine) return std::nullopt;
  return rule;
}

bool exact_rule_allowed(std::string_view tool_name, std::string_view command, const std::vector<std::string>& allowed,
                        const json::Value& settings) {
  const auto rule = exact_shell_rule(tool_name, command);
  if (!rule || std::find(allowed.begin(), allowed.end(), *rule) == allowed.end()) return false;
  return settings_allow_all(settings, {*rule});
}

bool settings_allow_all(const json::Value& settings, const std::vector<std::string>& rules) {
  if (rules.empty()) return false;
  const json::Value* allow = allow_list(settings);
  if (!allow) return false;
  return std::all_of(rules.begin(), rules.end(), [&](const std::string& r) { return array_has_string(*allow, r); });
}

std::optional<json::Value> add_allow_rules(const json::Value& settings, const std::vector<std::string>& rules) {
  if (!settings.is_object()) return std::nullopt;
  json::Value out = settings;
  json::Value* permissions = out.find("permissions");
  if (!permissions) permissions = &(out["permissions"] = json::Value::object());
  if (!permissions->is_object()) return std::nullopt;
  json::Value* allow = permissions->find("allow");
  if (!allow) allow = &((*permissions)["allow"] = json::Value::array());
  if (!allow->is_array()) return std::nullopt;
  for (const auto& rule : rules) {
    if (!array_has_string(*allow, rule)) allow->push_back(rule);
  }
  return out;
}

std::string mask_command_secrets(std::string_view text) {
  std::string out(text);
  std::string lower = ascii_lower(out);
  // "Authorization:" headers: everything after the colon to the end of the
  // quoted argument or the line.
  for (size_t pos = 0; (pos = lower.find("authorization:", pos)) != std::string::npos;) {
    size_t from = pos + 14;
    while (from < out.size() && (out[from] == ' ' || out[from] == '\t')) ++from;
    size_t end = from;
    while (end < out.size() && out[end] != '"' && out[end] != '\'' && out[end] != '\n' && out[end] != '\r') ++end;
    if (end > from) {
      out.replace(from, end - from, "***");
      lower.replace(from, end - from, "***");
    }
    pos = from;
  }
  for (std::string_view key : {"token=", "password="}) {
    for (size_t pos = 0; (pos = lower.find(key, pos)) != std::string::npos;) {
      const size_t next = mask_value(out, pos + key.size(), "&;,");
      lower = ascii_lower(out);
      pos = std::max(next, pos + key.size());
    }
  }
  for (size_t pos = 0; (pos = lower.find("--password", pos)) != std::string::npos;) {
    size_t from = pos + 10;
    if (from < out.size() && (out[from] == ' ' || out[from] == '\t')) {
      while (from < out.size() && (out[from] == ' ' || out[from] == '\t')) ++from;
      from = mask_value(out, from, "");
      lower = ascii_lower(out);
    }
    pos = from;
  }
  return out;
}

}  // namespace qm::decisions
