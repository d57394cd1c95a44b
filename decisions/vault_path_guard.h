// Whether a tool of the tool server may touch a path an agent gave it: the
// vault and the places the person set up are open; the person's private
// folders and the folders of keys and tokens are closed whatever the roots;
// in a session nobody watches, everything outside the roots is closed too.
// Every "within" test is made on paths as the file system resolves them
// (links of the existing part followed), so a link inside the vault that
// leads out of it does not carry the vault's permission.
//
//   PathGuardContext context{.roots = {vault, logs, temp}, .home = home};
//   if (auto refusal = guard_vault_path(path, context)) return tool_error(*refusal);
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::decisions {

struct PathGuardContext {
  // Allowed folders as configured: the vault, its overrides, the journal,
  // device mount points, the app's own folders, the per-user temporary
  // folder, the configuration folder, and the shared folders of maps.
  std::vector<std::string> roots{};
  std::optional<std::string> home{};
  bool unattended = false;
  bool windows = false;
  // The text of ~/.config/user-dirs.dirs, when there is one (Linux).
  std::optional<std::string> user_dirs{};
};

// "/"-separated with "." and ".." resolved, never above the root; absent
// when the text is no absolute path. With `windows`: "\" read as "/", a
// drive ("d:") or a network share ("//host") required, and lower-cased.
std::optional<std::string> normalize_absolute_path(std::string_view text, bool windows);

// True when the root (less trailing "/") is empty, equals the path, or
// holds it: "/vault2" is not within "/vault".
bool path_is_within(std::string_view path, std::string_view root);

// The person's private folders under the home folder, then the folders of
// keys and tokens; resolved. None without a home folder.
std::vector<std::string> private_folders(const PathGuardContext& context);
std::vector<std::string> credential_folder_paths(const PathGuardContext& context);

// The roots that may open anything: normalised and resolved, less those
// that are "/", the home folder or above it, or that hold a private or
// credential folder.
std::vector<std::string> usable_roots(const PathGuardContext& context);

// Why a folder may not become a media folder (the daemon scans those and the
// tool server opens them): the whole disk, the home folder or a folder above
// it, or a folder at, above or inside a folder of keys and tokens. Absent when
// it may.
std::optional<std::string> media_folder_refusal(std::string_view folder, const PathGuardContext& context);

// Absent when the path may be touched; otherwise the refusal, addressed to
// the agent.
std::optional<std::string> guard_vault_path(std::string_view path, const PathGuardContext& context);

// A path relative to the vault joined to the vault root (an absolute path
// is returned as given); the refusal when it is not absolute and cannot be
// joined, or when the joined path, resolved, climbs out of the vault.
Result<std::string> resolve_vault_path(std::string_view path, std::string_view vault_root, bool windows);

}  // namespace qm::decisions
