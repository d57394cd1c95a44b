#include "core-lib/services/home_guard/hook.h"

#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <unordered_map>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/home_guard/glob_paths.h"
#include "core-lib/services/home_guard/guard_context.h"
#include "base/bounded_read.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/home_guard.h"
#include "decisions/never_read.h"
#include "decisions/round_permission.h"
#include "decisions/rule_paths.h"
#include "decisions/shell_expand.h"
#include "decisions/shell_rule_checks.h"
#include "decisions/shell_words.h"

namespace qm::services::home_guard {
namespace {

namespace fs = std::filesystem;
using decisions::ClosedFolder;
using json::Value;

std::string fill(std::string_view text, std::string_view value) {
  std::string out(text);
  if (const size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::string text_member(const Value* object, std::string_view key) {
  const Value* v = object ? object->find(key) : nullptr;
  return v && v->is_string() ? v->as_string().str() : std::string();
}

enum class ToolClass { none, command, file, search };

ToolClass tool_class(std::string_view name) {
  if (name == "Bash" || name == "PowerShell") return ToolClass::command;
  if (name == "Read" || name == "Edit" || name == "Write" || name == "MultiEdit" || name == "NotebookEdit") {
    return ToolClass::file;
  }
  if (name == "Glob" || name == "Grep") return ToolClass::search;
  return ToolClass::none;
}

// The guard lists are read only once a call needs them: a tool of no class
// opens no map.
class Guard {
 public:
  Guard(std::string project, std::string cwd) : project_(std::move(project)), cwd_(std::move(cwd)) {}

  const std::string& home() {
    places();
    return home_;
  }
  const std::string& cwd() {
    places();
    return resolved_cwd_;
  }
  const HomeGuardLists& lists() {
    if (!lists_) lists_ = home_guard_lists(project_, home());
    return *lists_;
  }

  // Where a path word of a call lands once "~" is read and every link of
  // the part that exists is followed; absent for a word that names no path.
  std::optional<std::string> landing(std::string_view word) {
    if (word.empty() || decisions::has_glob(word)) return std::nullopt;
    std::string path;
    if (word == "~" || word.starts_with("~/")) {
      if (home().empty()) return std::nullopt;
      path = home() + std::string(word.substr(1));
    } else if (word.starts_with('/')) {
      path = std::string(word);
    } else {
      if (cwd().empty()) return std::nullopt;
      path = (cwd() == "/" ? "" : cwd()) + "/" + std::string(word);
    }
    return decisions::resolved_path(path);
  }

  // Where a word of a shell command lands once the shell has expanded it:
  // the tilde forms and $HOME read, globs matched against this computer's
  // files, every link followed. Empty for a word that names no path;
  // nothing when the globs are more than the hook reads.
  std::optional<std::vector<std::string>> shell_landings(std::string_view word) {
    std::vector<std::string> bases;
    const decisions::TildeForm tilde = decisions::tilde_form(word);
    const auto from = [&](const std::string& base, std::string_view rest) {
      if (!base.empty()) bases.push_back((base == "/" ? "" : base) + std::string(rest.empty() ? "" : rest));
    };
    switch (tilde.kind) {
      case decisions::TildeKind::home:
        from(home(), tilde.rest);
        break;
      case decisions::TildeKind::user:
        from(user_home(tilde.user), tilde.rest);
        break;
      case decisions::TildeKind::previous_folder:  // where the shell was before: the home folder too
        from(home(), tilde.rest);
        [[fallthrough]];
      case decisions::TildeKind::working_folder:  // the shell's folder then: any it has been in
        from(cwd(), tilde.rest);
        for (const std::string& f : moved_to_) from(f, tilde.rest);
        break;
      case decisions::TildeKind::none:
        if (word.starts_with("$HOME") || word.starts_with("${HOME}")) {
          const std::string_view rest = word.substr(word.starts_with("$HOME") ? 5 : 7);
          if (rest.empty() || rest.starts_with('/')) from(home(), rest);
        } else if (word.starts_with('/')) {
          bases.emplace_back(word);
        } else if (!word.starts_with('$')) {
          // From the working folder, and from each folder the command moves to.
          if (!cwd().empty()) bases.push_back((cwd() == "/" ? "" : cwd()) + "/" + std::string(word));
          for (const std::string& f : moved_to_) bases.push_back((f == "/" ? "" : f) + "/" + std::string(word));
        }
        break;
    }
    std::vector<std::string> out;
    for (const std::string& base : bases) {
      auto paths = globs_.expand(base);
      if (!paths) return std::nullopt;
      for (const std::string& p : *paths) out.push_back(decisions::resolved_path(p));
    }
    return out;
  }

  // The folders a command moves to (cd, pushd, -C and --directory), where
  // its relative words may land too.
  void set_moved_to(std::vector<std::string> folders) { moved_to_ = std::move(folders); }

  std::optional<ClosedFolder> closed_at(const std::string& landed) {
    for (const ClosedFolder& f : lists().closed_folders) {
      if (decisions::is_at_or_under(f.path, landed)) return f;
    }
    return std::nullopt;
  }

 private:
  void places() {
    if (placed_) return;
    placed_ = true;
    const std::string home = home_folder_text();
    home_ = home.empty() ? std::string() : decisions::resolved_path(home);
    resolved_cwd_ = cwd_.empty() ? std::string() : decisions::resolved_path(cwd_);
  }

  // The home folder of the user `name`, from the system's user list, each
  // name looked up once.
  const std::string& user_home(const std::string& name) {
    if (auto it = user_homes_.find(name); it != user_homes_.end()) return it->second;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    std::string home;
    if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
      home = found->pw_dir;
    }
    return user_homes_.emplace(name, std::move(home)).first->second;
  }

  std::string project_;
  std::string cwd_;
  GlobPaths globs_;
  std::unordered_map<std::string, std::string> user_homes_;
  std::vector<std::string> moved_to_;
  bool placed_ = false;
  std::string home_;
  std::string resolved_cwd_;
  std::optional<HomeGuardLists> lists_;
};

// A file of keys or tokens by its name, a shell history or a process's
// environment, wherever it lies.
bool holds_credentials(const std::string& landed) {
  return decisions::is_credential_file_name(landed) || decisions::is_secret_system_file(landed);
}

std::string closed_reply(const ClosedFolder& folder) { return deny_reply(fill(kClosedFolderReason, folder.path)); }

// The words of a command that may name a file: operands, the value of a
// "--name=value" option, the file of a redirection.
std::vector<std::string> path_words(const std::vector<decisions::ShellWords>& commands) {
  std::vector<std::string> out;
  for (const auto& words : commands) {
    for (std::string w : words) {
      if (w.starts_with('-')) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos) continue;
        w.erase(0, eq + 1);
      }
      while (!w.empty() && (w.front() == '<' || w.front() == '>' || w.front() == '&')) w.erase(0, 1);
      if (!w.empty()) out.push_back(std::move(w));
    }
  }
  return out;
}

// The folders one command line may move to before its relative words are
// read; more is not read.
constexpr size_t kMostFolderMoves = 64;

// The words that name a folder a command moves to: the first operand of cd,
// pushd and chdir, and the value of -C and --directory (tar, git, make).
std::vector<std::string> folder_words(const std::vector<decisions::ShellWords>& commands) {
  std::vector<std::string> out;
  for (const auto& words : commands) {
    if (words.empty()) continue;
    const std::string name = decisions::program_name(words[0]);
    if (name == "cd" || name == "pushd" || name == "chdir") out.push_back(words.size() > 1 ? words[1] : "~");
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      if ((w == "-C" || w == "--directory") && i + 1 < words.size()) {
        out.push_back(words[i + 1]);
      } else if (w.starts_with("--directory=")) {
        out.push_back(w.substr(12));
      } else if (w.starts_with("-C") && w.size() > 2) {
        out.push_back(w.substr(2));
      }
    }
  }
  return out;
}

