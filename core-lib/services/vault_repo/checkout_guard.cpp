#include <fmt/core.h>

#include <system_error>

#include "base/text.h"
#include "core-lib/services/vault_repo/repo_parts.h"

namespace qm::vault_repo {

namespace fs = std::filesystem;

namespace {

bool exists_in(const fs::path& folder, const char* name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(folder / name, ec));
}

// The branch a symbolic HEAD names (born or not), without reading its
// commit; none for a detached or unreadable HEAD.
std::optional<std::string> symbolic_head_branch(git_repository* r) {
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, r, "HEAD") < 0) return std::nullopt;
  RefPtr head(raw);
  if (git_reference_type(raw) != GIT_REFERENCE_SYMBOLIC) return std::nullopt;
  const char* target = git_reference_symbolic_target(raw);
  if (target == nullptr) return std::nullopt;
  std::string_view name = target;
  constexpr std::string_view kHeads = "refs/heads/";
  if (!name.starts_with(kHeads) || name.size() == kHeads.size()) return std::nullopt;
  name.remove_prefix(kHeads.size());
  if (!base::is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

fs::path git_folder(RepoParts& parts) {
  const char* path = git_repository_path(parts.repo.get());
  return path ? fs::path(path) : parts.root / ".git";
}

std::optional<std::string> git_state_in_progress(VaultRepo& repo) {
  // git's own marks, read as git reads them: a sequence of picks keeps its
  // folder between the steps that stop for nothing, and a bisect started
  // without a commit named leaves HEAD where it was.
  const fs::path git = git_folder(repo.parts());
  if (exists_in(git, "rebase-merge")) return "rebase";
  if (exists_in(git, "rebase-apply")) return exists_in(git / "rebase-apply", "applying") ? "am" : "rebase";
  if (exists_in(git, "MERGE_HEAD")) return "merge";
  if (exists_in(git, "CHERRY_PICK_HEAD")) return "cherry-pick";
  if (exists_in(git, "REVERT_HEAD")) return "revert";
  if (exists_in(git, "sequencer")) return "sequencer";
  if (exists_in(git, "BISECT_START") || exists_in(git, "BISECT_LOG")) return "bisect";
  switch (git_repository_state(repo.parts().repo.get())) {
    case GIT_REPOSITORY_STATE_NONE:
      return std::nullopt;
    case GIT_REPOSITORY_STATE_MERGE:
      return "merge";
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return "revert";
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return "cherry-pick";
    case GIT_REPOSITORY_STATE_BISECT:
      return "bisect";
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
      return "am";
    default:
      return "rebase";
  }
}

std::optional<std::string> checked_out_branch(VaultRepo& repo) { return symbolic_head_branch(repo.parts().repo.get()); }

bool branch_exists(VaultRepo& repo, const std::string& branch) {
  git_repository* r = repo.parts().repo.get();
  git_oid oid;
  if (git_reference_name_to_id(&oid, r, fmt::format("refs/heads/{}", branch).c_str()) == 0) return true;
  // A repository without a commit yet: the branch HEAD names is born by
  // the first one.
  return !head_commit_id(r) && symbolic_head_branch(r) == branch;
}

std::optional<std::string> checkout_away_from(VaultRepo& repo, const std::string& branch) {
  if (auto state = git_state_in_progress(repo)) return state;
  auto on = symbolic_head_branch(repo.parts().repo.get());
  if (!on) return std::string(kDetachedHead);
  if (*on != branch) return on;
  return std::nullopt;
}

void keep_to_branch(VaultRepo& repo, std::optional<std::string> branch) {
  repo.parts().kept_branch = std::move(branch);
}

const std::optional<std::string>& kept_branch(VaultRepo& repo) { return repo.parts().kept_branch; }

Result<void> check_on_kept_branch(VaultRepo& repo) {
  const auto& kept = repo.parts().kept_branch;
  if (!kept) return {};
  if (auto away = checkout_away_from(repo, *kept)) {
    return fail(fmt::format("{} `{}`, not on `{}`", kCheckoutAwayText, *away, *kept));
  }
  return {};
}

}  // namespace qm::vault_repo
