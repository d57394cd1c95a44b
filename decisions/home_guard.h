// What keeps an agent's tool call out of the person's home folder: the
// closed folders a call reaches, searches that sweep the home folder or the
// whole disk, commands that ask for a secret and files that hold one.
//
//   auto closed = closed_folder_reached(false, "cat ~/.ssh/id_rsa", cwd, home, guards);
//   auto why = home_search_reason(false, "cd ~/code/../.. && ls", cwd, home, {vault});
//   auto secret = secret_command_reason(false, "gh auth token");   // "`gh` is asked for a secret"
//
// Pure text functions over guard paths: "/" separators, no trailing "/", the
// root a lone "/". With `windows`, texts are first rewritten into that form
// (lower case, "\" as "/", drive "D:" as "/d", "/s" switches as "-s").
// Nothing here opens a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/never_read.h"

namespace qm::decisions {

// A folder the agent may not reach; built by the never-read module.
using ClosedFolder = GuardedFolder;

// Lower case, switches "/s" as "-s", "%USERPROFILE%" and the like as "~",
// "\" as "/", and a drive "D:" standing as a path as "/d".
std::string normalize_windows_text(std::string_view text);

// Every trailing "/" removed; an empty result is "/".
std::string trim_trailing_slashes(std::string_view text);

// With `windows`, less a leading "\\?\" and rewritten; then trimmed.
std::string to_guard_path(bool windows, std::string_view path);

// "." and ".." resolved on the text alone; ".." never climbs above "/".
std::string lexical_guard_path(std::string_view path);

// True when `base` is "/", equals `path`, or holds it.
bool is_at_or_under(std::string_view base, std::string_view path);

// Whether a search rooted at `path` looks through the home folder: the root
// is the home folder, a folder above it or a top folder of it, and lies in no
// open path.
bool looks_through_home(std::string_view home, const std::vector<std::string>& open_paths, std::string_view path);
bool search_root_looks_through_home(bool windows, std::string_view root, std::string_view home,
                                    const std::vector<std::string>& open_paths);

// Whether `path` occurs in `text` as a whole path word.
bool mentions_path(std::string_view text, std::string_view path);

// The first closed folder that a tool call's text names (as written, from
// the home folder or from the working folder) or already runs inside.
std::optional<ClosedFolder> closed_folder_reached(bool windows, std::string_view text, std::string_view working_folder,
                                                  std::string_view home, const std::vector<ClosedFolder>& closed);
std::optional<ClosedFolder> closed_folder_for_file(bool windows, std::string_view file_path,
                                                   std::string_view working_folder, std::string_view home,
                                                   const std::vector<ClosedFolder>& closed);

// The folders of a map's "repo:" lines (absolute or from "~/"), each once.
std::vector<std::string> map_repo_paths(bool windows, std::string_view map_text, std::string_view home);

// The folders a map's text names: its "repo:" lines and the absolute or
// "~/" words of the rest, in the order first met, each once.
std::vector<std::string> map_named_paths(bool windows, std::string_view map_text, std::string_view home);

// "Read(/<path>/**)" and "Edit(/<path>/**)" for every closed folder.
std::vector<std::string> closed_folder_deny_rules(bool windows, const std::vector<ClosedFolder>& closed);

// The part of a program word after its last "/", less one ".exe" or ".com".
std::string command_name(std::string_view word);

// The folder a search word names, "." and ".." resolved; absent for a word
// that names none (a plain relative name).
std::optional<std::string> resolve_search_path(std::string_view home, std::string_view word,
                                               std::string_view working_folder);

// Why a shell command that lists or searches looks through the home folder
// or the whole disk; absent when it does not. "cd" and its kin move the
// working folder for the commands after them.
std::optional<std::string> home_search_reason(bool windows, std::string_view command, std::string_view working_folder,
                                              std::string_view home, const std::vector<std::string>& open_paths);

// Why a shell command reads a credential file or asks a tool for a secret.
std::optional<std::string> secret_command_reason(bool windows, std::string_view command);

// Whether the last component of `path` names a file of keys or tokens.
bool is_credential_file_name(std::string_view path);

}  // namespace qm::decisions