// The shell variables a command line sets (x=.ssh, export x=...), and the
// forms of a word once they are put in: HOME is the home folder, PWD the
// working folder, a variable the line does not set has the value the
// agent's environment gives it (the hook runs in it), else none.
class Variables {
 public:
  Variables(Guard& guard, const std::vector<decisions::ShellWords>& commands) : guard_(guard) {
    for (const auto& words : commands) {
      size_t i = !words.empty() && (words[0] == "export" || words[0] == "declare" || words[0] == "local" ||
                                    words[0] == "readonly" || words[0] == "typeset")
                     ? 1
                     : 0;
      for (; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0) break;
        std::string name = words[i].substr(0, eq);
        if (name.ends_with('+')) name.pop_back();
        values_[name] = words[i].substr(eq + 1);
      }
    }
  }

  // The word, and the word with its variables put in when that differs.
  // Nothing once the words put together grow past what the hook reads.
  std::optional<std::vector<std::string>> forms(const std::string& word) {
    std::vector<std::string> out{word};
    if (word.find('$') == std::string::npos) return out;
    const auto value_of = [&](std::string_view name) -> std::string {
      if (auto it = values_.find(std::string(name)); it != values_.end()) {
        return decisions::expand_variables(it->second, [](std::string_view) { return std::string(); })
            .value_or(std::string());
      }
      if (name == "HOME") return guard_.home();
      if (name == "PWD") return guard_.cwd();
      const char* env = std::getenv(std::string(name).c_str());
      return env ? env : "";
    };
    if (auto expanded = decisions::expand_variables(word, value_of); expanded && *expanded != word) {
      if (expanded->size() > bytes_left_) return std::nullopt;
      bytes_left_ -= expanded->size();
      out.push_back(std::move(*expanded));
    }
    return out;
  }

 private:
  Guard& guard_;
  size_t bytes_left_ = 4 * kLongestHookText;
  std::unordered_map<std::string, std::string> values_;
};

