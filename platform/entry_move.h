// Moving one entry (a file, a link or a whole folder) out of a tree that
// another program may be changing while it is moved, such as a folder an
// agent round writes; and what closes such a tree to its owner's eyes
// opened again.
//
//   auto moved = move_entry_out("/vault", "Notes/proj/.git", "/vault/.tallyfern/quarantine/x");
//   // *moved == "/vault/.tallyfern/quarantine/x/Notes/proj/.git" (or ".git-2" when that was taken)
//
// Rules a caller must know:
// - `relative` is plain components below `root` (no "..", no "." and not
//   absolute). Each folder on the way down from `root` is opened as it is,
//   never through a link: a link put in place of one of them fails the move
//   with ELOOP or ENOTDIR instead of moving what the link points at.
// - The move is one rename(2), never a copy: `into` must lie on the entry's
//   file system (see file_system_of); elsewhere the move fails with EXDEV
//   and the entry stays where it is.
// - A folder its owner may not write in (read-only, or closed by another
//   program of the same user) is let be written for the rename alone.
// - The entry keeps its relative path below `into`; the folders there are
//   made private (0700) when missing. An entry already there is never
//   replaced: the moved one gets "-2", "-3", ... after its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/error.h"

namespace qm::platform {

// When the entry at `path` itself (a link not followed) was made, in
// nanoseconds since 1970: unlike its inode number, which a file made in
// place of a removed one often gets again, this tells the two apart. None
// where the file system keeps no such time.
std::optional<long long> entry_birth_ns(const std::filesystem::path& path);

// The file system and mount an entry lies on (a link not followed): a
// rename(2) works only between two entries of the same one.
struct FileSystemPlace {
  std::uint64_t device = 0;
  std::uint64_t mount = 0;  // 0 where the kernel does not tell
  friend bool operator==(const FileSystemPlace&, const FileSystemPlace&) = default;
};
std::optional<FileSystemPlace> file_system_of(const std::filesystem::path& path);

Result<std::filesystem::path> move_entry_out(const std::filesystem::path& root, const std::filesystem::path& relative,
                                             const std::filesystem::path& into);

// Gives the owner's read, search and write bits back to `root` and each
// folder below it down to `root`/`relative` that lacks reading or search,
// as their owner (or root) may: a folder another program of the same user
// closed (mode 0311, 0) is looked inside again, and is its owner's to use.
// Never through a link. Fails where a folder on the way is not this user's,
// or still cannot be opened.
Result<void> open_folders_to_owner(const std::filesystem::path& root, const std::filesystem::path& relative);

// Sets the permission bits of the folder at `path` (a link is refused), as
// its owner may even where they grant the owner nothing.
Result<void> set_folder_mode(const std::filesystem::path& path, unsigned mode);

// Where an entry cannot be moved out: renames it within its own folder to
// its name with ".<tag>" after it (and "-2", ... where that is taken), and,
// when it is a folder, every entry below it whose name `renamed` picks the
// same way (folders closed to their owner are opened for it). Never through
// a link. Gives the entry's new path.
Result<std::filesystem::path> rename_in_place(const std::filesystem::path& root, const std::filesystem::path& relative,
                                              std::string_view tag,
                                              const std::function<bool(std::string_view)>& renamed);

}  // namespace qm::platform
