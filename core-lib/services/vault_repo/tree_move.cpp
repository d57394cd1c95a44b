#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::vault_repo {

namespace {

constexpr int kMaxClearings = 9;

void add_unique(std::vector<std::string>& list, std::string path) {
  if (path.empty()) return;
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Paths named by a refused read-tree: "Entry 'x'", "working tree file 'x'",
// or a tab-indented list line.
std::vector<std::string> paths_in_refusal(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  auto quoted_after = [](const std::string& line, std::string_view marker) -> std::optional<std::string> {
    const auto at = line.find(marker);
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + marker.size();
    const auto end = line.find('\'', start);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(start, end - start);
  };
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto p = quoted_after(line, "Entry '")) {
      add_unique(out, *p);
    } else if (auto w = quoted_after(line, "working tree file '")) {
      add_unique(out, *w);
    } else if (line.starts_with('\t')) {
      add_unique(out, std::string(base::trim(line)));
    }
  }
  return out;
}

Result<void> restore_from_head(RepoParts& parts, git_object* head_tree, const std::string& path) {
  git_tree_entry* entry = nullptr;
  if (git_tree_entry_bypath(&entry, reinterpret_cast<git_tree*>(head_tree), path.c_str()) < 0) {
    std::error_code ec;
    std::filesystem::remove(parts.root / path, ec);  // may already be gone
    return {};
  }
  git_tree_entry_free(entry);
  git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
  opts.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  char* one[] = {const_cast<char*>(path.c_str())};
  opts.paths = {one, 1};
  return check(git_checkout_tree(parts.repo.get(), head_tree, &opts));
}

namespace {

// Whether what lies at `path` now can be had back from git: nothing, or
// content the object store holds (committed, or staged). Only such a file
// may be put back; an edit known nowhere else is committed instead.
bool recoverable_from_git(RepoParts& parts, const std::string& path) {
  const std::filesystem::path file = parts.root / path;
  std::error_code ec;
  const auto type = std::filesystem::symlink_status(file, ec).type();
  if (type == std::filesystem::file_type::not_found) return true;
  if (type != std::filesystem::file_type::regular) return false;
  git_oid id;
  if (git_odb_hashfile(&id, file.c_str(), GIT_OBJECT_BLOB) < 0) return false;
  git_odb* raw = nullptr;
  if (git_repository_odb(&raw, parts.repo.get()) < 0) return false;
  const bool known = git_odb_exists(raw, &id) == 1;
  git_odb_free(raw);
  return known;
}

}  // namespace

Result<bool> put_back_regenerated(VaultRepo& repo, const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  RepoParts& parts = repo.parts();
  for (const auto& p : paths) {
    if (attribute(parts, p, "merge") != "app-regenerated") return false;
    if (is_lfs(parts, p)) return false;
  }
  // Edits are never reset from HEAD unless git holds them: a regenerated
  // file written since the last commit goes into a commit instead (the pull
  // clears the files in its way that way).
  for (const auto& p : paths) {
    if (!recoverable_from_git(parts, p)) return false;
  }
  git_repository* r = parts.repo.get();
  git_object* obj = nullptr;
  if (int rc = git_revparse_single(&obj, r, "HEAD^{tree}"); rc < 0) return fail(lib_error(rc));
  ObjectPtr tree_obj(obj);
  std::string joined;
  for (const auto& p : paths) {
    if (auto restored = restore_from_head(parts, obj, p); !restored) return fail(restored.error());
    joined += (joined.empty() ? "" : ", ") + p;
  }
  log::info(kLogTarget,
            "vault-sync: {} regenerated file(s) rewritten during the pull put back ({}); the app writes them again",
            paths.size(), joined);
  return true;
}

namespace {

// Adds the files the move would change that differ locally or exist
// untracked, as git names them.
void widen_with_local_changes(VaultRepo& repo, const std::string& old_id, const std::string& new_id,
                              std::vector<std::string>& list) {
  auto diff = run_git(repo, {"diff", "--name-only", "-z", "--no-renames", old_id, new_id});
  if (!diff) return;
  auto changed = split_nul(*diff);
  if (changed.empty()) return;
  (void)run_git(repo, {"update-index", "-q", "--refresh"});
  auto files = run_git(repo, {"diff-files", "--name-only", "-z"});
  if (!files) return;
  const auto local = split_nul(*files);
  const std::set<std::string> local_set(local.begin(), local.end());
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo.parts().repo.get()) < 0) return;
  IndexPtr index(raw);
  for (const auto& p : changed) {
    std::error_code ec;
    const bool untracked =
        git_index_get_bypath(raw, p.c_str(), 0) == nullptr &&
        std::filesystem::symlink_status(repo.root() / p, ec).type() != std::filesystem::file_type::not_found;
    if (local_set.contains(p) || untracked) add_unique(list, p);
  }
}

MoveResult<void> in_the_way(std::vector<std::string> paths, std::string detail) {
  FilesInTheWay w{std::move(paths), std::move(detail)};
  Error e(w.text());
  return std::unexpected(MoveFailure{std::move(e), std::move(w)});
}

