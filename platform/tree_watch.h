// Folder watches on inotify: a blocking loop that reports every creation,
// modification or removal under the watched folders (recursively where
// asked), including folders created later.
//
//   auto watch = TreeWatch::create();
//   watch->add(root / "Notes", true);
//   watch->run([](const std::filesystem::path& changed) { ... });   // never returns while it works
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/error.h"

namespace qm::platform {

class TreeWatch {
 public:
  static Result<std::unique_ptr<TreeWatch>> create();
  ~TreeWatch();
  Result<void> add(const std::filesystem::path& folder, bool recursive);
  // Reads events until the watch fails; gives that failure.
  Result<void> run(const std::function<void(const std::filesystem::path&)>& on_change);

 private:
  explicit TreeWatch(int fd) : fd_(fd) {}
  Result<void> add_one(const std::filesystem::path& folder, bool recursive);
  int fd_;
  std::map<int, std::pair<std::filesystem::path, bool>> watches_;
};

}  // namespace qm::platform
