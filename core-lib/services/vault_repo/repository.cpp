#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/system.h"

namespace qm::vault_repo {

namespace {

void init_library_once() {
  static const int once = git_libgit2_init();
  (void)once;
}

}  // namespace

VaultRepo::VaultRepo(std::unique_ptr<RepoParts> parts) : parts_(std::move(parts)) {}
VaultRepo::~VaultRepo() = default;
const std::filesystem::path& VaultRepo::root() const { return parts_->root; }
const std::optional<std::filesystem::path>& VaultRepo::git() const { return parts_->git; }

Error lib_error(int code, std::string_view what) {
  const ::git_error* e = git_error_last();
  std::string text = e && e->message ? e->message : fmt::format("libgit2 error {}", code);
  if (what.empty()) return Error(std::move(text));
  return Error(std::string(what), Error(std::move(text)));
}

Result<void> check(int code, std::string_view what) {
  if (code < 0) return fail(lib_error(code, what));
  return {};
}

std::string oid_text(const git_oid& oid) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &oid);
  return buf;
}

Result<git_oid> parse_oid(const std::string& text) {
  git_oid oid;
  if (int rc = git_oid_fromstr(&oid, text.c_str()); rc < 0) return fail(lib_error(rc));
  return oid;
}

std::optional<std::string> attribute(RepoParts& parts, const std::string& path, const char* name) {
  const char* value = nullptr;
  if (git_attr_get(&value, parts.repo.get(), GIT_ATTR_CHECK_FILE_THEN_INDEX, path.c_str(), name) < 0) {
    return std::nullopt;
  }
  if (git_attr_value(value) != GIT_ATTR_VALUE_STRING) return std::nullopt;
  return std::string(value);
}

bool is_lfs(RepoParts& parts, const std::string& path) { return attribute(parts, path, "filter") == "lfs"; }

std::optional<git_oid> head_commit_id(git_repository* repo) {
  git_oid oid;
  if (git_reference_name_to_id(&oid, repo, "HEAD") < 0) return std::nullopt;
  return oid;
}

Result<SignaturePtr> daemon_signature() {
  git_signature* sig = nullptr;
  if (int rc = git_signature_now(&sig, "tallyfern daemon", "daemon@tallyfern.invalid"); rc < 0) {
    return fail(lib_error(rc));
  }
  return SignaturePtr(sig);
}

Result<git_oid> create_daemon_commit(git_repository* r, const char* update_ref, const std::string& message,
                                     const git_oid& tree_id, std::span<const git_commit* const> parents) {
  git_tree* t = nullptr;
  if (int rc = git_tree_lookup(&t, r, &tree_id); rc < 0) return fail(lib_error(rc));
  TreePtr tree(t);
  auto sig = daemon_signature();
  if (!sig) return fail(sig.error());
  git_oid id;
  if (int rc =
          git_commit_create(&id, r, update_ref, sig->get(), sig->get(), nullptr, message.c_str(), t, parents.size(),
                            parents.empty() ? nullptr : const_cast<const git_commit**>(parents.data()));
      rc < 0) {
    return fail(lib_error(rc));
  }
  return id;
}

namespace {

constexpr std::string_view kInitFolderPrefix = ".git.init-";

// Folders of repository inits that ended before they were complete (a full
// disk, a kill): never a repository of the vault, never committed.
void remove_unfinished_inits(const std::filesystem::path& root) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kInitFolderPrefix) || it->is_symlink(ec)) continue;
    const std::string pid = name.substr(kInitFolderPrefix.size());
    if (pid == std::to_string(platform::current_process_id())) continue;
    std::error_code gone;
    std::filesystem::remove_all(it->path(), gone);
  }
}

