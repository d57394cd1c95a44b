// The vault's git repository: open (or create), status, the managed ignore
// and attribute blocks and the pre-rebase hook, the commit of all changes,
// fetch, push and the move of the working tree, and merges by rule that never
// stop for a person. libgit2 does the repository work; the git program (when
// the machine has one) does fetch, push and the two-tree move.
//
//   auto repo = open_vault_repo(vault_root);        // creates one only in an existing, unversioned folder
//   if (!repo) return repo.error();
//   auto paths = changed_paths(**repo);
//   auto id = commit_all(**repo, "vault-sync: 3 file(s) — 3 in Notes");   // none: nothing changed
//   if (fetch_branch(**repo).value_or(false)) auto outcome = integrate_upstream(**repo);
//
// Rules: a VaultRepo is used by one thread at a time. Paths are relative to
// the vault root with "/" separators. No git2.h here: the handle is opaque.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/models/vault_sync_records.h"
#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::vault_repo {

inline constexpr std::string_view kLogTarget = "quillmoor::services::vault_repo";

struct RepoParts;  // the library's handles, private to this folder

class VaultRepo {
 public:
  explicit VaultRepo(std::unique_ptr<RepoParts> parts);
  ~VaultRepo();
  VaultRepo(const VaultRepo&) = delete;
  VaultRepo& operator=(const VaultRepo&) = delete;

  const std::filesystem::path& root() const;
  // The git program to run ("git"), none when the machine has none.
  const std::optional<std::filesystem::path>& git() const;
  RepoParts& parts() { return *parts_; }

 private:
  std::unique_ptr<RepoParts> parts_;
};

// --- repository and status -------------------------------------------------

// Opens the repository whose working folder is `root`. When there is none,
// creates one, but only when `root` is an existing folder without a ".git"
// entry: a missing or unmounted vault never gets an empty repository.
Result<std::unique_ptr<VaultRepo>> open_vault_repo(const std::filesystem::path& root);

std::optional<std::string> current_branch(VaultRepo& repo);
// The remote-tracking branch of origin to integrate: its short name.
std::optional<std::string> upstream_branch_name(VaultRepo& repo);
Result<std::vector<std::string>> changed_paths(VaultRepo& repo);
Result<std::vector<std::string>> paths_changed_between(VaultRepo& repo, const std::string& from, const std::string& to);
Result<models::VaultRepoStatus> repo_status(VaultRepo& repo);

// A status walks the whole working tree, which on a large vault costs
// seconds. A caller that watches the tree and reports every change it sees
// through note_worktree_change may have repo_status answer from the last walk
// while neither such a change nor git's own files (the index, HEAD, the
// branch and its remote-tracking ref, packed refs, the configuration, the
// ignore and attribute files) moved: a commit, fetch or checkout made from a
// terminal is seen through their stamps.
void keep_status_between_changes(VaultRepo& repo);
void note_worktree_change(VaultRepo& repo);
// A file of the working tree that has a name outside it too (a hard link)
// can change through that name, of which the tree's watch hears nothing; so
// can one that gets such a name after the watch's caller last looked, and a
// new name sends the tree no event either. For such a caller: each file
// found with more than one name is watched on its own (its inode), so a
// write through any name is told at the next call; and the calls stamp
// every file of the working tree in rounds (git's own folder, the folders
// git ignores and other repositories' work trees passed over), a new name
// showing in the file's change time. A round is a walk of the tree taken a
// few entries at each call, at the pace `share` of one core gives entries
// of kOtherNamesStepCost each, and never past that share (CPU time of the
// calling thread, measured), which the process's other passes over every
// file kept take part in, each by its files (platform::PassPart): its cost
// is flat however large the vault, an entry cheaper than that costing less
// still, and only the time a round takes grows with it, other_names_latency
// telling it (the entries of every such pass x the cost of one, or
// kOtherNamesStepCost when more, / the share: 125 s at 100,000 files, 21
// min at 1,000,000 while an entry costs no more). It holds the listings of
// the folders on its way and a key of 8 bytes for each file changed since
// the round began, never git's index. Where the user's
// inotify watches run out, the files they would have watched wait for the
// rounds too, and one line says so. True when a file changed since the
// call before, or a repo_status found one meanwhile (a status that answers
// from its last walk looks the same way first, and counts the change at
// once): a change the caller then reports. The first round only takes the
// stamps. Tests give a share of CpuShare::kWhole (at least a whole round at
// each call) or 0 (no round at all).
inline constexpr double kOtherNamesShare = 0.002;
// What an entry of a round is charged at least, which sets the rounds'
// pace: 800 entries a second at 0.2%, what the share alone gives where an
// entry (its stat and its part of a listing) costs 2.5 us, as one looked
// up by its path from the root did over 100,000 files on a busy machine.
// An entry made cheaper then saves CPU rather than only shortening rounds.
inline constexpr std::chrono::nanoseconds kOtherNamesStepCost{2500};
bool changed_through_other_names(VaultRepo& repo, double share = kOtherNamesShare);
// The time a round takes at the share of the last call: at most this after
// a file got its second name, a change through it is told.
std::chrono::nanoseconds other_names_latency(VaultRepo& repo);
// The status kept across starts, for a caller that keeps it between
// changes: a clean status (nothing to commit, no conflict) written beside
// what proves it still true at a later start: the vault, HOME and the git
// settings read outside the repository, git's own files' stamps, and a
// digest of the stamps of the working tree's entries, the folders git
// ignores and the files it ignores whatever their name left out (a walk of
// stamps only, its memory bounded by the tree's depth; 1.3 s at 1,000,000
// files).
//   if (auto key = keepable_status(repo); key && *key != last)
//     if (auto kept = take_kept_status(repo)) ... a tick later, while
//     kept_status_current(repo, *kept): write_kept_status(file, *kept)
//   take_up_kept_status(repo, file);  // at a start, before the first repo_status
struct KeptStatus {
  std::string key;   // the memo it was taken of (keepable_status)
  std::string text;  // the file's contents
};
// The memo's key when it holds a status that may be kept; none otherwise.
std::optional<std::string> keepable_status(VaultRepo& repo);
// Walks the working tree's stamps for the memo's status (git's index read
// for the ignored entries it tracks); none when the memo cannot be kept or
// anything moved meanwhile.
std::optional<KeptStatus> take_kept_status(VaultRepo& repo);
// Whether nothing was told or moved since `kept` was taken.
bool kept_status_current(VaultRepo& repo, const KeptStatus& kept);
Result<void> write_kept_status(const std::filesystem::path& file, const KeptStatus& kept);
// When the kept file's status still holds, the memo answers with it and its
// key is given (the caller's `last`); anything in doubt (no file, one that
// cannot be read, another version, vault, HOME or settings, git's files or
// an entry moved) gives none, and the next repo_status walks.
std::optional<std::string> take_up_kept_status(VaultRepo& repo, const std::filesystem::path& file);
// Status walks made so far in this process.
std::uint64_t status_walks();
// Lets go of what the library keeps between calls: git's index of the
// tracked files, the objects read and the packs it mapped (at 1,000,000
// files some 160 MB of index and the packs' pages read), read again by the
// next call that needs them (the index in about 0.3 s there). For a caller
// that walks the status seldom and waits long between.
void let_go_of_caches(VaultRepo& repo);
// The top-level folders of the working tree that git does not ignore, other
// than its own: where a change counts toward the status.
std::vector<std::string> versioned_top_folders(VaultRepo& repo);
// A remote address without its user and password part.
std::string url_without_credentials(std::string_view url);

