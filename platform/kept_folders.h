// Folders this process never makes again once they are gone. A daemon's
// vault that the person moves or deletes while the daemon runs must not be
// begun again at its old place by a writer that makes the folders its file
// goes in: that would start a second, empty vault the person never asked for.
//
//   platform::never_make_again(vault_root);         // at the daemon's start
//   if (auto made = platform::make_folders(card.parent_path()); !made) ...
//
// Rules a caller must know:
// - make_folders makes the missing folders one at a time, from the nearest
//   one that is there, and never makes a kept folder itself: a folder below
//   a kept one is made only while the kept one is there, even when it goes
//   away during the call.
// - A kept folder is matched by its path as given and by the path it
//   resolved to when it was kept (links followed).
// - Nothing is ever unkept: a process that keeps a folder is one that must
//   stop once it is gone (the daemon ends then).
#pragma once

#include <filesystem>
#include <string>

#include "platform/error.h"

namespace qm::platform {

void never_make_again(const std::filesystem::path& folder);

// Whether `folder` is one that is never made again.
bool is_kept_unmade(const std::filesystem::path& folder);

// The refusal a writer gets in place of making a kept folder.
std::string kept_folder_gone_text(const std::filesystem::path& folder);

// Makes `folder` and the missing folders above it (mode 0777 less the
// umask, as std::filesystem::create_directories does), refusing to make a
// kept folder. A failure of the system carries its errno (Error::os_error).
Result<void> make_folders(const std::filesystem::path& folder);

// A failure of make_folders in the system's words alone ("Not a
// directory"), for the texts that name no error number.
std::string make_folders_failure_words(const Error& failure);

}  // namespace qm::platform