// A new repository made whole in a folder of its own beside ".git" and moved
// into place in one rename, so that a failed or killed init never leaves a
// partial ".git" that every later start refuses to open.
Result<void> init_repository(const std::filesystem::path& root) {
  const std::filesystem::path staging = root / fmt::format("{}{}", kInitFolderPrefix, platform::current_process_id());
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  const std::string root_text = root.string();
  git_repository* raw = nullptr;
  const int rc = git_repository_init(&raw, staging.c_str(), 0);
  git_repository_free(raw);
  if (rc < 0) {
    Error e = lib_error(rc, "cannot init a repository at " + root_text);
    std::filesystem::remove_all(staging, ec);
    return fail(std::move(e));
  }
  std::filesystem::rename(staging / ".git", root / ".git", ec);
  std::error_code gone;
  std::filesystem::remove_all(staging, gone);
  // One that appeared meanwhile (another program's init) is opened as it is.
  if (ec && !std::filesystem::exists(root / ".git", gone)) {
    return fail(Error("cannot init a repository at " + root_text, Error(ec.message())));
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<VaultRepo>> open_vault_repo(const std::filesystem::path& root) {
  init_library_once();
  git_repository* raw = nullptr;
  const std::string root_text = root.string();
  if (git_repository_open_ext(&raw, root_text.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
    // Only an existing, unversioned folder gets a new repository: a vault
    // that is missing (an unmounted disk) or whose .git cannot be read must
    // not be papered over with an empty history.
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
      return fail(Error("cannot init a repository at " + root_text, Error("the vault folder does not exist")));
    }
    if (std::filesystem::symlink_status(root / ".git", ec).type() != std::filesystem::file_type::not_found) {
      return fail(lib_error(-1, "cannot open the repository at " + root_text));
    }
    if (auto made = init_repository(root); !made) return fail(made.error());
    if (int rc = git_repository_open_ext(&raw, root_text.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr); rc < 0) {
      return fail(lib_error(rc, "cannot open the repository at " + root_text));
    }
  }
  remove_unfinished_inits(root);
  // The vault's folder is the work tree, whatever `core.worktree` or
  // `core.bare` in the repository's configuration say: commits read and
  // check-outs write there only. Set only when it differs: libgit2 1.5 leaks
  // its path buffer when asked to set the work tree it already has.
  const char* workdir = git_repository_workdir(raw);
  std::error_code same_ec;
  const bool is_root = workdir != nullptr && std::filesystem::equivalent(workdir, root, same_ec) && !same_ec;
  if (int rc = is_root ? 0 : git_repository_set_workdir(raw, root_text.c_str(), 0); rc < 0) {
    git_repository_free(raw);
    return fail(lib_error(rc, "cannot open the repository at " + root_text));
  }
  auto parts = std::make_unique<RepoParts>();
  parts->root = root;
  parts->git = probe_git_program();
  parts->repo.reset(raw);
  return std::make_unique<VaultRepo>(std::move(parts));
}

std::unique_ptr<VaultRepo> look_at_vault_repo(const std::filesystem::path& root) {
  init_library_once();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, root.string().c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) return nullptr;
  auto parts = std::make_unique<RepoParts>();
  parts->root = root;
  parts->repo.reset(raw);
  return std::make_unique<VaultRepo>(std::move(parts));
}

std::optional<std::string> current_branch(VaultRepo& repo) {
  git_repository* r = repo.parts().repo.get();
  git_reference* head = nullptr;
  if (git_repository_head(&head, r) == 0) {
    RefPtr owned(head);
    std::string name = git_reference_shorthand(head);
    if (!base::is_valid_utf8(name)) return std::nullopt;
    return name;
  }
  git_reference* sym = nullptr;
  if (git_reference_lookup(&sym, r, "HEAD") < 0) return std::nullopt;
  RefPtr owned(sym);
  if (git_reference_type(sym) != GIT_REFERENCE_SYMBOLIC) return std::nullopt;
  std::string target = git_reference_symbolic_target(sym);
  while (target.starts_with("refs/heads/")) target.erase(0, 11);
  return target;
}

std::optional<std::string> upstream_branch_name(VaultRepo& repo) {
  git_repository* r = repo.parts().repo.get();
  const std::string prefix = fmt::format("refs/remotes/{}/", kOriginRemote);
  std::vector<std::string> names;
  git_reference_iterator* it = nullptr;
  if (git_reference_iterator_glob_new(&it, r, (prefix + "*").c_str()) < 0) return std::nullopt;
  for (;;) {
    git_reference* ref = nullptr;
    int rc = git_reference_next(&ref, it);
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) continue;
    RefPtr owned(ref);
    std::string name = git_reference_name(ref);
    while (name.starts_with(prefix)) name.erase(0, prefix.size());
    if (name != "HEAD") names.push_back(name);
  }
  git_reference_iterator_free(it);
  auto branch = current_branch(repo);
  std::optional<std::string> chosen;
  if (head_commit_id(r)) {
    chosen = branch;
  } else if (!names.empty()) {
    auto has = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    if (branch && has(*branch))
      chosen = branch;
    else if (has("main"))
      chosen = "main";
    else if (has("master"))
      chosen = "master";
    else if (names.size() == 1)
      chosen = names.front();
  }
  if (!chosen) return std::nullopt;
  git_oid oid;
  if (git_reference_name_to_id(&oid, r, (prefix + *chosen).c_str()) < 0) return std::nullopt;
  return chosen;
}

