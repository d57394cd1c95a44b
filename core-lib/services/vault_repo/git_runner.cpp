#include <fmt/core.h>

#include <ctime>
#include <set>
#include <span>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/program_guard.h"

namespace qm::vault_repo {

namespace {

constexpr std::chrono::seconds kGitLimit{300};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// What the vault's own files (its .git/config, the files that includes, a
// worktree's config) can set to make git start a program. Those files can be
// written by more than the person, so git never takes a program from them.
//
// Keys are matched as `git config --list` prints them: section and name in
// lower case, a subsection as written ("*" stands for any subsection).
struct KeyShape {
  std::string_view section;
  std::string_view subsection;  // empty: the key has none; "*": any
  std::string_view name;        // "*": any name
  std::string_view safe;        // the value put in its place
};

constexpr KeyShape kProgramKeys[] = {
    {"core", "", "fsmonitor", "false"},
    {"core", "", "hookspath", "/dev/null"},
    {"core", "", "sshcommand", "ssh"},
    {"core", "", "pager", "cat"},
    {"core", "", "editor", "true"},
    {"core", "", "askpass", ""},
    {"core", "", "alternaterefscommand", ""},
    {"sequence", "", "editor", "true"},
    {"pager", "", "*", "false"},
    {"diff", "", "external", ""},
    {"diff", "*", "command", ""},
    {"diff", "*", "textconv", ""},
    {"filter", "*", "clean", ""},
    {"filter", "*", "smudge", ""},
    {"filter", "*", "process", ""},
    {"filter", "*", "required", "false"},
    {"merge", "*", "driver", ""},
    {"credential", "", "helper", ""},
    {"credential", "*", "helper", ""},
    {"gpg", "", "program", "gpg"},
    {"gpg", "openpgp", "program", "gpg"},
    {"gpg", "x509", "program", "gpgsm"},
    {"gpg", "ssh", "program", "ssh-keygen"},
    {"gpg", "ssh", "defaultkeycommand", ""},
    {"uploadpack", "", "packobjectshook", ""},
    {"difftool", "*", "cmd", ""},
    {"mergetool", "*", "cmd", ""},
    {"interactive", "", "difffilter", ""},
    // git-lfs, started by the person's own filter, reads these of the
    // repository too: transfer agents and extensions are programs.
    {"lfs", "*", "path", ""},
    {"lfs", "*", "clean", ""},
    {"lfs", "*", "smudge", ""},
    {"lfs", "", "standalonetransferagent", ""},
};

// Keys whose repository value a later one cannot replace (git takes the first
// of several, or runs each): a repository that sets them is not run at all.
constexpr KeyShape kRefusedKeys[] = {
    {"remote", "*", "uploadpack", ""},
    {"remote", "*", "receivepack", ""},
    {"core", "", "gitproxy", ""},
};

struct KeyParts {
  std::string_view section, subsection, name;
};

KeyParts split_key(std::string_view key) {
  const auto first = key.find('.');
  const auto last = key.rfind('.');
  if (first == std::string_view::npos) return {key, {}, {}};
  if (first == last) return {key.substr(0, first), {}, key.substr(first + 1)};
  return {key.substr(0, first), key.substr(first + 1, last - first - 1), key.substr(last + 1)};
}

const KeyShape* shape_of(std::string_view key, std::span<const KeyShape> shapes) {
  const KeyParts k = split_key(key);
  for (const KeyShape& s : shapes) {
    if (k.section != s.section) continue;
    if (s.subsection.empty() ? !k.subsection.empty() : (s.subsection != "*" && k.subsection != s.subsection)) continue;
    if (s.subsection == "*" && k.subsection.empty()) continue;
    if (s.name != "*" && k.name != s.name) continue;
    return &s;
  }
  return nullptr;
}

// The files of git's "global" scope, as git finds them.
std::vector<std::filesystem::path> global_git_settings() {
  if (const char* given = std::getenv("GIT_CONFIG_GLOBAL")) return {std::filesystem::path(given)};
  std::vector<std::filesystem::path> files;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const auto home = base::home_dir();
  if (xdg && *xdg == '/')
    files.push_back(std::filesystem::path(xdg) / "git" / "config");
  else if (home)
    files.push_back(*home / ".config" / "git" / "config");
  if (home) files.push_back(*home / ".gitconfig");
  return files;
}

bool repository_scope(std::string_view scope) { return scope == "local" || scope == "worktree"; }

// The always-on part: the system's own merge rule, and nothing a repository
// file could switch on in the commands this runner gives.
void append_fixed_overrides(std::vector<std::string>& args) {
  for (const char* kv : {"core.fsmonitor=false", "core.hooksPath=/dev/null", "core.pager=cat", "core.editor=true",
                         "sequence.editor=true", "protocol.ext.allow=never", "merge.app-regenerated.driver=true",
                         "submodule.recurse=false", "fetch.recurseSubmodules=false", "push.recurseSubmodules=no",
                         "gc.auto=0", "maintenance.auto=false", "log.showSignature=false"}) {
    args.insert(args.end(), {"-c", kv});
  }
}

}  // namespace

Result<std::vector<std::string>> repository_overrides(std::string_view listing) {
  struct Entry {
    std::string_view scope, key, value;
  };
  std::vector<Entry> entries;
  // `--show-scope -z`: scope NUL key LF value NUL (no LF and no value for a
  // bare boolean key).
  std::size_t at = 0;
  while (at < listing.size()) {
    const auto scope_end = listing.find('\0', at);
    if (scope_end == std::string_view::npos) break;
    const auto entry_end = listing.find('\0', scope_end + 1);
    std::string_view entry = listing.substr(
        scope_end + 1, entry_end == std::string_view::npos ? std::string_view::npos : entry_end - scope_end - 1);
    const auto lf = entry.find('\n');
    entries.push_back({listing.substr(at, scope_end - at), entry.substr(0, lf),
                       lf == std::string_view::npos ? std::string_view() : entry.substr(lf + 1)});
    if (entry_end == std::string_view::npos) break;
    at = entry_end + 1;
  }
  std::vector<std::string> out;
  std::set<std::string_view> done;
  for (const Entry& e : entries) {
    if (!repository_scope(e.scope) || done.contains(e.key)) continue;
    // `-c` splits at the first "=": a subsection holding one could not be
    // overridden.
    const bool unsayable = e.key.find('=') != std::string_view::npos && shape_of(e.key, kProgramKeys);
    if (shape_of(e.key, kRefusedKeys) || unsayable) {
      return fail(
          fmt::format("the vault's git configuration sets {}, which would make git run a program; "
                      "the sync runs no git command until it is removed",
                      e.key));
    }
    const KeyShape* shape = shape_of(e.key, kProgramKeys);
    if (!shape) continue;
    done.insert(e.key);
    // The safe value first, then the person's own values from outside the
    // repository again: git keeps the last of a single value and starts a
    // list afresh at an empty one.
    out.insert(out.end(), {"-c", fmt::format("{}={}", e.key, shape->safe)});
    for (const Entry& other : entries) {
      if (other.key == e.key && !repository_scope(other.scope) && other.scope != "command") {
        out.insert(out.end(), {"-c", fmt::format("{}={}", other.key, other.value)});
      }
    }
  }
  return out;
}

std::optional<std::filesystem::path> probe_git_program() {
  static const std::optional<std::filesystem::path> found = []() -> std::optional<std::filesystem::path> {
    platform::SpawnOptions opts;
    opts.program = "git";
    opts.args = {"--version"};
    opts.in = platform::Stdio::inherit;
    opts.out = opts.err = platform::Stdio::null;
    auto run = platform::run_captured(opts, std::chrono::seconds(30));
    if (run && run->status.success()) return std::filesystem::path("git");
    return std::nullopt;
  }();
  return found;
}

Result<std::string> run_git(VaultRepo& repo, const std::vector<std::string>& args) {
  return run_git_with_limit(repo, args, kGitLimit);
}

Result<void> guard_git_child(platform::SpawnOptions& opts, const std::filesystem::path& root,
                             std::chrono::milliseconds limit) {
  // The person's own git settings are trusted to name programs; not where an
  // agent round could have written them.
  for (const std::filesystem::path& file : global_git_settings()) {
    if (auto refused = platform::file_use_refusal(file, "git's settings")) return fail(*refused);
  }
  const std::vector<std::string> command = std::move(opts.args);
  // The configuration as git itself reads it (includes followed), to find what
  // the repository's own files set.
  opts.args = {"-C", root.string()};
  append_fixed_overrides(opts.args);
  opts.args.insert(opts.args.end(), {"config", "--list", "--includes", "--show-scope", "-z"});
  auto listed = platform::run_captured(opts, limit);
  if (!listed) return fail(Error("cannot run git", listed.error()));
  if (listed->timed_out) return fail("git config --list took too long and was stopped");
  // A repository without configuration lists nothing and ends with status 1.
  auto overrides = repository_overrides(listed->status.success() ? listed->out : std::string());
  if (!overrides) return fail(overrides.error());
  opts.args = {"-C", root.string()};
  opts.args.insert(opts.args.end(), overrides->begin(), overrides->end());
  append_fixed_overrides(opts.args);
  opts.args.insert(opts.args.end(), command.begin(), command.end());
  return {};
}

Result<std::string> run_git_with_limit(VaultRepo& repo, const std::vector<std::string>& args,
                                       std::chrono::milliseconds limit) {
  if (!repo.git()) return fail("no git command on this Mac");
  const char* path = std::getenv("PATH");
  std::string path_text = path && base::is_valid_utf8(path) ? path : "";
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::absolute(repo.root(), ec);
  const char* git_dir = git_repository_path(repo.parts().repo.get());
  platform::SpawnOptions opts;
  opts.program = *repo.git();
  // git's messages are read as English whatever the person's locale. The
  // repository and its working tree are named outright, so neither a
  // `core.worktree` in its configuration nor a repository above the vault
  // decides where git works.
  opts.env = {{"PATH", path_text},
              {"GIT_TERMINAL_PROMPT", "0"},
              {"GIT_LFS_SKIP_PUSH_LOCK_VERIFY", "1"},
              {"LC_ALL", "C"},
              {"LANGUAGE", std::nullopt},
              {"GIT_DIR", git_dir ? std::string(git_dir) : (root / ".git").string()},
              {"GIT_WORK_TREE", root.string()},
              // Nothing below the vault is taken for a repository by a git
              // that looks for one, nor anything above it.
              {"GIT_CEILING_DIRECTORIES", root.string()}};
  opts.in = platform::Stdio::null;
  opts.out = opts.err = platform::Stdio::pipe;

  // The vault's repository is always named outright: no folder that only
  // has a repository's shape is ever taken for one.
  opts.args = {"-c", "safe.bareRepository=explicit"};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  if (auto guarded = guard_git_child(opts, root, limit); !guarded) return fail(guarded.error());
  auto run = platform::run_captured(opts, limit);
  if (!run) return fail(Error("cannot run git", run.error()));
  if (run->timed_out) {
    return fail(fmt::format("git {} took longer than {}s and was stopped", joined(args),
                            std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  }
  if (run->status.success()) return base::is_valid_utf8(run->out) ? run->out : std::string();
  std::string err = base::is_valid_utf8(run->err) ? run->err : std::string();
  return fail(fmt::format("git {}: {}", joined(args), base::trim(err)));
}

std::string utc_now_stamp() { return base::now_utc_seconds_text(); }

}  // namespace qm::vault_repo