// The repository whose working folder is `root`, opened only to be looked
// at (its HEAD, its state): none where there is none. Nothing is made or
// cleaned up, so any thread may look while vault sync works on its own.
std::unique_ptr<VaultRepo> look_at_vault_repo(const std::filesystem::path& root);

// The words of a git operation of the person in progress ("a rebase"), none
// when the repository is in its normal state.
std::optional<std::string> operation_in_progress(VaultRepo& repo);

// --- the person's checkout ------------------------------------------------------

// The branch the work tree is checked out on (HEAD names it), also one
// without a commit yet; none while HEAD is detached.
std::optional<std::string> checked_out_branch(VaultRepo& repo);
// Whether `branch` has a commit, or is the unborn branch HEAD names.
bool branch_exists(VaultRepo& repo, const std::string& branch);
// What git itself has in progress, in its own words: "rebase", "am",
// "merge", "cherry-pick", "revert", "sequencer" or "bisect"; none in the
// normal state.
std::optional<std::string> git_state_in_progress(VaultRepo& repo);
inline constexpr std::string_view kDetachedHead = "detached HEAD";
// Why the person's checkout is not vault sync's to touch now: git's state
// word, kDetachedHead, or the other branch's name; none while the work tree
// is on `branch` with nothing in progress.
std::optional<std::string> checkout_away_from(VaultRepo& repo, const std::string& branch);
// Once a branch is kept, commit_all commits onto that branch only and only
// while the checkout is on it, and neither a pull nor the finishing of a
// cut-short move runs while it is away: they fail with kCheckoutAwayText
// leading their text, and change nothing of the checkout.
void keep_to_branch(VaultRepo& repo, std::optional<std::string> branch);
const std::optional<std::string>& kept_branch(VaultRepo& repo);
inline constexpr std::string_view kCheckoutAwayText = "the checkout is away from vault sync's branch:";

// --- git program --------------------------------------------------------------

// "git" when `git --version` runs and ends with status 0; computed once.
std::optional<std::filesystem::path> probe_git_program();
// Runs git in the vault (`-C root` first) with LC_ALL=C, without LANGUAGE,
// GIT_TERMINAL_PROMPT=0, standard input from the null device, and a time
// limit (300 s by default). Gives standard output on status 0. git runs no
// program the repository's own files name (hooks, fsmonitor, filters, diff
// and merge drivers, ssh and credential commands, pagers, editors, `ext::`
// remotes): those keys are overridden, and a repository that sets one that
// cannot be overridden (a remote's upload or receive command, a git proxy)
// is refused.
Result<std::string> run_git(VaultRepo& repo, const std::vector<std::string>& args);
Result<std::string> run_git_with_limit(VaultRepo& repo, const std::vector<std::string>& args,
                                       std::chrono::milliseconds limit);