namespace {

// The unreadable set as it stands.
std::set<std::string> unreadable_now(RepoParts& parts) {
  std::lock_guard lock(parts.unreadable_lock);
  return parts.unreadable;
}

const char* entry_path(const git_status_entry* e) {
  if (e->index_to_workdir && e->index_to_workdir->new_file.path) return e->index_to_workdir->new_file.path;
  if (e->head_to_index && e->head_to_index->new_file.path) return e->head_to_index->new_file.path;
  if (e->index_to_workdir && e->index_to_workdir->old_file.path) return e->index_to_workdir->old_file.path;
  if (e->head_to_index && e->head_to_index->old_file.path) return e->head_to_index->old_file.path;
  return nullptr;
}

// The entries of a status walk: the library's list, or what the stream
// found (then no path is an LFS file: the stream takes no attribute that
// filters).
struct StatusEntries {
  StatusPtr list;
  std::optional<std::vector<StatusChange>> streamed;

  std::size_t size() const { return streamed ? streamed->size() : git_status_list_entrycount(list.get()); }
  unsigned status(std::size_t i) const {
    return streamed ? (*streamed)[i].status : static_cast<unsigned>(git_status_byindex(list.get(), i)->status);
  }
  const char* path(std::size_t i) const {
    return streamed ? (*streamed)[i].path.c_str() : entry_path(git_status_byindex(list.get(), i));
  }
};

// The status of the working tree, without the files the commits leave out
// as unreadable (everything_but); a walk stopped by one more leaves that one
// out too and is tried again, as one stopped by a folder git cannot take.
// What the commits leave out is thus never the reason that nothing else is
// counted or committed. Walked from git's index streamed where it can be,
// so that the library does not hold the index of every tracked file for it.
Result<StatusEntries> status_list(RepoParts& parts) {
  if (!parts.stream_status_declined) {
    std::string why;
    bool lasting = false;
    if (auto streamed = streamed_status(parts, &why, &lasting)) return StatusEntries{nullptr, std::move(streamed)};
    if (lasting) {
      parts.stream_status_declined = true;
      log::debug(kLogTarget, "vault-sync: the status is walked through git's index as the library loads it: {}", why);
    }
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    Pathspec spec = everything_but(parts, unreadable_now(parts));
    git_status_options opts = GIT_STATUS_OPTIONS_INIT;
    opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
    // Everything, as without a pathspec, when nothing is kept out.
    if (spec.items.size() > 1) opts.pathspec = spec.array();
    git_status_list* list = nullptr;
    const int rc = git_status_list_new(&list, parts.repo.get(), &opts);
    if (rc >= 0) {
      // The walk loaded git's index: its size is what a first round of the
      // look for other names can pace itself by before it has walked far.
      git_index* index = nullptr;
      if (git_repository_index(&index, parts.repo.get()) == 0) {
        parts.other_names.tracked = git_index_entrycount(index);
        git_index_free(index);
      }
      return StatusEntries{StatusPtr(list), std::nullopt};
    }
    Error failure = lib_error(rc);
    if (leave_out_what_git_cannot_take(parts, failure)) continue;
    auto path = unreadable_path(parts, failure.message());
    if (!path || !leave_out_unreadable(parts, *path, failure.message())) return fail(failure);
  }
  return fail(Error("the status could not be read: each try met another file it could not read"));
}

// Whether the entry's change is one the commits leave out: a file left out
// as unreadable, or one that looks deleted where this user cannot tell (a
// folder on its way that it may not list or search), left out so from now.
// Neither is counted or listed: no commit would take it.
bool left_out_of_commits(RepoParts& parts, const std::set<std::string>& unreadable, unsigned status, const char* path) {
  if (path == nullptr) return false;
  if (unreadable.contains(path)) return true;
  if ((status & (GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE)) == 0) return false;
  auto why = why_unreadable(parts.root / path);
  if (!why) return false;
  leave_out_unreadable(parts, path, *why);
  return true;
}

// Whether `path` is an LFS file, the lookup made only on the library's road.
bool lfs_entry(RepoParts& parts, const StatusEntries& entries, std::optional<LfsPaths>& lfs, const char* path) {
  if (entries.streamed) return false;
  if (!lfs) lfs.emplace(parts);
  return lfs->contains(path);
}

}  // namespace