// Scripts given to a shell inside a command are read this deep.
constexpr int kMostScriptDepth = 4;

// Every simple command a shell text runs, with its words as the shell hands
// them (quotes, escapes and braces resolved), the scripts given to shells
// included. Nothing when the text is more than the hook reads.
bool read_commands(std::string_view text, std::vector<decisions::ShellWords>& out, int depth = 0) {
  auto commands = decisions::shell_commands_run(text);
  if (!commands) return false;
  for (auto& words : *commands) {
    auto expanded = decisions::expand_brace_words(words);
    if (!expanded) return false;
    const auto script = decisions::command_run(*expanded).script;
    out.push_back(std::move(*expanded));
    if (script && (depth >= kMostScriptDepth || !read_commands(*script, out, depth + 1))) return false;
  }
  return true;
}

// The commands written again as one shell text, every word quoted: what
// the text checks read once the shell has done its own reading.
std::string as_read(const std::vector<decisions::ShellWords>& commands) {
  std::string text;
  for (const auto& words : commands) {
    for (size_t i = 0; i < words.size(); ++i) text += (i ? " " : "") + base::shell_single_quoted(words[i]);
    text += '\n';
  }
  return text;
}

// The refusal for where a command's words land once expanded: the folders
// it moves to first, then each path word; a link (one inside the vault too)
// leads where it points.
std::optional<std::string> judge_landings(Guard& guard, const std::vector<decisions::ShellWords>& commands) {
  Variables variables(guard, commands);
  const auto landings_of = [&](const std::string& word) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> out;
    const auto forms = variables.forms(word);
    if (!forms) return std::nullopt;
    for (const std::string& form : *forms) {
      auto landed = guard.shell_landings(form);
      if (!landed) return std::nullopt;
      out.insert(out.end(), landed->begin(), landed->end());
    }
    return out;
  };
  std::vector<std::string> moved_to;
  for (const std::string& word : folder_words(commands)) {
    const auto folders = landings_of(word);
    if (!folders || moved_to.size() + folders->size() > kMostFolderMoves) return deny_reply(kUnreadableReason);
    moved_to.insert(moved_to.end(), folders->begin(), folders->end());
  }
  guard.set_moved_to(std::move(moved_to));
  for (const std::string& word : path_words(commands)) {
    const auto landings = landings_of(word);
    if (!landings) return deny_reply(kUnreadableReason);
    for (const std::string& landed : *landings) {
      if (decisions::permission_record_of(landed) != decisions::PermissionRecord::none) return ledger_change_reply();
    }
    for (const std::string& landed : *landings) {
      if (auto f = guard.closed_at(landed)) return closed_reply(*f);
    }
    for (const std::string& landed : *landings) {
      if (holds_credentials(landed)) return deny_with_source_rule("`" + word + "` holds credentials");
    }
  }
  return std::nullopt;
}

