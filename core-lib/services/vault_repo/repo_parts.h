// The library's handles behind VaultRepo, and small owners for libgit2
// objects. Included only by this folder's .cpp files: the one place that sees
// git2.h.
#pragma once

#include "core-lib/services/vault_repo/git_calls.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core-lib/services/vault_repo/vault_repo.h"
#include "platform/cpu_share.h"
#include "platform/file_watch.h"
#include "platform/files.h"

namespace qm::vault_repo {

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
template <class T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;

// The owning pointer of each kind the library hands out, freed by its
// *_free call (a function of ours around it, since the library's calls go
// through the table of git_calls.h).
// One entry a line, as the list is read.
// clang-format off
#define QM_GIT_OWNED(X) \
  X(RepoPtr, git_repository) \
  X(IndexPtr, git_index) \
  X(RefPtr, git_reference) \
  X(CommitPtr, git_commit) \
  X(TreePtr, git_tree) \
  X(ObjectPtr, git_object) \
  X(ConfigPtr, git_config) \
  X(RemotePtr, git_remote) \
  X(StatusPtr, git_status_list) \
  X(DiffPtr, git_diff) \
  X(SignaturePtr, git_signature) \
  X(BlobPtr, git_blob) \
  X(AnnotatedPtr, git_annotated_commit)
// clang-format on
// `kind` and `alias` name types in declarations, where parentheses cannot go.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QM_GIT_OWNED_PTR(alias, kind)                  \
  inline void free_##kind(kind* p) { kind##_free(p); } \
  using alias = GitPtr<kind, free_##kind>;
// NOLINTEND(bugprone-macro-parentheses)
QM_GIT_OWNED(QM_GIT_OWNED_PTR)
#undef QM_GIT_OWNED_PTR
#undef QM_GIT_OWNED

// The one remote the vault syncs with.
inline constexpr std::string_view kOriginRemote = "origin";

struct RepoParts {
  std::filesystem::path root;
  std::optional<std::filesystem::path> git;
  RepoPtr repo;
  // The branch every commit, pull and finished move keeps to (keep_to_branch);
  // none: whatever HEAD names.
  std::optional<std::string> kept_branch;
  std::mutex unreadable_lock;
  std::set<std::string> unreadable;
  std::set<std::string> too_large_warned;
  // Folders git cannot take (too deep, their paths too long), left out of
  // every commit by a rule of this repository's alone; guarded by
  // unreadable_lock.
  std::set<std::string> left_out;
  // The nested repositories already logged as passed over.
  std::set<std::string> nested_repos_warned;
  // The last status walk, kept for callers that report every change they
  // see in the working tree (keep_status_between_changes).
  struct StatusMemo {
    std::uint64_t generation = 0;
    std::string git_stamps;
    models::VaultRepoStatus status;
  };
  // Where checks of this repository are recorded between starts (keep_checks_in).
  std::optional<std::filesystem::path> checks_folder;
  bool memo_on = false;
  // The status is walked through the library's index from now on: the
  // stream declined for a reason that lasts (settings, attributes).
  bool stream_status_declined = false;
  std::uint64_t generation = 0;
  std::optional<StatusMemo> memo;
  // The stamps of the working tree's files taken by look_through_other_names.
  struct OtherNames {
    double given = kOtherNamesShare;  // the share the caller gives the process's passes
    platform::PassPart part;          // this pass's part of it, by the entries of a round
    bool told = false;                // a status found a change the caller has not been told of yet
    bool first_round = true;          // no round ended yet: the rounds' stamps are only taken
    std::uint64_t round = 0;          // the round in progress
    long long round_tick = 0;         // the file clock read before the round began
    long long passed_tick = 0;        // before the last round began
    // The share of the round's trickle, each entry charged at least its pace's cost.
    platform::CpuShare share{kOtherNamesShare, kOtherNamesStepCost};
    std::optional<std::chrono::steady_clock::time_point> round_began;  // when the last round began
    // The round's place in the working tree: the folders on its way down
    // to the next entry, each listed when the round entered it (none: the
    // round is to begin).
    struct Entry {
      std::string name;
      unsigned char kind = 0;  // as the listing gave it (DT_DIR, DT_REG, ...)
    };
    struct Level {
      std::string folder;  // relative to the root; empty: the root
      std::vector<Entry> entries;
      std::size_t next = 0;
    };
    std::vector<Level> walk;
    std::size_t round_steps = 0;       // entries the round in progress has taken
    std::size_t last_round_steps = 0;  // and the last whole round
    std::size_t tracked = 0;           // the files git's index held at the last status walk
    // The key (path and stamp together) of each file with one name the
    // last round stamped that had changed since that round began, sorted;
    // one stamped within its tick, which a write in that same tick would
    // leave unchanged, is left out. The round in progress fills
    // `next_single`.
    std::vector<std::uint64_t> single, next_single;
    struct Linked {
      platform::FileStamp stamp;
      bool tell_again = false;  // stamped within its tick: an event on it is a change whatever the stamp
      std::uint64_t round = 0;  // the round that last stamped it
    };
    // The tracked files with more than one name, each watched on its own.
    std::map<std::string, Linked, std::less<>> linked;
    std::optional<platform::FileWatches> watches;
    bool watches_tried = false;
    bool out_of_watches_told = false;
  };
  OtherNames other_names;
};

// What changed_through_other_names looks at, without telling the caller:
// true when a tracked file changed through a name outside the tree since
// the last look (the first look only takes the stamps). repo_status looks
// too, before it answers from its last walk.
bool look_through_other_names(RepoParts& parts);

// The stamps of every file of git's whose change can change the status.
std::string git_stamps(RepoParts& parts);
// Adds the entry's stamp (a link's own, not followed) to a text of stamps.
void add_stamp(std::string& out, const std::filesystem::path& path);
// After a commit of the daemon's own moved git's index from the stamp
// `index_before` to `index_after` (as add_stamp writes them), adding
// `added`: a check recorded at `index_before` as finding no entry to stop
// tracking is recorded at `index_after` when none of `added` is such an
// entry, so that the next start need not read the index of every tracked
// file again for it.
void carry_untracked_checks(RepoParts& parts, const std::string& index_before, const std::string& index_after,
                            const std::vector<std::string>& added);
// The folders of the library's search path at `level` (its list, ":"
// between them).
std::vector<std::filesystem::path> search_path(int level);

// repo_status without the memo: a walk of the whole working tree.
Result<models::VaultRepoStatus> walk_repo_status(VaultRepo& repo);
void count_status_walk();

// Below this many folders, or past this many characters of a path below
// the vault, git's walk of the working tree gives up (the library stops at
// 100 levels; the system's paths at 4,096 bytes): the folder that reaches
// either is left out whole.
inline constexpr int kDeepestFolder = 90;
inline constexpr std::size_t kLongestFolderPath = 3000;

// Where a walk of the working tree failed on a folder git cannot take (too
// deep, or its path too long; `failure` says so), finds each such folder,
// logs it once and leaves it out of every later walk of this repository;
// true when it found one, and the walk should be tried again.
bool leave_out_what_git_cannot_take(RepoParts& parts, const Error& failure);
// How many of the folders left out so: each is a change the history lacks.
std::uint64_t left_out_count(RepoParts& parts);

// Leaves `path` (relative to the vault) out of every later commit and
// status of this repository, with one line naming it; false when it was
// left out already. Its last committed version stays in the index.
bool leave_out_unreadable(RepoParts& parts, const std::string& path, std::string_view why);
// Why this user cannot read the entry at `full`, or none when it can or the
// entry is certainly gone (a link is staged as itself, whatever it leads
// to). An entry below a folder this user may not list or search is not
// gone: its absence is not known.
std::optional<std::string> why_unreadable(const std::filesystem::path& full);
// A pathspec for the library that owns its strings.
struct Pathspec {
  std::vector<std::string> items;
  std::vector<char*> starts;
  git_strarray array() {
    starts.clear();
    for (std::string& item : items) starts.push_back(item.data());
    return {starts.data(), starts.size()};
  }
};
// Every path ("*") but the files of `unreadable` that a walk of the working
// tree can see: the library opens a tracked one while it walks, to learn
// whether it changed, and a walk stopped there would take nothing else.
Pathspec everything_but(const RepoParts& parts, const std::set<std::string>& unreadable);
// The unreadable file a library failure names ("failed open - '…'",
// "Permission denied"), relative to the vault; none when it names none.
std::optional<std::string> unreadable_path(RepoParts& parts, const std::string& message);

// The library's last error as a failure, with `what` as context when given.
Error lib_error(int code, std::string_view what = {});
// A library call's result as Result<void>.
Result<void> check(int code, std::string_view what = {});

// The URL of the remote "origin" from the repository's configuration; none
// when it has none. Read from the configuration rather than by looking the
// remote up: the library's remote lookup leaves its regular-expression match
// data behind on every call, which a daemon that asks every few seconds
// would pile up.
std::optional<std::string> origin_url(git_repository* r);

std::string oid_text(const git_oid& oid);
Result<git_oid> parse_oid(const std::string& text);

// The value of a git attribute of a path (working-tree file first, then the
// index); none when unset or when the lookup fails.
std::optional<std::string> attribute(RepoParts& parts, const std::string& path, const char* name);
bool is_lfs(RepoParts& parts, const std::string& path);

// is_lfs for the many paths of one status or commit: git's own lookup, which
// costs a walk of the attribute files and their patterns for every path, is
// asked only for a path that a line naming "lfs" may match, in an attribute
// file on its way: the repository's own file, the person's and the
// system's, and the `.gitattributes` of the path's folder and of each
// folder above it, as the working tree or the index holds it (the lookup
// reads both). A line whose pattern is a file name without a "/" may match
// only the names that pattern matches, one with a "/" only the paths that
// start with its part before any wildcard, below the file's folder (in any
// letter case, both); a quoted pattern, a macro defined so, or a file that
// cannot be read may match every path below it. Where no such line may match, neither a pattern nor
// a macro can make the path an LFS file. Each folder is judged once.
class LfsPaths {
 public:
  explicit LfsPaths(RepoParts& parts);
  ~LfsPaths();
  LfsPaths(const LfsPaths&) = delete;
  LfsPaths& operator=(const LfsPaths&) = delete;
  bool contains(const std::string& path);
  // Lookups asked of git so far in this process: for tests and measures.
  static std::uint64_t lookups();
  // The lines naming "lfs" that apply in a folder.
  struct Rules {
    bool any_path = false;              // one may match every path
    std::vector<std::string> names;     // else the file-name patterns that may match
    std::vector<std::string> prefixes;  // and the starts of the paths the others may match
  };

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const Rules& folder_rules(std::string_view folder);
  void add_folder_file(std::string_view folder, Rules& rules);

