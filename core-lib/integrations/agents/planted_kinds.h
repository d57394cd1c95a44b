// The kinds of entry below the note folders that the person's own tools
// load and run (a repository, direnv's file, an editor's settings, a nested
// Obsidian folder, node_modules/.bin), and a walk that finds them: the
// quarantine moves those a round planted, and the sandbox binds those that
// were there before read-only.
//
//   for (const PlantedEntry& e : planted_entries_in(vault, writable_folders)) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents {

// One entry of a kind a round may not leave behind, as it stood.
struct PlantedEntry {
  std::string path;  // relative to the vault, "/"-separated
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t born_ns = 0;  // 0 where the file system keeps no birth time
  friend bool operator==(const PlantedEntry&, const PlantedEntry&) = default;
};

// True when the last component of `relative` (a path below the vault,
// "/"-separated) is one of the kinds above; `in_note_folder_itself` says
// that its parent is a note folder (whose own .obsidian is the person's).
bool is_planted_kind(std::string_view relative, bool in_note_folder_itself);

// The outermost note folders among `writable` (folders a round may write),
// relative to the vault: those inside it whose first part does not start
// with ".", each once.
std::vector<std::filesystem::path> note_folders_among(const std::filesystem::path& vault,
                                                      const std::vector<std::filesystem::path>& writable);

// Every entry of those kinds below those note folders now. Links are never
// followed and nothing below a found entry is looked at.
std::vector<PlantedEntry> planted_entries_in(const std::filesystem::path& vault,
                                             const std::vector<std::filesystem::path>& writable);

// How many folders those walks have opened on the calling thread. For tests.
std::uint64_t note_folders_opened();

}  // namespace qm::agents
