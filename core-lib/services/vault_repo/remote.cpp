#include <fmt/core.h>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/log.h"
#include "platform/files.h"

namespace qm::vault_repo {

namespace {

struct CredentialState {
  ConfigPtr config;
};

// SSH agent key, credential helper, user name, default credential: the first
// kind the remote allows. No certificate callback is installed, so libgit2
// checks SSH host keys against known_hosts itself.
int remote_credential(git_credential** out, const char* url, const char* user, unsigned int allowed, void* payload) {
  auto* state = static_cast<CredentialState*>(payload);
  const char* name = user && *user ? user : "git";
  if (allowed & GIT_CREDENTIAL_SSH_KEY) return git_credential_ssh_key_from_agent(out, name);
  // libgit2's C API has no credential-helper lookup; the git program (the
  // way taken whenever the machine has one) asks the helpers itself.
  (void)url;
  (void)state;
  if (allowed & GIT_CREDENTIAL_USERNAME) return git_credential_username_new(out, name);
  if (allowed & GIT_CREDENTIAL_DEFAULT) return git_credential_default_new(out);
  git_error_set_str(GIT_ERROR_NET, "no credential available for this remote");
  return GIT_EUSER;
}

Result<std::unique_ptr<CredentialState>> credential_state(git_repository* r) {
  git_config* raw = nullptr;
  if (int rc = git_repository_config_snapshot(&raw, r); rc < 0) return fail(lib_error(rc));
  auto state = std::make_unique<CredentialState>();
  state->config.reset(raw);
  return state;
}

bool has_origin(git_repository* r) { return origin_url(r).has_value(); }

// fetch or push through libgit2.
Result<void> library_transfer(git_repository* r, const std::string& refspec, bool push) {
  auto state = credential_state(r);
  if (!state) return fail(state.error());
  vault_repo_git::ready_for_transfer();
  git_remote* raw = nullptr;
  if (int rc = git_remote_lookup(&raw, r, std::string(kOriginRemote).c_str()); rc < 0) return fail(lib_error(rc));
  RemotePtr remote(raw);
  std::string spec = refspec;
  char* items[] = {spec.data()};
  git_strarray specs{items, 1};
  if (push) {
    git_push_options opts = GIT_PUSH_OPTIONS_INIT;
    opts.callbacks.credentials = remote_credential;
    opts.callbacks.payload = state->get();
    if (int rc = git_remote_push(raw, &specs, &opts); rc < 0) return fail(lib_error(rc));
  } else {
    git_fetch_options opts = GIT_FETCH_OPTIONS_INIT;
    opts.callbacks.credentials = remote_credential;
    opts.callbacks.payload = state->get();
    if (int rc = git_remote_fetch(raw, &specs, &opts, nullptr); rc < 0) return fail(lib_error(rc));
  }
  return {};
}

}  // namespace

Result<bool> fetch_branch(VaultRepo& repo) {
  git_repository* r = repo.parts().repo.get();
  auto branch = current_branch(repo);
  if (!branch || !has_origin(r)) return false;
  const std::string refspec = head_commit_id(r)
                                  ? fmt::format("+refs/heads/{}:refs/remotes/{}/{}", *branch, kOriginRemote, *branch)
                                  : fmt::format("+refs/heads/*:refs/remotes/{}/*", kOriginRemote);
  Result<void> done;
  if (repo.git()) {
    auto ran = run_git(repo, {"fetch", "--quiet", std::string(kOriginRemote), refspec});
    // A remote that has no such branch yet (a new, empty one before the first
    // push) has nothing to bring in: the fetch ran and found nothing. git's
    // messages are read in English, so its words are a safe test.
    if (!ran && ran.error().message().find("couldn't find remote ref refs/heads/" + *branch) == std::string::npos) {
      done = fail(ran.error());
    }
  } else {
    done = library_transfer(r, refspec, false);
  }
  if (!done) return fail(done.error().context(fmt::format("fetch {} from {}", *branch, kOriginRemote)));
  return true;
}

namespace {

// The daemon's git runs no hook of the repository, so the upload of LFS
// objects that the pre-push hook of `git lfs install` does before a push is
// done by the push itself when the repository has that hook.
bool uploads_lfs_objects(VaultRepo& repo) {
  auto hooks = hooks_folder(repo);
  if (!hooks) return false;
  const auto hook = platform::read_file(*hooks / "pre-push");
  return hook &&
         (hook->find("git lfs pre-push") != std::string::npos || hook->find("git-lfs pre-push") != std::string::npos);
}

}  // namespace

Result<bool> push_branch(VaultRepo& repo) {
  git_repository* r = repo.parts().repo.get();
  auto branch = current_branch(repo);
  if (!branch || !has_origin(r)) return false;
  const std::string refspec = fmt::format("refs/heads/{}:refs/heads/{}", *branch, *branch);
  const std::string context = fmt::format("push {} to {}", *branch, kOriginRemote);
  if (repo.git()) {
    if (uploads_lfs_objects(repo)) {
      auto uploaded = run_git(repo, {"lfs", "push", std::string(kOriginRemote), *branch});
      if (!uploaded) return fail(uploaded.error().context(context));
    }
    auto ran = run_git(repo, {"push", "--quiet", std::string(kOriginRemote), refspec});
    if (!ran) return fail(ran.error().context(context));
    return true;
  }
  if (auto done = library_transfer(r, refspec, true); !done) return fail(done.error().context(context));
  if (auto head = head_commit_id(r)) {
    git_reference* out = nullptr;
    const auto tracking = fmt::format("refs/remotes/{}/{}", kOriginRemote, *branch);
    if (int rc = git_reference_create(&out, r, tracking.c_str(), &*head, 1, "vault-sync: pushed"); rc < 0) {
      return fail(lib_error(rc));
    }
    git_reference_free(out);
  }
  return true;
}

namespace {

struct Upstream {
  std::string name;
  git_oid id;
};

std::optional<Upstream> upstream(VaultRepo& repo) {
  auto name = upstream_branch_name(repo);
  if (!name) return std::nullopt;
  git_oid id;
  const auto ref = fmt::format("refs/remotes/{}/{}", kOriginRemote, *name);
  if (git_reference_name_to_id(&id, repo.parts().repo.get(), ref.c_str()) < 0) return std::nullopt;
  return Upstream{*name, id};
}

Result<git_merge_analysis_t> analyse(git_repository* r, const git_oid& theirs) {
  git_annotated_commit* raw = nullptr;
  if (int rc = git_annotated_commit_lookup(&raw, r, &theirs); rc < 0) return fail(lib_error(rc));
  AnnotatedPtr annotated(raw);
  git_merge_analysis_t analysis;
  git_merge_preference_t preference;
  const git_annotated_commit* heads[] = {raw};
  if (int rc = git_merge_analysis(&analysis, &preference, r, heads, 1); rc < 0) return fail(lib_error(rc));
  return analysis;
}

Result<void> adopt_recorded(VaultRepo& repo, const std::string& local_ref, const git_oid& id) {
  git_repository* r = repo.parts().repo.get();
  git_reference* out = nullptr;
  if (int rc = git_reference_create(&out, r, local_ref.c_str(), &id, 1, "vault-sync: adopt remote branch"); rc < 0) {
    return fail(lib_error(rc));
  }
  git_reference_free(out);
  if (int rc = git_repository_set_head(r, local_ref.c_str()); rc < 0) return fail(lib_error(rc));
  // Safe check-out: a never-committed file at a path the remote also holds is
  // left alone (its content shows as a change afterwards) rather than lost.
  git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
  opts.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS;
  if (int rc = git_checkout_head(r, &opts); rc < 0) return fail(lib_error(rc));
  return {};
}

// The adoption is a move of the working tree too: recorded while it runs, so
// that a kill in the middle of the check-out is finished at the next start.
Result<void> adopt(VaultRepo& repo, const std::string& local_ref, const git_oid& id) {
  RepoParts& parts = repo.parts();
  if (auto recorded = write_move_record(parts, {local_ref, "", oid_text(id)}); !recorded) {
    return fail(recorded.error());
  }
  auto adopted = adopt_recorded(repo, local_ref, id);
  if (adopted) remove_move_record(parts);
  return adopted;
}

// Clears the files in the way of a move: each is committed as it stands (a
// regenerated file too: its edit is then in a commit, and the merge takes
// either side by its rule), so no edit is ever reset from HEAD. Gives false
// when every one of them is an LFS file (nothing to do).
Result<bool> clear_in_the_way(VaultRepo& repo, const FilesInTheWay& way) {
  RepoParts& parts = repo.parts();
  git_repository* r = parts.repo.get();
  std::vector<std::string> other;
  for (const auto& p : way.paths) {
    if (is_lfs(parts, p)) continue;
    other.push_back(p);
  }
  if (other.empty()) return false;
  {
    git_index* raw = nullptr;
    if (int rc = git_repository_index(&raw, r); rc < 0) return fail(lib_error(rc));
    IndexPtr index(raw);
    if (int rc = git_index_read(raw, 1); rc < 0) return fail(lib_error(rc));
    for (const auto& p : other) {
      std::error_code ec;
      if (std::filesystem::symlink_status(parts.root / p, ec).type() != std::filesystem::file_type::not_found) {
        if (int rc = git_index_add_bypath(raw, p.c_str()); rc < 0) return fail(lib_error(rc));
      } else {
        git_index_remove_bypath(raw, p.c_str());
      }
    }
    if (int rc = git_index_write(raw); rc < 0) return fail(lib_error(rc));
    git_oid tree_id;
    if (int rc = git_index_write_tree(&tree_id, raw); rc < 0) return fail(lib_error(rc));
    auto head = head_commit_id(r);
    git_commit* parent = nullptr;
    if (head && git_commit_lookup(&parent, r, &*head) == 0) {
      CommitPtr parent_owned(parent);
      if (!git_oid_equal(git_commit_tree_id(parent), &tree_id)) {
        const git_commit* parents[] = {parent};
        const auto message = fmt::format("vault-sync: {} file(s) written during a pull", other.size());
        if (auto made = create_daemon_commit(r, "HEAD", message, tree_id, parents); !made) return fail(made.error());
      }
    }
  }
  std::string first;
  for (std::size_t i = 0; i < way.paths.size() && i < 3; ++i) first += (i ? ", " : "") + way.paths[i];
  log::info(kLogTarget, "vault-sync: {} file(s) were written during the pull ({}); cleared, trying again",
            way.paths.size(), first);
  return true;
}

}  // namespace

Result<PullOutcome> integrate_upstream(VaultRepo& repo) {
  git_repository* r = repo.parts().repo.get();
  if (auto on = check_on_kept_branch(repo); !on) return fail(on.error());
  for (int attempt = 0;; ++attempt) {
    auto up = upstream(repo);
    if (!up) return NoUpstream{};
    const std::string local_ref = fmt::format("refs/heads/{}", up->name);
    const std::string theirs = oid_text(up->id);
    auto head = head_commit_id(r);
    if (!head) {
      if (auto adopted = adopt(repo, local_ref, up->id); !adopted) return fail(adopted.error());
      return Moved{theirs};
    }
    auto analysis = analyse(r, up->id);
    if (!analysis) return fail(analysis.error());
    if (*analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) return UpToDate{};
    MoveFailure failure;
    if (*analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) {
      auto moved = move_working_tree(repo, local_ref, oid_text(*head), theirs, "vault-sync: fast-forward");
      if (moved) return Moved{theirs};
      failure = moved.error();
    } else {
      auto merged = merge_by_plan(repo, local_ref, oid_text(*head), theirs);
      if (merged) {
        if (auto* m = std::get_if<Merged>(&*merged)) return *m;
        return std::get<Conflicts>(*merged);
      }
      failure = merged.error();
    }
    if (!failure.in_the_way || attempt >= 2) return fail(failure.error);
    auto cleared = clear_in_the_way(repo, *failure.in_the_way);
    if (!cleared) return fail(cleared.error());
    if (!*cleared) return fail(failure.error);
  }
}

Result<SyncPlan> sync_plan(VaultRepo& repo) {
  git_repository* r = repo.parts().repo.get();
  SyncPlan plan;
  auto fetched = fetch_branch(repo);
  if (!fetched) return fail(fetched.error());
  plan.fetched = *fetched;
  auto up = upstream(repo);
  if (!up) {
    plan.kind = "no-upstream";
    return plan;
  }
  const std::string theirs = oid_text(up->id);
  auto head = head_commit_id(r);
  if (!head) {
    plan.kind = "adopt";
    plan.theirs = theirs;
    plan.files.push_back({fmt::format("(branch {})", up->name), PlanAction::taken_from_theirs,
                          "this Mac has never committed; it would adopt the remote branch whole"});
    plan.would_write = true;
    return plan;
  }
  auto analysis = analyse(r, up->id);
  if (!analysis) return fail(analysis.error());
  plan.ours = oid_text(*head);
  plan.theirs = theirs;
  if (*analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) {
    plan.kind = "up-to-date";
  } else if (*analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) {
    plan.kind = "fast-forward";
    if (auto paths = paths_changed_between(repo, *plan.ours, theirs)) {
      for (auto& p : *paths) plan.files.push_back({std::move(p), PlanAction::taken_from_theirs, "fast-forward"});
    }
    plan.would_write = true;
  } else {
    auto merge = plan_merge_ids(repo, *plan.ours, theirs);
    if (!merge) return fail(merge.error());
    plan.kind = "merge";
    plan.files = std::move(merge->entries);
    plan.conflicts = merge->conflicts;
    plan.would_write = plan.conflicts == 0;
  }
  return plan;
}

std::optional<std::string> origin_url(git_repository* r) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, r) < 0) return std::nullopt;
  ConfigPtr config(raw);
  const char* url = nullptr;
  if (git_config_get_string(&url, raw, fmt::format("remote.{}.url", kOriginRemote).c_str()) < 0 || url == nullptr) {
    return std::nullopt;
  }
  return std::string(url);
}

}  // namespace qm::vault_repo