  RepoParts& parts_;
  git_index* index_ = nullptr;
  Rules shared_;
  std::unordered_map<std::string, Rules, StringHash, std::equal_to<>> folders_;
};

// The attribute files that apply to every path, where the library finds
// them: the repository's own, the person's (`core.attributesFile`, else the
// one in git's folder of the person's configuration) and the system's.
// `unknown` is set when the settings naming them cannot be read.
std::vector<std::filesystem::path> shared_attribute_files(RepoParts& parts, bool& unknown);

// The blobs and links of a tree, its folders entered in git's order (the
// order of git's index); a submodule or a tree that cannot be read ends
// the walk with failed() set. Holds the trees on the way down only.
class TreeCursor {
 public:
  struct Item {
    std::string path;
    std::uint32_t mode = 0;
    git_oid id{};
  };
  TreeCursor(git_repository* r, TreePtr root);
  // The next entry into `item`; false at the end or on a failure.
  bool next(Item& item);
  const std::optional<std::string>& failed() const { return failed_; }

 private:
  struct Frame {
    TreePtr tree;
    std::size_t next;
    std::string prefix;
  };
  git_repository* repo_;
  std::vector<Frame> frames_;
  std::optional<std::string> failed_;
};

// A path of a status and its flags (git_status_t).
struct StatusChange {
  std::string path;
  unsigned status = 0;
};
// The status of the working tree read without the library's index: git's
// index streamed beside HEAD's tree and beside the work tree walked in
// git's order, the entries the library's status list gives with the
// options of the status walks (untracked files listed one by one, ignored
// ones left out), in its order. None where the two could differ or the
// changes are many (a conflict, an entry flagged to be taken as it is, a
// submodule or a repository inside, attributes or settings that change how
// files are read or compared, paths the commits leave out, an index the
// stream declines), with the reason in `why`; `lasting` then says whether
// the next walk would decline again for it.
std::optional<std::vector<StatusChange>> streamed_status(RepoParts& parts, std::string* why = nullptr,
                                                         bool* lasting = nullptr);

// What a commit leaves out of the changes it stages, and what it staged.
struct StagingFilter {
  RepoParts* parts;
  // The library's index the changes go into; none: `untracked` names the
  // changed paths git does not track.
  git_index* index;
  std::set<std::string> untracked;
  std::set<std::string> unreadable;
  std::size_t lfs_skips = 0;
  // Folders below the vault's top folders already judged: whether each is
  // (or lies in) an entry that the person's tools load and run.
  std::map<std::string, bool> tool_entries;
  std::optional<LfsPaths> lfs;     // none: no path is an LFS file
  std::vector<std::string> added;  // the paths staged as there
};
// Whether `path` lies in (or is) what the person's tools load and run,
// which no commit takes.
bool in_tool_entry(StagingFilter& f, std::string_view path);
// 1 when the commit leaves the changed `path` out (unreadable, a tool's
// entry, a repository of its own, an LFS file, a huge untracked file), 0
// when it stages it.
int staging_filter(const char* path, StagingFilter* f);
// Commits the tree `tree_id` onto the kept branch (else HEAD) as the
// daemon, unless it is the tree of HEAD's commit already (none then).
Result<std::optional<std::string>> commit_staged_tree(VaultRepo& repo, const git_oid& tree_id,
                                                      const std::string& message);
// The commit of a few changes without the library's index: none where the
// streamed status declines or anything else is unusual, and the library's
// road commits; otherwise as commit_all.
std::optional<Result<std::optional<std::string>>> commit_streamed(VaultRepo& repo, const std::string& message);

// The folder of the repository's hooks, where the person's own git looks
// (`core.hooksPath` when set); the daemon's git runs none of them.
Result<std::filesystem::path> hooks_folder(VaultRepo& repo);

// The commit HEAD names, none when HEAD does not resolve to one.
std::optional<git_oid> head_commit_id(git_repository* repo);
// The repository's own folder (.git, or where a worktree's .git file points).
std::filesystem::path git_folder(RepoParts& parts);
// Fails while the person's checkout is away from the kept branch (none kept: never).
Result<void> check_on_kept_branch(VaultRepo& repo);

Result<SignaturePtr> daemon_signature();

// A commit of the tree `tree_id` signed by the daemon, with `parents` in
// order; moves `update_ref` (null: no reference) to it.
Result<git_oid> create_daemon_commit(git_repository* r, const char* update_ref, const std::string& message,
                                     const git_oid& tree_id, std::span<const git_commit* const> parents);

// Puts `path` back as HEAD's tree `head_tree` holds it (forced), or deletes
// the file when that tree lacks it.
Result<void> restore_from_head(RepoParts& parts, git_object* head_tree, const std::string& path);

// The whole content of a file, none when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The move of the working tree in progress, recorded in the repository's own
// folder before the move starts and removed once it ended cleanly (or was
// refused with nothing moved). `old_id` is empty for a branch that had no
// commit yet.
struct MoveRecord {
  std::string ref, old_id, new_id;
};
std::filesystem::path move_record_path(RepoParts& parts);
Result<void> write_move_record(RepoParts& parts, const MoveRecord& record);
void remove_move_record(RepoParts& parts);
Result<std::optional<MoveRecord>> read_move_record(RepoParts& parts);

}  // namespace qm::vault_repo
