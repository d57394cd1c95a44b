// Where the operating system keeps a user's folders, and private temporary
// folders that other users of the machine cannot enter.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"

namespace qm::platform {

// The user's home folder: $HOME when set and not empty, else the password
// database's entry for this user; none when neither gives one.
std::optional<std::filesystem::path> home_folder();

// The password database's home folder of this user, whatever $HOME says.
std::optional<std::filesystem::path> account_home_folder();

// The local application data folder: $XDG_DATA_HOME when it is an absolute
// path, else <home>/.local/share; none without a home folder.
std::optional<std::filesystem::path> local_data_folder();
// The same rule over another process's XDG_DATA_HOME and HOME (an empty or
// missing HOME falls back to this user's account home).
std::optional<std::filesystem::path> local_data_folder_of(const std::optional<std::string>& xdg_data_home,
                                                          const std::optional<std::string>& home);

// The configuration (roaming) folder: $XDG_CONFIG_HOME when it is an absolute
// path, else <home>/.config; none without a home folder.
std::optional<std::filesystem::path> config_folder();

// The daemon's own private folder, <config folder>/Tallyfern/private: the
// keys and the person's channel. Agents never see it (their sandbox hides
// it), so nothing kept here can be read or forged from a round. The path
// only; make_private_folders creates it.
std::optional<std::filesystem::path> daemon_private_folder();

// Where this user's temporary files go: <$TMPDIR or /tmp>/quillmoor-<uid>.
// Only the path; see user_temp_folder for the folder itself.
std::filesystem::path user_temp_folder_path();

// user_temp_folder_path, made private (see make_private_folder).
Result<std::filesystem::path> user_temp_folder();

// Makes `path` a folder that only this user can enter (mode 0700). An existing
// entry is accepted only when it is a real folder (not a link) owned by this
// user and not one every user shares (/tmp); its mode is then narrowed to
// 0700. The parent must exist.
Result<void> make_private_folder(const std::filesystem::path& path);

// Why `path` is no folder of this user's alone (a real folder, no link,
// owned by this user, open to no one else), or none where it is one.
std::optional<std::string> not_own_private_folder(const std::filesystem::path& path);

// Makes `path` a folder of this user's alone (mode 0700), or takes the one
// there only where not_own_private_folder finds no fault with it. Unlike
// make_private_folder, an existing folder is never narrowed: one that was
// open to others may hold what they put there. The parent must exist.
Result<void> make_own_private_folder(const std::filesystem::path& path);

// Makes `path` and every missing folder above it, each new one with mode
// 0700, and narrows `path` itself to 0700 when it is this user's and grants
// anything to others. Unlike make_private_folder, a link to a folder is
// accepted (a person may keep such folders elsewhere) and its target is
// narrowed. On a file system that keeps no Unix modes (chmod refused to the
// owner) the folder stays as the mount makes it, and so does a folder every
// user shares (world-writable and sticky: /tmp), where a private file may
// still be put. For the daemon's own folders of secrets and the person's data.
Result<void> make_private_folders(const std::filesystem::path& path);

// A new, uniquely named private folder inside the user's temporary folder,
// named <prefix>XXXXXX. The caller removes it.
Result<std::filesystem::path> make_private_temp_folder(const char* prefix);

}  // namespace qm::platform
