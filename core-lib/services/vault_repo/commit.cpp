#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/log.h"
#include "base/paths.h"
#include "decisions/tool_entries.h"

namespace qm::vault_repo {

// Whether `path` lies in (or is) what the person's tools load and run: a
// repository's HEAD or .git (in any letter case), .gitmodules, .envrc, an
// editor's settings, a nested .obsidian, node_modules/.bin. Those a round
// may have planted in a folder it writes, and a clone of the vault must
// never carry them; the managed ignore block stays as it is, so they are
// left out here, at the add, like every other path the commit does not
// take. The vault's own top-level entries are the person's and stay in.
// The quarantine in the vault's settings folder, which holds what rounds
// planted, stays out whatever the ignore files say. A .gitignore or
// .gitattributes below the top folders is no such entry: the person's own
// steer the commits as git means them to and travel with them (one a round
// makes is moved out at once, as the other kinds are).
bool in_tool_entry(StagingFilter& f, std::string_view path) {
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view top = path.substr(0, slash);
  if (base::is_settings_folder_name(std::string(top)) && path.substr(slash + 1).starts_with("quarantine/")) return true;
  bool parent_is_top = true;
  while (slash != std::string_view::npos) {
    const std::size_t next = path.find('/', slash + 1);
    const std::string_view prefix = next == std::string_view::npos ? path : path.substr(0, next);
    if (prefix.size() == slash + 1) break;  // a folder's own trailing "/"
    // Every component but the last is a folder; the path itself is a file
    // or a link (what the index holds). Folders are judged once each; the
    // files, one a path, are not kept.
    const auto judge = [&] {
      const vault::ToolEntry kind = vault::tool_entry_kind(prefix, parent_is_top, next != std::string_view::npos);
      return kind != vault::ToolEntry::none && kind != vault::ToolEntry::git_rules;
    };
    if (next == std::string_view::npos) return judge();
    const auto [judged, made] = f.tool_entries.try_emplace(std::string(prefix), false);
    if (made) judged->second = judge();
    if (judged->second) return true;
    parent_is_top = false;
    slash = next;
  }
  return false;
}

int staging_filter(const char* path, StagingFilter* f) {
  const std::string p(path);
  if (f->unreadable.contains(p)) return 1;
  // A file that cannot be read would stop the add, and each try after it
  // would stop at the next one: every such file is left out here, before
  // the library opens it.
  if (!p.ends_with('/')) {
    if (auto why = why_unreadable(f->parts->root / p)) {
      leave_out_unreadable(*f->parts, p, *why);
      f->unreadable.insert(p);
      return 1;
    }
  }
  if (in_tool_entry(*f, p)) return 1;
  // The working tree's listing hands over a folder whole only when it holds
  // a repository of its own (a ".git" folder or file): the library cannot
  // stage such a path, and one such folder would stop every commit.
  if (p.ends_with('/')) {
    if (f->parts->nested_repos_warned.insert(p).second) {
      log::warn(kLogTarget, "vault-sync: {} holds a git repository of its own — passed over, the rest is committed", p);
    }
    return 1;
  }
  if (f->lfs && f->lfs->contains(p)) {
    ++f->lfs_skips;
    return 1;
  }
  // A huge file that was never committed stays out: a multi-gigabyte video
  // dropped into the vault must not be copied into every clone's history.
  if (f->index ? git_index_get_bypath(f->index, path, 0) == nullptr : f->untracked.contains(p)) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(f->parts->root / p, ec);
    if (!ec && size > kLargeFileLimit) {
      if (f->parts->too_large_warned.insert(p).second) {
        log::warn(kLogTarget,
                  "vault-sync: {} is {} MB, over the {} MB limit — left out of every commit (move it to Media/ or "
                  "ignore it)",
                  p, size / (1024 * 1024), kLargeFileLimit / (1024 * 1024));
      }
      return 1;
    }
  }
  return 0;
}

