// Moving one entry (a file, a link or a whole folder) out of a tree that
// another program may be changing while it is moved, such as a folder an
// agent round writes.
//
//   auto moved = move_entry_out("/vault", "Notes/proj/.git", "/private/quarantine/x");
//   // *moved == "/private/quarantine/x/Notes/proj/.git" (or ".git-2" when that was taken)
//
// Rules a caller must know:
// - `relative` is plain components below `root` (no "..", no "." and not
//   absolute). Each folder on the way down from `root` is opened as it is,
//   never through a link: a link put in place of one of them fails the move
//   with ELOOP or ENOTDIR instead of moving what the link points at.
// - The entry keeps its relative path below `into`; the folders there are
//   made private (0700) when missing. An entry already there is never
//   replaced: the moved one gets "-2", "-3", ... after its name.
// - Across file systems the entry is copied (folders, files with their
//   permission bits, links as links; FIFOs, sockets and devices, which hold
//   no data, are left out), the copy is flushed, and only then is the
//   original removed. Nothing is ever removed that was not copied first.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/error.h"

namespace qm::platform {

// When the entry at `path` itself (a link not followed) was made, in
// nanoseconds since 1970: unlike its inode number, which a file made in
// place of a removed one often gets again, this tells the two apart. None
// where the file system keeps no such time.
std::optional<long long> entry_birth_ns(const std::filesystem::path& path);

Result<std::filesystem::path> move_entry_out(const std::filesystem::path& root, const std::filesystem::path& relative,
                                             const std::filesystem::path& into);

}  // namespace qm::platform