// Makes `opts` (program and environment set, `args` the git command without
// `-C`) run in `root` the way run_git runs: `-C root`, then the overrides of
// the repository's program keys, then the command. Lists the configuration
// with git first, within `limit`; a failure for a refused repository.
Result<void> guard_git_child(platform::SpawnOptions& opts, const std::filesystem::path& root,
                             std::chrono::milliseconds limit);
// The `-c` arguments that neutralise the program keys in a configuration
// listing (`git config --list --includes --show-scope -z`) set by the
// repository's own files; a failure for a key that cannot be neutralised.
Result<std::vector<std::string>> repository_overrides(std::string_view listing);
// The current UTC time as "2024-03-05T07:08:09Z".
std::string utc_now_stamp();

// --- managed blocks and hook ------------------------------------------------

// Has the calls below record in `folder` (the caller's own, outside the
// vault) an index they found with nothing to stop tracking, so that a later
// start with the same index and patterns does not read it again.
void keep_checks_in(VaultRepo& repo, const std::filesystem::path& folder);
// Keeps `patterns` listed in the managed block of .gitignore and stops
// tracking index entries they match. Gives the number of entries removed.
Result<std::size_t> update_ignore_block(VaultRepo& repo, const std::filesystem::path& root,
                                        const std::vector<std::string>& patterns);
// Keeps `patterns` (file-name globs) listed in the managed block of the
// repository's own exclude file (.git/info/exclude: this machine only, never
// committed) and stops tracking index entries whose file name matches one.
// Gives the number of entries removed.
Result<std::size_t> update_exclude_block(VaultRepo& repo, const std::vector<std::string>& patterns);
Result<void> update_merge_rule(VaultRepo& repo, const std::filesystem::path& root);
Result<void> set_pre_rebase_hook(VaultRepo& repo, bool wanted, std::string_view program);

// --- commit -------------------------------------------------------------------

// Untracked files larger than this stay out of commits (with a warning).
inline constexpr std::uintmax_t kLargeFileLimit = 100ull * 1024 * 1024;
Result<std::optional<std::string>> commit_all(VaultRepo& repo, const std::string& message);

// --- merges -------------------------------------------------------------------

using models::PlanAction;
using models::PlanEntry;
using models::SyncPlan;
std::string_view plan_action_word(PlanAction action);

struct Merged {
  std::string head;
  std::vector<std::string> resolved;  // paths resolved by rule or kept as changed
};
struct Conflicts {
  std::vector<PlanEntry> entries;
};
struct UpToDate {};
struct NoUpstream {};
struct Moved {
  std::string head;
};
using PullOutcome = std::variant<UpToDate, NoUpstream, Moved, Merged, Conflicts>;

// The failure of a move of the working tree: either the files in its way, or
// any other failure.
struct FilesInTheWay {
  std::vector<std::string> paths;
  std::string detail;
  std::string text() const;
};
struct MoveFailure {
  Error error;
  std::optional<FilesInTheWay> in_the_way;
};
template <class T>
using MoveResult = std::expected<T, MoveFailure>;

// A plan of the merge of two commits, written nowhere but the object store.
struct MergePlanSummary {
  std::string ours, theirs;
  std::vector<PlanEntry> entries;
  std::uint64_t conflicts = 0;
};
Result<MergePlanSummary> plan_merge_ids(VaultRepo& repo, const std::string& ours, const std::string& theirs);
// Commits the plan with both parents and moves branch, index and working tree.
MoveResult<std::variant<Merged, Conflicts>> merge_by_plan(VaultRepo& repo, const std::string& branch_ref,
                                                          const std::string& ours, const std::string& theirs);

// --- remote -------------------------------------------------------------------

Result<bool> fetch_branch(VaultRepo& repo);
Result<bool> push_branch(VaultRepo& repo);
Result<PullOutcome> integrate_upstream(VaultRepo& repo);
Result<SyncPlan> sync_plan(VaultRepo& repo);

// --- working-tree move --------------------------------------------------------

MoveResult<void> move_working_tree(VaultRepo& repo, const std::string& ref, const std::string& old_id,
                                   const std::string& new_id, const std::string& message);
Result<bool> put_back_regenerated(VaultRepo& repo, const std::vector<std::string>& paths);

// Finishes a move of the working tree that a kill cut short (its record is
// still in the repository's folder): the index and the branch take the new
// commit, and each file the move changes takes its new state unless it holds
// something of neither commit, which is kept as a change to commit. True
// when there was one to finish, false when there was none; a failure (a git
// still running, a file that cannot be written) leaves the record for the
// next try. Nothing may be committed while a record stays.
Result<bool> recover_interrupted_move(VaultRepo& repo);

}  // namespace qm::vault_repo
