// The kinds of entry that the person's own tools load and run (a
// repository's HEAD or .git, known by the names git needs; direnv's file;
// an editor's settings; a nested Obsidian folder; node_modules/.bin; and
// what the vault's commits take their rules from, a .gitignore or
// .gitattributes below its folders), and a
// walk that finds them in every place a round may write: the quarantine
// moves those a round planted, and the sandbox binds those that were there
// before read-only. The walk skips no folder it can open as its owner: a
// folder closed to its owner gets the owner's read and search bits back.
//
//   for (const PlantedEntry& e : planted_entries_in(vault, writable_folders)) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/tool_entries.h"
#include "platform/error.h"

namespace qm::agents {

// One entry of a kind a round may not leave behind, as it stood.
struct PlantedEntry {
  // Relative to the vault, "/"-separated, for an entry inside it; the
  // absolute path for one in a place of the round's outside the vault.
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t born_ns = 0;  // 0 where the file system keeps no birth time
  // When the entry itself last changed (its status-change time, which a
  // rename of it moves too): whatever made it or renamed it into its place
  // acted at or before then. Known only as the entry is looked at now: a
  // record on disk leaves it out, and sameness never reads it.
  std::int64_t changed_ns = 0;
  // The same entry wherever it lies now: a rename (of it or of a folder
  // above it) keeps its device, inode and birth time, and the person's
  // repository stays the person's after `mv Notes/proj Notes/proj-renamed`.
  // The birth time tells a new entry from an older one whose inode it was
  // given again.
  friend bool operator==(const PlantedEntry& a, const PlantedEntry& b) {
    return a.device == b.device && a.inode == b.inode && a.born_ns == b.born_ns;
  }
};

// One folder a round may write, walked and watched whole.
struct RoundPlace {
  std::filesystem::path folder;  // with its links followed
  std::string name;              // how entries below it are named (see PlantedEntry::path)
  bool note_folder = false;      // a note folder of the vault: its own .obsidian is the person's
};

// A folder in a place that could not be looked inside, and why: closed
// even to its owner, or lying so deep that its path is longer than the
// system takes (ENAMETOOLONG), which no change of owner or mode mends.
struct UnseenFolder {
  std::string name;  // as entries are named (see PlantedEntry::path)
  bool too_deep = false;
};

// Why what a round makes in such a folder is not seen, as the logs say it
// after the folder's name.
constexpr std::string_view unseen_folder_reason(bool too_deep) {
  return too_deep ? "lies deeper than the system can follow (its path is too long)"
                  : "cannot be looked inside, not even as its owner";
}

// The outermost places among `writable` (folders a round may write), each
// once: the vault's note folders, its .tmp, and the rounds' own folders
// wherever they lie.
std::vector<RoundPlace> round_places_among(const std::filesystem::path& vault,
                                           const std::vector<std::filesystem::path>& writable);

// True when the last component of `relative` (a path below the vault,
// "/"-separated) names one of the kinds above by itself; `in_note_folder_itself`
// says that its parent is a note folder (whose own .obsidian is the person's).
bool is_planted_kind(std::string_view relative, bool in_note_folder_itself);

// The entry as it stands now (the link itself, never followed); none when
// it is gone. `path` is the full path, `name` the one it is recorded by.
std::optional<PlantedEntry> entry_as_it_stands(const std::filesystem::path& path, std::string name);

// The same, where the entry lies `relative` below the place's folder
// `place`: folders on the way closed to their owner are opened to it
// first. A failure other than the entry being gone is one.
Result<std::optional<PlantedEntry>> entry_as_owner_sees_it(const std::filesystem::path& place,
                                                           const std::filesystem::path& relative, std::string name);

// Every entry of those kinds in those places now. Links are never followed
// and nothing below a found entry is looked at. The folders that could not
// be looked inside even as their owner go to `unseen`, when given, each
// with why.
std::vector<PlantedEntry> planted_entries_in(const std::filesystem::path& vault,
                                             const std::vector<std::filesystem::path>& writable);

// The same for places already worked out.
std::vector<PlantedEntry> planted_entries_in(const std::vector<RoundPlace>& places,
                                             std::vector<UnseenFolder>* unseen = nullptr);

// The same below one folder of a place only (`folder` lies at or below
// `place.folder`).
std::vector<PlantedEntry> planted_entries_below(const RoundPlace& place, const std::filesystem::path& folder,
                                                std::vector<UnseenFolder>* unseen = nullptr);

// What a `.git` folder holds while it may still be being made (a clone
// into the vault writes one for as long as the clone takes).
struct GitFolderInMaking {
  // It holds nothing that makes git run or read anything from elsewhere:
  // no setting but those a clone writes (the repository's format, one
  // remote's address and refs, its branches' upstream), no hook but git's
  // samples, nothing that sends git to another folder (commondir, gitdir,
  // alternates, submodules, linked work trees, old remotes), and no
  // operation in progress. A folder that is no plain folder is none.
  bool inert = false;
  // A lock or temporary file of git's lies in it: it is being written.
  bool writing = false;
  // The latest change to any entry in it, by the file system's clock.
  std::int64_t changed_ns = 0;
};
GitFolderInMaking look_at_git_folder_in_making(const std::filesystem::path& git_folder);

// Whether the settings of a repository (the text of its `config`) hold only
// what a clone writes there (see GitFolderInMaking::inert).
bool holds_only_clone_settings(std::string_view config);

// How many folders those walks have opened on the calling thread. For tests.
std::uint64_t note_folders_opened();

}  // namespace qm::agents