std::optional<std::string> judge_command(Guard& guard, std::string_view tool, std::string_view command,
                                         const std::string& project, const HookLinks& links) {
  if (mentions_permission_ledger(command) || decisions::mentions_permission_record(command)) {
    return ledger_change_reply();
  }
  std::vector<decisions::ShellWords> commands;
  if (!read_commands(command, commands)) return deny_reply(kUnreadableReason);
  const std::string read = as_read(commands);
  if (decisions::mentions_permission_record(read)) return ledger_change_reply();
  auto secret = decisions::secret_command_reason(false, command);
  if (!secret) secret = decisions::secret_command_reason(false, read);
  if (secret) {
    const auto rule = decisions::exact_shell_rule(tool, command);
    if (!rule || !links.allowed_rules) return deny_with_source_rule(*secret);
    const auto allowed = links.allowed_rules(project);
    if (!allowed) return deny_with_source_rule(*secret);
    Value settings;
    if (auto text =
            base::read_bounded(fs::path(project) / ".claude" / "settings.local.json", base::FileKind::configuration)) {
      if (auto parsed = codec::read_from_text<Value>(*text)) settings = std::move(*parsed);
    }
    if (!decisions::exact_rule_allowed(tool, command, *allowed, settings)) return deny_with_source_rule(*secret);
  }
  for (std::string_view text : {std::string_view(command), std::string_view(read)}) {
    if (auto f =
            decisions::closed_folder_reached(false, text, guard.cwd(), guard.home(), guard.lists().closed_folders)) {
      return closed_reply(*f);
    }
  }
  if (auto reply = judge_landings(guard, commands)) return reply;
  for (std::string_view text : {std::string_view(command), std::string_view(read)}) {
    if (auto why =
            decisions::home_search_reason(false, text, guard.cwd(), guard.home(), guard.lists().readable_roots)) {
      return deny_with_home_rule(*why);
    }
  }
  return std::nullopt;
}

std::optional<std::string> judge_file(Guard& guard, std::string_view tool, const std::string& path) {
  const auto landed = guard.landing(path);
  const auto record = [&](std::string_view p) { return decisions::permission_record_of(p); };
  const bool receipts = record(path) == decisions::PermissionRecord::answer_receipts ||
                        (landed && record(*landed) == decisions::PermissionRecord::answer_receipts);
  const bool settings = mentions_permission_ledger(path) ||
                        record(path) == decisions::PermissionRecord::settings_or_ledger ||
                        (landed && record(*landed) == decisions::PermissionRecord::settings_or_ledger);
  if (receipts || (settings && tool != "Read")) return ledger_change_reply();
  if (auto f =
          decisions::closed_folder_for_file(false, path, guard.cwd(), guard.home(), guard.lists().closed_folders)) {
    return closed_reply(*f);
  }
  if (landed) {
    if (auto f = guard.closed_at(*landed)) return closed_reply(*f);
  }
  if (decisions::is_credential_file_name(path) || (landed && holds_credentials(*landed))) {
    return deny_with_source_rule("`" + path + "` holds credentials");
  }
  return std::nullopt;
}

