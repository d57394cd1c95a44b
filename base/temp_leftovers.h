// The temporary files a writer of this program leaves when it is killed
// between writing and renaming (atomic_write.h names them
// ".<name>.<process>.<counter>.tmp"), and the sweep at start that removes
// them from the vault and the settings folder.
//
//   sweep_temp_leftovers_under(vault_root, started, /*whole_tree=*/true);
//
// A file goes only when its name has exactly that form, it was last written
// before `written_before` (the start of this process), and the process its
// name carries is neither this one nor running: a writer that still works
// keeps its file. Links are never followed and git's own folder is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qm::base {

// The writer's process id of an atomic writer's temporary file name; none
// for any other name.
std::optional<std::int64_t> temp_file_writer(std::string_view file_name);

// Removes the leftovers in `folder` (with `whole_tree`, in its sub-folders
// too); the number removed.
std::size_t sweep_temp_leftovers_under(const std::filesystem::path& folder,
                                       std::filesystem::file_time_type written_before, bool whole_tree);

}  // namespace qm::base
