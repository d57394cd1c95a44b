// Test support: a tree of folders deeper than a path may be long, which the
// kernel can neither make nor remove by one path: made folder by folder from
// each one held open, and removed from the top down.
//
//   ASSERT_TRUE(write_below_deep_tree(notes, 500, [](int) { return "abcdefghij"; }));
//   ...
//   ASSERT_TRUE(remove_deep_tree(notes / "abcdefghij"));
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/child_process.h"

namespace qm::testing {

// `levels` folders below `top`, the one at each level (from 1) named by
// `name`, and the file deep.md at the bottom. False when any step failed.
template <class NameAt>
bool write_below_deep_tree(const std::filesystem::path& top, int levels, const NameAt& name) {
  int fd = ::open(top.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  for (int level = 1; fd >= 0 && level <= levels; ++level) {
    const int made = ::mkdirat(fd, name(level), 0755);
    const int next = made == 0 ? ::openat(fd, name(level), O_DIRECTORY | O_RDONLY | O_CLOEXEC) : -1;
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  const int file = ::openat(fd, "deep.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(fd);
  if (file < 0) return false;
  const bool written = ::write(file, "d\n", 2) == 2;
  ::close(file);
  return written;
}

// Removes a tree made by write_below_deep_tree: rm goes down it through the
// folders it holds open, which the kernel cannot by path.
inline bool remove_deep_tree(const std::filesystem::path& top) {
  platform::SpawnOptions rm;
  rm.program = "rm";
  rm.args = {"-rf", top.string()};
  const auto ran = platform::run_captured(rm);
  std::error_code ec;
  return ran && ran->status.success() && !std::filesystem::exists(top, ec) && !ec;
}

}  // namespace qm::testing