// The folder a glob pattern starts from: the part before its first glob
// character, up to the last "/".
std::string pattern_folder(std::string_view pattern) {
  const size_t glob = pattern.find_first_of("*?[{");
  std::string_view head = pattern.substr(0, glob);
  if (glob != std::string_view::npos) {
    const size_t slash = head.rfind('/');
    head = slash == std::string_view::npos ? std::string_view() : head.substr(0, slash == 0 ? 1 : slash);
  }
  return std::string(head);
}

std::optional<std::string> judge_search(Guard& guard, const std::string& root, const std::string& pattern) {
  const auto landed = guard.landing(root);
  if (decisions::permission_record_of(root) == decisions::PermissionRecord::answer_receipts ||
      (landed && decisions::permission_record_of(*landed) == decisions::PermissionRecord::answer_receipts)) {
    return ledger_change_reply();
  }
  if (auto f = decisions::closed_folder_reached(false, "ls '" + root + "'", guard.cwd(), guard.home(),
                                                guard.lists().closed_folders)) {
    return closed_reply(*f);
  }
  if (landed) {
    if (auto f = guard.closed_at(*landed)) return closed_reply(*f);
  }
  // An absolute pattern searches where it starts, whatever the root.
  const std::string start = pattern_folder(pattern);
  if (start.starts_with('/') || start == "~" || start.starts_with("~/")) {
    if (auto f = decisions::closed_folder_reached(false, "ls '" + start + "'", guard.cwd(), guard.home(),
                                                  guard.lists().closed_folders)) {
      return closed_reply(*f);
    }
    if (const auto at = guard.landing(start)) {
      if (auto f = guard.closed_at(*at)) return closed_reply(*f);
      if (decisions::search_root_looks_through_home(false, *at, guard.home(), guard.lists().readable_roots)) {
        return deny_with_home_rule("A search from `" + start + "` looks through the home folder");
      }
    }
  }
  const std::string judged = landed ? *landed : root;
  if (decisions::search_root_looks_through_home(false, judged, guard.home(), guard.lists().readable_roots)) {
    return deny_with_home_rule("A search from `" + root + "` looks through the home folder");
  }
  return std::nullopt;
}

// A refused command that one exact rule could allow goes to the
// refused-request hook, which has the person asked on a card.
std::string offer_card(std::string reply, std::string_view input, std::optional<std::string_view> env_project,
                       const HookLinks& links) {
  auto parsed = codec::read_from_text<Value>(input);
  if (!parsed || !parsed->is_object() || !links.record_refusal) return reply;
  Value request = std::move(*parsed);
  const std::string tool = text_member(&request, "tool_name");
  const std::string command = text_member(request.find("tool_input"), "command");
  const auto secret = decisions::secret_command_reason(false, command);
  if (!secret) return reply;
  // Only the secret check's own refusal: a command the person already
  // allowed and refused for another reason gains nothing from a card.
  if (reply != deny_with_source_rule(*secret)) return reply;
  const auto rule = decisions::exact_shell_rule(tool, command);
  if (!rule || rule->size() < tool.size() + 2) return reply;
  const std::string content = rule->substr(tool.size() + 1, rule->size() - tool.size() - 2);

  Value suggestion = Value::object();
  suggestion["behavior"] = "allow";
  Value one = Value::object();
  one["ruleContent"] = content;
  one["toolName"] = tool;
  suggestion["rules"].push_back(std::move(one));
  suggestion["type"] = "addRules";
  Value suggestions = Value::array();
  suggestions.push_back(std::move(suggestion));
  request["permission_suggestions"] = std::move(suggestions);
  if (!links.record_refusal(json::to_text(request), env_project)) return reply;

  auto answer = codec::read_from_text<Value>(reply);
  if (!answer) return reply;
  Value* out = answer->find("hookSpecificOutput");
  Value* reason = out ? out->find("permissionDecisionReason") : nullptr;
  if (!reason || !reason->is_string()) return reply;
  *reason = reason->as_string() + " " + std::string(kCardAskedReason);
  return json::to_text(*answer);
}

