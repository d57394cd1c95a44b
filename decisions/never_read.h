// The folders an agent must never read: the person's own folders and the
// places where keys and tokens live, under the home folder, less the
// personal folders the agent was granted (the vault among them). Granted
// folders never open a credential folder.
//
//   auto guards = never_read_guards(home, GuardPlatform::linux, {vault}, user_dirs_text);
//   for (const auto& g : guards) refuse_if_inside(path, g.path, g.reason);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

struct GuardedFolder {
  std::string path;    // in the compared form
  std::string reason;  // completes a sentence about why the folder is closed
  friend bool operator==(const GuardedFolder&, const GuardedFolder&) = default;
};

enum class GuardPlatform { macos, windows, linux };

// The home guard's compared form of a Windows path or command text:
// lower-cased, home-folder forms written "~", "\" written "/", and a drive
// path written "/c:/...".
std::string canonical_windows_text(std::string_view text);

// The macOS and Windows lists, from texts only.
std::vector<GuardedFolder> never_read_guards(std::string_view home, bool is_windows,
                                             const std::vector<std::string>& granted);

// Any platform. On Linux the personal folders are the XDG user folders of
// `user_dirs` (the text of ~/.config/user-dirs.dirs) when given, else the
// usual six; paths are compared after resolving "..", "." and the links of
// the part of each path that exists.
std::vector<GuardedFolder> never_read_guards(std::string_view home, GuardPlatform platform,
                                             const std::vector<std::string>& granted,
                                             std::optional<std::string_view> user_dirs = std::nullopt);

// `path` with "." and ".." resolved, the links of the part that exists
// followed and no trailing slash ("/" stays "/"). Reads the file system.
std::string resolved_path(std::string_view path);

// While one lives on a thread, resolved_path there answers a path it has
// answered before from memory instead of walking the file system again.
// For one short judgement that resolves the same folders many times (a
// pre-tool hook call reads every map and checks each folder against the
// home folder's lists): a link changed while it lives is not seen. Nested
// memos share the outermost one.
class ResolvedPathMemo {
 public:
  ResolvedPathMemo();
  ~ResolvedPathMemo();
  ResolvedPathMemo(const ResolvedPathMemo&) = delete;
  ResolvedPathMemo& operator=(const ResolvedPathMemo&) = delete;

 private:
  bool owner_ = false;
};

// Every credential folder or file of every platform's list, relative to the
// home folder ("Library/Keychains", ".config/gcloud", ".netrc", ...), each
// once: what a permission rule must not reach.
std::vector<std::string_view> credential_folders();

// The credential folders or files of one platform's list, relative to the
// home folder.
std::vector<std::string_view> credential_folders(GuardPlatform platform);

// The XDG user folders named in a user-dirs.dirs text, each relative to the
// home folder ("Documents") or absolute; a folder set to the home folder
// itself (how unused ones are written) is left out.
std::vector<std::string> xdg_user_folders(std::string_view user_dirs);

}  // namespace qm::decisions
