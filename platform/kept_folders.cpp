#include "platform/kept_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/resolved_paths.h"
#include "platform/write_fence.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

struct Kept {
  std::mutex lock;
  std::vector<fs::path> folders;
};

Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

void never_make_again(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  const fs::path resolved = canonical_path(folder, ec);
  Kept& k = kept();
  std::lock_guard lock(k.lock);
  k.folders.push_back(plain_absolute(folder));
  if (!ec) k.folders.push_back(plain_absolute(resolved));
}

bool is_kept_unmade(const fs::path& folder) {
  if (folder.empty()) return false;
  const fs::path asked = plain_absolute(folder);
  Kept& k = kept();
  std::lock_guard lock(k.lock);
  for (const fs::path& one : k.folders)
    if (one == asked) return true;
  return false;
}

std::string kept_folder_gone_text(const fs::path& folder) {
  return "the vault folder " + folder.string() + " is gone (moved, renamed or deleted); nothing is made again there";
}

Result<void> make_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(Error::from_errno(ENOTDIR));
  }
  if (errno != ENOENT) return fail(Error::from_errno(errno));
  if (is_kept_unmade(folder)) return fail(kept_folder_gone_text(folder));
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = make_folders(parent); !made) return made;
  }
  // Below the vault the new folder is made in its parent as opened and
  // checked: a link put where a folder was leads nothing outside.
  auto made = make_folder_inside_fence(folder, 0777);
  if (made) return {};
  const int err = made.error().os_error();
  if (err == 0) return made;
  if (err == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return fail(Error::from_errno(err));
}

std::string make_folders_failure_words(const Error& failure) {
  if (failure.os_error() != 0) return std::generic_category().message(failure.os_error());
  return failure.display();
}

}  // namespace qm::platform