// Whether a text the hook would read passes `test`.
bool any_examined(const Value* tool_input, bool (*test)(std::string_view)) {
  if (!tool_input) return false;
  for (std::string_view key : {"command", "file_path", "notebook_path", "path", "pattern"}) {
    const Value* v = tool_input->find(key);
    if (v && v->is_string() && test(v->as_string())) return true;
  }
  return false;
}

bool too_long(std::string_view text) { return text.size() > kLongestHookText; }

// A NUL cuts a path short where the system reads it: what it names is not
// what the hook would judge.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A tool name as it may stand in a reason: one line, at most 80 characters.
std::string one_line_name(std::string_view name) {
  std::string out;
  for (char c : base::utf8_prefix(name, 80)) out += (static_cast<unsigned char>(c) < 0x20 || c == '`') ? ' ' : c;
  return out.empty() ? std::string("(no name)") : "`" + out + "`";
}

std::optional<std::string> judge(std::string_view input, std::optional<std::string_view> env_project,
                                 const HookLinks& links) {
  auto parsed = codec::read_from_text<Value>(input);
  if (!parsed) return deny_reply(kUnreadableReason);
  const Value& call = *parsed;
  const std::string cwd = text_member(&call, "cwd");
  const std::string project = env_project && !env_project->empty() ? std::string(*env_project) : cwd;
  const std::string tool = text_member(&call, "tool_name");
  const Value* tool_input = call.find("tool_input");

  const ToolClass kind = tool_class(tool);
  // The hook is installed for the tools it knows; a call of another one
  // (a changed matcher, a renamed tool) is not let through unexamined.
  if (kind == ToolClass::none) return deny_reply(fill(kUnknownToolReason, one_line_name(tool)));
  if (any_examined(tool_input, too_long) || too_long(cwd)) return deny_reply(kTooLongReason);
  if (any_examined(tool_input, holds_nul) || holds_nul(cwd)) return deny_reply(kUnreadableReason);

  Guard guard(project, cwd);
  std::optional<std::string> reply;
  switch (kind) {
    case ToolClass::none:
      return std::nullopt;
    case ToolClass::command:
      reply = judge_command(guard, tool, text_member(tool_input, "command"), project, links);
      break;
    case ToolClass::file: {
      const Value* file = tool_input ? tool_input->find("file_path") : nullptr;
      const std::string path =
          file && file->is_string() ? file->as_string().str() : text_member(tool_input, "notebook_path");
      reply = judge_file(guard, tool, path);
      break;
    }
    case ToolClass::search: {
      const Value* root = tool_input ? tool_input->find("path") : nullptr;
      reply = judge_search(guard, root && root->is_string() ? root->as_string().str() : cwd,
                           tool == "Glob" ? text_member(tool_input, "pattern") : std::string());
      break;
    }
  }
  if (!reply) return std::nullopt;
  return offer_card(std::move(*reply), input, env_project, links);
}

}  // namespace

std::string deny_reply(std::string_view reason) {
  Value out = Value::object();
  Value& specific = out["hookSpecificOutput"];
  specific["hookEventName"] = "PreToolUse";
  specific["permissionDecision"] = "deny";
  specific["permissionDecisionReason"] = reason;
  return json::to_text(out);
}

std::string ledger_change_reply() { return deny_reply(kLedgerReason); }
std::string deny_with_source_rule(std::string_view finding) { return deny_reply(fill(kSourceRuleReason, finding)); }
std::string deny_with_home_rule(std::string_view finding) { return deny_reply(fill(kHomeRuleReason, finding)); }

bool mentions_permission_ledger(std::string_view text) {
  return base::ascii_lower(text).find("round-permissions.json") != std::string::npos;
}

std::optional<std::string> never_read_hook(std::string_view input, std::optional<std::string_view> project,
                                           const HookLinks& links) {
  // A pre-tool hook that fails lets the tool run: every failure refuses.
  try {
    const decisions::ResolvedPathMemo memo;
    return judge(input, project, links);
  } catch (const std::exception&) {
    return deny_reply(kUnreadableReason);
  }
}

}  // namespace qm::services::home_guard