namespace {

// Stages each change of the working tree that `spec` takes and the filter
// lets through (the untracked files too when asked): a file that is there is
// added, one that is gone is removed. The library's own "add all" would open
// every changed file before it asks the filter, whatever its pathspec says,
// and stop at a tracked one this user cannot read; the walk here passes the
// pathspec over instead.
int stage_changes(git_repository* r, git_index* index, const git_strarray& spec, bool untracked, StagingFilter& f) {
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  opts.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  if (untracked) opts.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
  opts.pathspec = spec;
  git_diff* raw = nullptr;
  if (int rc = git_diff_index_to_workdir(&raw, r, index, &opts); rc < 0) return rc;
  DiffPtr diff(raw);
  const std::size_t n = git_diff_num_deltas(raw);
  for (std::size_t i = 0; i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(raw, i);
    const char* path = delta->old_file.path;
    if (int skip = staging_filter(path, &f); skip != 0) {
      if (skip < 0) return skip;
      continue;
    }
    const bool there = (delta->new_file.flags & GIT_DIFF_FLAG_EXISTS) != 0;
    const int rc = there ? git_index_add_bypath(index, delta->new_file.path) : git_index_remove_bypath(index, path);
    if (rc < 0) return rc;
    if (there) f.added.emplace_back(delta->new_file.path);
  }
  return 0;
}

int leave_tool_entries(git_index* index, StagingFilter& f) {
  std::vector<std::string> leaving;
  for (std::size_t i = 0; i < git_index_entrycount(index); ++i)
    if (const git_index_entry* e = git_index_get_byindex(index, i); e && in_tool_entry(f, e->path))
      leaving.emplace_back(e->path);
  for (const std::string& path : leaving)
    if (int rc = git_index_remove_bypath(index, path.c_str()); rc < 0) return rc;
  return 0;
}

// The folders below the vault that reach either limit, each the first on
// its way down.
std::vector<std::string> folders_git_cannot_take(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::vector<std::pair<std::string, int>> pending{{"", 0}};
  while (!pending.empty()) {
    auto [rel, depth] = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(rel.empty() ? root : root / rel, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code kind;
      if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
      const std::string name = it->path().filename().string();
      if (rel.empty() && name == ".git") continue;
      const std::string below = rel.empty() ? name : rel + "/" + name;
      if (depth + 1 >= kDeepestFolder || below.size() >= kLongestFolderPath)
        out.push_back(below);
      else
        pending.emplace_back(below, depth + 1);
    }
  }
  return out;
}

// An ignore rule that names exactly the folder `rel` below the vault. Rules
// are lines: a line break in a name (which whoever made the folder chose)
// would start a rule of its own, so it is matched as any one character.
std::string exact_folder_rule(std::string_view rel) {
  std::string rule = "/";
  for (char c : rel) {
    if (c == '\n' || c == '\r') {
      rule += '?';
      continue;
    }
    if (c == '*' || c == '?' || c == '[' || c == '\\' || c == ' ' || c == '!' || c == '#') rule += '\\';
    rule += c;
  }
  return rule + "/";
}

bool says_git_cannot_take_a_path(const Error& failure) {
  const std::string& m = failure.message();
  return m.find("nesting too deep") != std::string::npos || m.find("too long") != std::string::npos ||
         m.find("ENAMETOOLONG") != std::string::npos;
}

}  // namespace

bool leave_out_unreadable(RepoParts& parts, const std::string& path, std::string_view why) {
  {
    std::lock_guard lock(parts.unreadable_lock);
    if (!parts.unreadable.insert(path).second) return false;
  }
  log::warn(kLogTarget, "vault-sync: cannot read {} ({}) — left out of every commit until it is readable or ignored",
            path, why);
  return true;
}

std::optional<std::string> why_unreadable(const std::filesystem::path& full) {
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) {
    // Only these say the entry is gone; a folder on the way that this user
    // may not list or search says nothing of what it holds.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return std::string(std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  if (::access(full.c_str(), R_OK) != 0 && errno == EACCES) return std::string(std::strerror(EACCES));
  return std::nullopt;
}

Pathspec everything_but(const RepoParts& parts, const std::set<std::string>& unreadable) {
  Pathspec spec;
  for (const std::string& path : unreadable) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(parts.root / path, ec))) continue;
    // The library reads wildcards in a pathspec: a backslash makes each
    // one in a name literal.
    std::string item = "!";
    for (char c : path) {
      if (c == '*' || c == '?' || c == '[' || c == '\\') item += '\\';
      item += c;
    }
    spec.items.push_back(std::move(item));
  }
  spec.items.emplace_back("*");  // the first item a path matches decides
  return spec;
}

