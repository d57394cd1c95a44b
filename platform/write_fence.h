// Where this process's writes below the vault may land. A fenced agent may
// change the vault's note folders, so it can put a link where a folder was
// (Registry/<identity>/questions -> ~/.ssh); a file the daemon then writes
// there would land in a folder of the person's the agent cannot even see.
// Once the fence is set, every entry the file primitives of this layer make,
// rename or replace below a watched folder is made through the folder it
// goes in, held open, and only when that folder lies inside one of the
// fenced folders, links followed; else the write fails and nothing is made.
//
//   platform::fence_writes({vault, registry, notes}, {vault, registry, notes, media});
//   platform::write_new_file_synced(questions / "card.md", text);   // refused through a link out
//
// Rules a caller must know:
// - A path is watched when, made absolute and without "." or "..", it lies
//   in a watched folder as given or as it resolved when the fence was set.
//   Paths elsewhere (the settings, the caches, temporary files) are written
//   as before.
// - Links that stay inside the fenced folders are followed, as before: a
//   Notes folder the person placed in a synced folder counts as where it
//   leads when that place is fenced too.
// - The check is made on the folder the entry is made in, as opened, so a
//   link swapped in after it cannot carry the write elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qm::platform {

// The path as the fence and the kept folders compare it: absolute, without
// "." or "..", and without a trailing separator.
std::filesystem::path plain_absolute(const std::filesystem::path& path);

// Sets the process's fence, in place of any earlier one: writes below the
// `watched` folders must land inside the `inside` folders (each taken as
// given and as it resolves now). Empty lists lift it.
void fence_writes(const std::vector<std::filesystem::path>& watched, const std::vector<std::filesystem::path>& inside);

// Whether a write to `path` is checked by the fence.
bool write_fence_watches(const std::filesystem::path& path);

// The refusal of a write into `folder`, which lies at `lands` instead.
std::string leads_out_of_fence_text(const std::filesystem::path& folder, const std::filesystem::path& lands);

// The folder `folder`, opened (links followed) for making entries in it: a
// descriptor the caller closes. When the fence watches it, what was opened
// must lie inside a fenced folder; else it fails with
// leads_out_of_fence_text. A failure to open keeps the system's code.
Result<int> open_folder_inside_fence(const std::filesystem::path& folder);

// Makes the one folder `folder` (its parent must be there) with `mode`, as
// mkdir does; below a watched folder, in its parent as opened and checked.
// A failure of the system keeps its code (EEXIST included).
Result<void> make_folder_inside_fence(const std::filesystem::path& folder, unsigned mode);

}  // namespace qm::platform
