#include "core-lib/services/home_guard/glob_paths.h"

#include <dirent.h>

#include "decisions/rule_paths.h"
#include "decisions/text_rules.h"

namespace qm::services::home_guard {
namespace {

// No name is longer than this; a longer glob component is not compared.
constexpr std::size_t kLongestComponent = 1024;

}  // namespace

GlobPaths::GlobPaths(std::size_t entries, std::size_t matches, std::size_t results)
    : entries_left_(entries), matches_left_(matches), results_(results) {}

const std::vector<std::string>* GlobPaths::names_in(const std::string& folder) {
  if (auto it = listings_.find(folder); it != listings_.end()) return &it->second;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (entries_left_ == 0) {
        ::closedir(dir);
        return nullptr;
      }
      --entries_left_;
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
  }
  return &listings_.emplace(folder, std::move(names)).first->second;
}

std::optional<std::vector<std::string>> GlobPaths::expand(std::string_view pattern) {
  if (!decisions::has_glob(pattern) || !pattern.starts_with('/')) return std::vector<std::string>{std::string(pattern)};
  // Each path so far, without a trailing "/" ("" is the root).
  std::vector<std::string> paths{""};
  for (std::string_view part : decisions::split_on(pattern.substr(1), '/')) {
    if (part.empty()) continue;
    std::vector<std::string> next;
    if (!decisions::has_glob(part)) {
      for (auto& p : paths) next.push_back(std::move(p) + "/" + std::string(part));
    } else {
      if (part.size() > kLongestComponent) return std::nullopt;
      for (const auto& p : paths) {
        const auto* names = names_in(p);
        if (!names) return std::nullopt;
        for (const std::string& name : *names) {
          if (matches_left_ == 0) return std::nullopt;
          --matches_left_;
          if (name.starts_with('.') && !part.starts_with('.')) continue;
          if (!decisions::glob_match(part, name)) continue;
          next.push_back(p + "/" + name);
          if (next.size() > results_) return std::nullopt;
        }
      }
    }
    paths = std::move(next);
    if (paths.empty()) break;
  }
  if (pattern.ends_with('/')) {
    for (auto& p : paths) p += '/';
  }
  return paths;
}

}  // namespace qm::services::home_guard