Result<std::vector<std::string>> changed_paths(VaultRepo& repo) {
  auto list = status_list(repo.parts());
  if (!list) return fail(list.error());
  std::vector<std::string> out;
  std::optional<LfsPaths> lfs;
  const std::set<std::string> unreadable = unreadable_now(repo.parts());
  const std::size_t n = list->size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned status = list->status(i);
    if (status == GIT_STATUS_CURRENT) continue;
    const char* p = list->path(i);
    if (!p || !base::is_valid_utf8(p) || left_out_of_commits(repo.parts(), unreadable, status, p)) continue;
    std::string path(p);
    if (lfs_entry(repo.parts(), *list, lfs, p)) continue;
    out.push_back(std::move(path));
  }
  return out;
}

namespace {

Result<TreePtr> commit_tree(git_repository* r, const std::string& id_text) {
  auto oid = parse_oid(id_text);
  if (!oid) return fail(oid.error());
  git_commit* c = nullptr;
  if (int rc = git_commit_lookup(&c, r, &*oid); rc < 0) return fail(lib_error(rc));
  CommitPtr commit(c);
  git_tree* t = nullptr;
  if (int rc = git_commit_tree(&t, c); rc < 0) return fail(lib_error(rc));
  return TreePtr(t);
}

}  // namespace

Result<std::vector<std::string>> paths_changed_between(VaultRepo& repo, const std::string& from,
                                                       const std::string& to) {
  git_repository* r = repo.parts().repo.get();
  auto a = commit_tree(r, from);
  if (!a) return fail(a.error());
  auto b = commit_tree(r, to);
  if (!b) return fail(b.error());
  git_diff* d = nullptr;
  if (int rc = git_diff_tree_to_tree(&d, r, a->get(), b->get(), nullptr); rc < 0) return fail(lib_error(rc));
  DiffPtr diff(d);
  std::vector<std::string> out;
  const std::size_t n = git_diff_num_deltas(d);
  for (std::size_t i = 0; i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(d, i);
    const char* p = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    if (p) out.emplace_back(p);
  }
  return out;
}

std::string url_without_credentials(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const auto host_start = scheme + 3;
  const auto path_start = url.find('/', host_start);
  const auto authority =
      url.substr(host_start, path_start == std::string_view::npos ? url.npos : path_start - host_start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, host_start)) + std::string(url.substr(host_start + at + 1));
}

