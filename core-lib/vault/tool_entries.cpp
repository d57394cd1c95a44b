#include "core-lib/vault/tool_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace qm::vault {
namespace fs = std::filesystem;

namespace {

// Names that a tool of the person's loads wherever they appear.
constexpr std::string_view kToolNames[] = {".git", ".gitmodules", ".envrc", ".vscode", ".idea"};
constexpr std::string_view kRepositoryParts[] = {"HEAD", "objects", "refs", "commondir", "gitdir"};

bool is_hex_name(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// git's check of HEAD: a link into refs/, "ref: refs/...", or an object name.
bool head_reads_as_git_takes_it(int folder_fd) {
  struct stat st {};
  if (::fstatat(folder_fd, "HEAD", &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  char buffer[256];
  if (S_ISLNK(st.st_mode)) {
    const ssize_t n = ::readlinkat(folder_fd, "HEAD", buffer, sizeof buffer);
    return n > 0 && std::string_view(buffer, static_cast<std::size_t>(n)).starts_with("refs/");
  }
  if (!S_ISREG(st.st_mode)) return false;
  const int fd = ::openat(folder_fd, "HEAD", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return false;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  if (text.starts_with("ref:")) {
    text.remove_prefix(4);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text.starts_with("refs/");
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return is_hex_name(text);
}

bool folder_at(int folder_fd, const char* name) {
  struct stat st {};
  return ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool entry_at(int folder_fd, const char* name) {
  struct stat st {};
  return ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

// Whether a folder's path lies in a package folder, whose entries are npm's:
// packages ship their editors' settings and now and then a repository, and
// editors leave node_modules out of their search for repositories.
namespace {
bool inside_packages(std::string_view parent) {
  return parent == "node_modules" || parent.starts_with("node_modules/") || parent.ends_with("/node_modules") ||
         parent.find("/node_modules/") != std::string_view::npos;
}
}  // namespace

bool is_repository_part(std::string_view name) {
  return std::find(std::begin(kRepositoryParts), std::end(kRepositoryParts), name) != std::end(kRepositoryParts);
}

bool is_repository_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // git reads commondir and gitdir before anything else there: with either,
  // what the folder holds is a repository's wherever its objects lie.
  const bool is_one = entry_at(fd, "commondir") || entry_at(fd, "gitdir") ||
                      (folder_at(fd, "objects") && folder_at(fd, "refs") && head_reads_as_git_takes_it(fd));
  ::close(fd);
  return is_one;
}

ToolEntry tool_entry_kind_by_name(std::string_view relative, bool in_note_folder_itself) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::size_t parent_slash = parent.rfind('/');
  const std::string_view parent_name =
      parent_slash == std::string_view::npos ? parent : parent.substr(parent_slash + 1);
  const bool in_packages = inside_packages(parent);
  if (std::find(std::begin(kToolNames), std::end(kToolNames), name) != std::end(kToolNames))
    return in_packages ? ToolEntry::project_bin : ToolEntry::runs;
  if (name == ".obsidian") return in_note_folder_itself ? ToolEntry::none : ToolEntry::runs;
  if (name == ".bin" && parent_name == "node_modules") return ToolEntry::project_bin;
  return ToolEntry::none;
}

ToolEntry tool_entry_kind(const fs::path& path, std::string_view relative, bool in_note_folder_itself) {
  if (const ToolEntry by_name = tool_entry_kind_by_name(relative, in_note_folder_itself); by_name != ToolEntry::none)
    return by_name;
  if (!is_repository_folder(path)) return ToolEntry::none;
  const std::size_t slash = relative.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const bool in_packages = inside_packages(parent);
  return in_packages ? ToolEntry::project_bin : ToolEntry::runs;
}

}  // namespace qm::vault