MoveResult<void> plain_failure(Error e) { return std::unexpected(MoveFailure{std::move(e), std::nullopt}); }

// `touched` tells the caller whether the move may have changed files: git
// and the library check every file before they write one, so a refusal that
// names the files in the way changed nothing; any other failure (git
// stopped or killed, a file that could not be written) may have.
MoveResult<void> move_with_git(VaultRepo& repo, const std::string& ref, const std::string& old_id,
                               const std::string& new_id, const std::string& message, bool& touched) {
  for (int clearings = 0;; ++clearings) {
    touched = true;
    auto moved = run_git(repo, {"read-tree", "-m", "-u", old_id, new_id});
    if (moved) break;
    const std::string text = moved.error().display();
    auto paths = paths_in_refusal(text);
    if (paths.empty()) return plain_failure(Error("the files could not be updated; nothing was moved", moved.error()));
    touched = false;
    widen_with_local_changes(repo, old_id, new_id, paths);
    if (clearings >= kMaxClearings) return in_the_way(std::move(paths), text);
    auto put_back = put_back_regenerated(repo, paths);
    if (!put_back) return plain_failure(put_back.error());
    if (!*put_back) return in_the_way(std::move(paths), text);
  }
  if (auto updated = run_git(repo, {"update-ref", "-m", message, ref, new_id, old_id}); !updated) {
    return plain_failure(updated.error());
  }
  return {};
}

int collect_conflict(git_checkout_notify_t, const char* path, const git_diff_file*, const git_diff_file*,
                     const git_diff_file*, void* payload) {
  if (path) static_cast<std::vector<std::string>*>(payload)->emplace_back(path);
  return 0;
}

MoveResult<void> move_with_library(VaultRepo& repo, const std::string& ref, const std::string& old_id,
                                   const std::string& new_id, const std::string& message, bool& touched) {
  git_repository* r = repo.parts().repo.get();
  auto head = head_commit_id(r);
  if (!head) return plain_failure(lib_error(-1, "cannot read HEAD"));
  if (oid_text(*head) != old_id) return plain_failure(Error("HEAD moved during the sync; nothing was moved"));
  auto new_oid = parse_oid(new_id);
  if (!new_oid) return plain_failure(new_oid.error());
  git_commit* c = nullptr;
  if (int rc = git_commit_lookup(&c, r, &*new_oid); rc < 0) return plain_failure(lib_error(rc));
  CommitPtr commit(c);
  git_tree* t = nullptr;
  if (int rc = git_commit_tree(&t, c); rc < 0) return plain_failure(lib_error(rc));
  TreePtr tree(t);
  for (int clearings = 0;; ++clearings) {
    std::vector<std::string> paths;
    git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
    opts.checkout_strategy = GIT_CHECKOUT_SAFE;
    opts.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
    opts.notify_cb = collect_conflict;
    opts.notify_payload = &paths;
    touched = true;
    const int rc = git_checkout_tree(r, reinterpret_cast<git_object*>(t), &opts);
    if (rc == 0) break;
    Error error = lib_error(rc);
    if (paths.empty()) return plain_failure(Error("the files could not be updated; nothing was moved", error));
    touched = false;
    if (clearings >= kMaxClearings) return in_the_way(std::move(paths), error.message());
    auto put_back = put_back_regenerated(repo, paths);
    if (!put_back) return plain_failure(put_back.error());
    if (!*put_back) return in_the_way(std::move(paths), error.message());
  }
  git_reference* out = nullptr;
  if (int rc = git_reference_create(&out, r, ref.c_str(), &*new_oid, 1, message.c_str()); rc < 0) {
    return plain_failure(lib_error(rc));
  }
  git_reference_free(out);
  if (int rc = git_repository_set_head(r, ref.c_str()); rc < 0) return plain_failure(lib_error(rc));
  return {};
}

}  // namespace

MoveResult<void> move_working_tree(VaultRepo& repo, const std::string& ref, const std::string& old_id,
                                   const std::string& new_id, const std::string& message) {
  RepoParts& parts = repo.parts();
  // Recorded first, so that a kill in the middle of the move is finished at
  // the next start rather than committed as this machine's own changes.
  if (auto recorded = write_move_record(parts, {ref, old_id, new_id}); !recorded) {
    return plain_failure(recorded.error());
  }
  bool touched = false;
  auto moved = repo.git() ? move_with_git(repo, ref, old_id, new_id, message, touched)
                          : move_with_library(repo, ref, old_id, new_id, message, touched);
  if (moved || !touched) {
    remove_move_record(parts);
    return moved;
  }
  // Cut short with files possibly half-moved: finish the move now.
  auto finished = recover_interrupted_move(repo);
  if (finished && *finished) {
    log::warn(kLogTarget, "vault-sync: the move of the files stopped ({}); finished it", moved.error().error.display());
    return {};
  }
  if (!finished) {
    log::warn(kLogTarget, "vault-sync: the move of the files stopped and cannot be finished yet: {}",
              finished.error().display());
  }
  return moved;
}

}  // namespace qm::vault_repo