namespace {

// The commits reachable from `head`: all of them are ahead of a remote that
// has no branch of this name yet (a new, empty one before the first push).
Result<std::uint64_t> commits_reachable(git_repository* r, const git_oid& head) {
  git_revwalk* raw = nullptr;
  if (int rc = git_revwalk_new(&raw, r); rc < 0) return fail(lib_error(rc));
  std::unique_ptr<git_revwalk, void (*)(git_revwalk*)> walk(raw, [](git_revwalk* w) { git_revwalk_free(w); });
  if (int rc = git_revwalk_push(raw, &head); rc < 0) return fail(lib_error(rc));
  std::uint64_t count = 0;
  git_oid id;
  while (git_revwalk_next(&id, raw) == 0) ++count;
  return count;
}

}  // namespace

Result<models::VaultRepoStatus> walk_repo_status(VaultRepo& repo) {
  count_status_walk();
  git_repository* r = repo.parts().repo.get();
  models::VaultRepoStatus s;
  s.branch = current_branch(repo);
  if (const auto url = origin_url(r); url && base::is_valid_utf8(*url)) s.remote_url = url_without_credentials(*url);
  auto list = status_list(repo.parts());
  if (!list) return fail(list.error());
  // What git cannot take is a change its history lacks, never a clean tree.
  s.dirty += left_out_count(repo.parts());
  std::optional<LfsPaths> lfs;
  const std::set<std::string> unreadable = unreadable_now(repo.parts());
  const std::size_t n = list->size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned status = list->status(i);
    if (status & GIT_STATUS_CONFLICTED) ++s.conflicts;
    if (status == GIT_STATUS_CURRENT) continue;
    const char* p = list->path(i);
    if (p && base::is_valid_utf8(p) && lfs_entry(repo.parts(), *list, lfs, p)) continue;
    if (left_out_of_commits(repo.parts(), unreadable, status, p)) continue;
    ++s.dirty;
  }
  auto head = head_commit_id(r);
  if (head) s.head = oid_text(*head);
  if (s.branch && head) {
    git_oid upstream;
    const auto tracking = fmt::format("refs/remotes/{}/{}", kOriginRemote, *s.branch);
    if (git_reference_name_to_id(&upstream, r, tracking.c_str()) == 0) {
      std::size_t ahead = 0, behind = 0;
      if (int rc = git_graph_ahead_behind(&ahead, &behind, r, &*head, &upstream); rc < 0) {
        return fail(lib_error(rc));
      }
      s.ahead = ahead;
      s.behind = behind;
    } else if (s.remote_url) {
      // No remote-tracking branch: as far as this clone knows, the remote
      // has none of these commits, so every one of them waits for a push.
      auto count = commits_reachable(r, *head);
      if (!count) return fail(count.error());
      s.ahead = *count;
    }
  }
  return s;
}

std::optional<std::string> operation_in_progress(VaultRepo& repo) {
  switch (git_repository_state(repo.parts().repo.get())) {
    case GIT_REPOSITORY_STATE_MERGE:
      return "a merge";
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return "a revert";
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return "a cherry-pick";
    case GIT_REPOSITORY_STATE_BISECT:
      return "a bisect";
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
      return "a rebase";
    default:
      return std::nullopt;
  }
}

std::string_view plan_action_word(PlanAction action) {
  switch (action) {
    case PlanAction::taken_from_theirs:
      return "taken-from-theirs";
    case PlanAction::merged_by_lines:
      return "merged-by-lines";
    case PlanAction::resolved_by_rule:
      return "resolved-by-rule";
    case PlanAction::kept_change:
      return "kept-change";
    case PlanAction::conflict:
      return "conflict";
    case PlanAction::kept_both_copies:
      return "kept-both-copies";
  }
  return "conflict";
}

std::string FilesInTheWay::text() const {
  return fmt::format("{} file(s) changed since the last commit are in the way of the pull; nothing was moved: {}",
                     paths.size(), detail);
}

}  // namespace qm::vault_repo
