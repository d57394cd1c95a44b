// How the keepers judge a change an agent asks for below a root folder they
// serve (the vault, or a folder of the agents' outside it), by the entry's
// path there and by what stands beside it: the vault's keeper
// (vault_keeper_mount.h), and the supervisor of the system calls where no
// keeper can run (vault_supervisor_main.cpp), judge by these same rules.
//
//   kept_root() = {root_fd, ""};                        // the vault, opened O_PATH
//   Place place{false, Mode::round, "Notes/a/.git"};
//   if (int bad = refusal(place, Change::makes)) ...    // -EPERM, refused_why() says why
//
// Rules a caller must know:
// - Every path is below kept_root(), "/"-separated, with no leading "/";
//   what stands beside an entry is looked at below that root, through no
//   link and no "..".
// - kept_root() is one for the process: a caller that judges below several
//   roots sets it before each judgement, from one thread.
// - A refusal answers -EPERM (-ENAMETOOLONG for a path longer than the
//   system follows) and leaves its reason in refused_why() (of the calling
//   thread); other failures answer another -errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::agents::keeping {

// The root a judgement is made below: opened O_PATH, and how the watch
// names its entries ("" for the vault's, by their path below it; else the
// root's own path, by their full path).
struct KeptRoot {
  int fd = -1;
  std::string name;
};
KeptRoot& kept_root();

enum class Mode { person, round };

// A path of a keeper's mount: the view it is in and the path below the root.
struct Place {
  bool top = false;  // the mount's own root, which holds the two views
  Mode mode = Mode::person;
  std::string rel;  // "" for the root itself
};

// What a change is to the rules: whether it makes an entry of that name,
// and whether it takes the entry itself away (a rename's source, rmdir).
enum class Change { makes, changes, takes_away };

// Where an entry lies in a git folder of the person's view: the first git
// folder on its path, whether git takes that folder for a repository's own
// (named `.git`, or holding objects or a commondir beside its HEAD), and
// the entry's path inside it.
struct InGit {
  bool inside = false;
  bool real = false;
  std::string folder;
  std::string within;
};

// What is made, for the rules inside a git folder: a file, a folder, a
// hard link, an entry renamed in (by the kind of what is renamed), or
// anything else (a symbolic link, a fifo, a socket).
enum class Made { file, folder, hard_link, renamed, other };

// Why the last refusal of the rules on this thread was made, for the log
// (none where there was none since the last forget_refusal). Functions,
// not the thread's variable itself: another unit's reach into a
// thread_local goes through a wrapper the sanitizers read as a null load.
const char* refused_why();
void forget_refusal();
// Refuses (-EPERM), keeping `why`.
int refuse(const char* why);

inline constexpr const char* kTheRootItself = "it is the folder the agents write in itself";
inline constexpr const char* kMakesARepository =
    "it would make a repository, which the person's git would take as theirs";
inline constexpr const char* kThePersonsRepository = "it is the person's repository, which stays as it is";
inline constexpr const char* kInARoundsRepository = "a round writes nothing inside a repository";
inline constexpr const char* kSteersGit = "git reads it as instructions or as a place to read from";
inline constexpr const char* kAToolsEntry = "the person's own tools load it or take their rules from it";
inline constexpr const char* kInAToolsEntry =
    "it lies in an entry the person's own tools load or take their rules from";
inline constexpr const char* kKindsBelowChange = "what lies in it would be taken otherwise by the person's tools there";
inline constexpr const char* kNotMadeThere = "git makes no entry of that kind there";
inline constexpr const char* kRunsAProgram = "it would have the person's git run a program";
inline constexpr const char* kADevice = "a device would be opened with the keeper's rights";
inline constexpr const char* kNotAsGitWrites = "git would stop at it: it is no list of refs git writes";
inline constexpr const char* kPathTooLong =
    "its path would be longer than the system can follow, and what lies there would not be seen";

// Refuses a name whose path would be too long (-ENAMETOOLONG, as the
// kernel answers such a path), keeping kPathTooLong.
int refuse_too_long();
// Whether a change that answered `result` was refused by the rules, and so
// is told in the daemon's log.
bool refused_by_the_rules(int result);

// The longest path, root's own path included, of an entry below a root
// that the system still opens by its name (the kernel's limit): nothing
// longer is made below a kept root, and no folder is moved where what lies
// in it would pass it.
inline constexpr std::size_t kLongestFollowedPath = 4095;

// `rel` below the root opened through no link and no "..", or -errno.
int open_below_vault(const std::string& rel, int flags);
bool exists_below_vault(const std::string& rel);
bool is_folder_below_vault(const std::string& rel);
bool is_regular_below_vault(const std::string& rel);

// Whether an entry at `rel` of that shape is one no agent makes, changes or
// takes away: one the watch would move out (what the person's own tools load
// or take rules from).
bool a_tools_entry(const std::string& rel, bool is_folder);
// The same for the entry standing at `rel`: its shape is looked at only
// where the verdict rests on it.
bool a_tools_entry_standing(const std::string& rel);

// 0 when the change of the entry at `place` may be made through this view,
// else the refusal; `in_git` is told where the entry lies in a git folder.
// What a change makes is a folder where `made_folder` says so.
int refusal(const Place& place, Change change, InGit* in_git = nullptr, bool made_folder = false);

// 0 when an entry of this kind may be made at `place`, a path refusal let
// through, else the refusal; `renamed` is the mode of what a rename brings.
// Inside a git folder git makes only files and folders, and renames only
// files: a link there would have the person's git write through it
// (a reflog, the commit message) to wherever it points. An operation's
// folder is made as a folder, and no file of it that says what git runs is
// a second name of another file.
int kind_refusal(const Place& place, const InGit& in, Made made, mode_t renamed = 0);

// A name whose making can make a folder a repository (with the entries
// beside it): HEAD, objects, commondir.
bool shapes_a_repository(const Place& place);

// How many entries below a folder that moves are looked at, at most, for
// whether each stays of its kind: a larger one is not moved by a rename
// (EXDEV), and the agent's own copy then makes each entry one by one.
inline constexpr std::size_t kMoveLookLimit = 10000;

// 0 when every entry below the folder at `from` would be as free to stand
// below `to` as it is where it lies (an entry the person's tools load stays
// one, and nothing becomes one), else the refusal. Links are not followed,
// and nothing below an entry that is one of those kinds either way is
// looked at. Where the kinds below cannot change, nothing is looked at.
int kinds_below_move(const std::string& from, const std::string& to);

}  // namespace qm::agents::keeping