std::optional<std::string> unreadable_path(RepoParts& parts, const std::string& message) {
  if (message.find("Permission denied") == std::string::npos) return std::nullopt;
  constexpr std::string_view kOpen = "failed open - '";
  const auto start = message.find(kOpen);
  if (start == std::string::npos) return std::nullopt;
  // The last quote closes the path: the path may hold quotes of its own.
  const auto end = message.rfind('\'');
  if (end == std::string::npos || end < start + kOpen.size()) return std::nullopt;
  const std::filesystem::path full(message.substr(start + kOpen.size(), end - start - kOpen.size()));
  auto relative_to = [&](const std::filesystem::path& base) -> std::optional<std::string> {
    auto rel = full.lexically_relative(base);
    if (rel.empty() || rel.native().starts_with("..")) return std::nullopt;
    return rel.generic_string();
  };
  if (auto rel = relative_to(parts.root)) return rel;
  if (const char* wd = git_repository_workdir(parts.repo.get())) return relative_to(wd);
  return std::nullopt;
}

bool leave_out_what_git_cannot_take(RepoParts& parts, const Error& failure) {
  if (!says_git_cannot_take_a_path(failure)) return false;
  bool found = false;
  for (const std::string& folder : folders_git_cannot_take(parts.root)) {
    {
      std::lock_guard lock(parts.unreadable_lock);
      if (!parts.left_out.insert(folder).second) continue;
    }
    if (int rc = git_ignore_add_rule(parts.repo.get(), exact_folder_rule(folder).c_str()); rc < 0) {
      log::warn(kLogTarget, "vault-sync: {} cannot be left out of the commits: {}", folder, lib_error(rc).display());
      continue;
    }
    log::warn(kLogTarget,
              "vault-sync: {} lies too deep or its path is too long for git — left out of every commit, the rest is "
              "committed",
              folder);
    found = true;
  }
  return found;
}

std::uint64_t left_out_count(RepoParts& parts) {
  std::lock_guard lock(parts.unreadable_lock);
  std::uint64_t n = 0;
  for (const std::string& folder : parts.left_out) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(parts.root / folder, ec))) ++n;
  }
  return n;
}

namespace {

// A commit made onto the kept branch while the person checked out something
// else (their index was read for it, their HEAD moved after the look): taken
// back off the branch while the branch still points at it. The files it
// holds stay in the work tree and in the index the person's checkout has.
void take_back_if_checkout_moved(VaultRepo& repo, const git_oid& made, const std::optional<git_oid>& before) {
  if (check_on_kept_branch(repo)) return;
  git_repository* r = repo.parts().repo.get();
  const std::string ref = fmt::format("refs/heads/{}", *kept_branch(repo));
  git_reference* raw = nullptr;
  int rc = -1;
  if (before) {
    rc = git_reference_create_matching(&raw, r, ref.c_str(), &*before, 1, &made, "vault-sync: taken back");
    git_reference_free(raw);
  }
  log::warn(kLogTarget, "vault-sync: the checkout moved away from {} during a commit — {}", *kept_branch(repo),
            rc == 0 ? "the commit was taken back off the branch; its files stay in the work tree"
                    : "the branch was left as it is");
}

}  // namespace

Result<std::optional<std::string>> commit_all(VaultRepo& repo, const std::string& message) {
  RepoParts& parts = repo.parts();
  git_repository* r = parts.repo.get();
  // The person's own checkout (another branch, a detached HEAD, a bisect)
  // is never committed onto: whatever vault sync committed there would
  // leave the work tree with the person's next checkout.
  if (auto on = check_on_kept_branch(repo); !on) return fail(on.error());
  // A few changes are committed without loading git's index of every
  // tracked file; anything else takes the library's road below.
  if (auto streamed = commit_streamed(repo, message)) return std::move(*streamed);
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, r); rc < 0) return fail(lib_error(rc));
  IndexPtr index(raw);
  // The index's stamp on both sides of its read: one that moved meanwhile
  // may hold what nobody checked.
  const std::filesystem::path index_file = std::filesystem::path(git_repository_path(r)) / "index";
  std::string index_before;
  add_stamp(index_before, index_file);
  if (int rc = git_index_read(raw, 0); rc < 0) return fail(lib_error(rc));
  std::string index_read;
  add_stamp(index_read, index_file);
  bool read_once = index_read == index_before;
  std::vector<std::string> added;
  bool staged = false;  // an attempt added every path it was given
  std::size_t lfs_skips = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    StagingFilter filter{&parts, raw, {}, {}, 0, {}, std::optional<LfsPaths>(std::in_place, parts), {}};
    {
      std::lock_guard lock(parts.unreadable_lock);
      filter.unreadable = parts.unreadable;
    }
    Pathspec paths = everything_but(parts, filter.unreadable);
    git_strarray spec = paths.array();
    int rc = stage_changes(r, raw, spec, true, filter);
    if (rc >= 0) rc = stage_changes(r, raw, spec, false, filter);
    // What an older build committed of those leaves the index (it stays on
    // disk): a clone must not get it back.
    if (rc >= 0) rc = leave_tool_entries(raw, filter);
    lfs_skips += filter.lfs_skips;
    added.insert(added.end(), filter.added.begin(), filter.added.end());
    if (rc >= 0) {
      staged = true;
      break;
    }
    Error failure = lib_error(rc);
    if (leave_out_what_git_cannot_take(parts, failure)) {
      if (int re = git_index_read(raw, 1); re < 0) return fail(lib_error(re));
      read_once = false;
      continue;
    }
    auto path = unreadable_path(parts, failure.message());
    // A path left out already that fails again was not the one the failure
    // meant: trying again would meet it again.
    if (!path || !leave_out_unreadable(parts, *path, failure.message())) return fail(failure);
    if (int re = git_index_read(raw, 1); re < 0) return fail(lib_error(re));
    read_once = false;
  }
  // Never told as committed: what stopped every try is still there.
  if (!staged) return fail(Error("the changes could not be added: each try met another path it could not take"));
  if (lfs_skips > 0) {
    log::info(kLogTarget, "vault-sync: left {} LFS-tracked file(s) alone — the daemon runs no LFS filter", lfs_skips);
  }
  // Looked again as late as can be: a checkout made while the changes were
  // staged has put its own index and HEAD in place.
  if (auto on = check_on_kept_branch(repo); !on) return fail(on.error());
  if (int rc = git_index_write(raw); rc < 0) return fail(lib_error(rc));
  if (read_once) {
    std::string index_after;
    add_stamp(index_after, index_file);
    carry_untracked_checks(parts, index_before, index_after, added);
  }
  git_oid tree_id;
  if (int rc = git_index_write_tree(&tree_id, raw); rc < 0) return fail(lib_error(rc));
  return commit_staged_tree(repo, tree_id, message);
}

Result<std::optional<std::string>> commit_staged_tree(VaultRepo& repo, const git_oid& tree_id,
                                                      const std::string& message) {
  git_repository* r = repo.parts().repo.get();
  CommitPtr parent;
  if (auto head = head_commit_id(r)) {
    git_commit* c = nullptr;
    if (git_commit_lookup(&c, r, &*head) == 0) {
      parent.reset(c);
      if (git_oid_equal(git_commit_tree_id(c), &tree_id)) return std::optional<std::string>();
    }
  }
  std::vector<const git_commit*> parents;
  if (parent) parents.push_back(parent.get());
  // Onto the kept branch by its own name: the library refuses when its tip
  // is no longer the parent read above.
  const std::string update_ref = kept_branch(repo) ? fmt::format("refs/heads/{}", *kept_branch(repo)) : "HEAD";
  auto commit_id = create_daemon_commit(r, update_ref.c_str(), message, tree_id, parents);
  if (!commit_id) return fail(commit_id.error());
  if (kept_branch(repo) && !check_on_kept_branch(repo)) {
    std::optional<git_oid> before;
    if (parent) before = *git_commit_id(parent.get());
    take_back_if_checkout_moved(repo, *commit_id, before);
    return fail(check_on_kept_branch(repo).error());
  }
  return std::optional<std::string>(oid_text(*commit_id));
}

}  // namespace qm::vault_repo
