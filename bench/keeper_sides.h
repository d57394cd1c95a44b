// Small helpers of the benchmarks of the vault's keeper: whether a FUSE
// mount stands, a command's output (told on the standard error where it
// failed), the timed parts a sandboxed script printed, and a median.
//
//   if (auto out = run_printing({"bwrap", ...}, env)) parts = timed_parts(*out);
#pragma once

#include <sys/statfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace qm::bench {

inline bool fuse_mounted(const std::filesystem::path& mount) {
  constexpr long kFuseMagic = 0x65735546;
  struct statfs info {};
  return ::statfs(mount.c_str(), &info) == 0 && info.f_type == kFuseMagic;
}

// What `command` printed; none (and why, on the standard error) where it
// failed or ran past `limit`.
inline std::optional<std::string> run_printing(const std::vector<std::string>& command,
                                               const std::map<std::string, std::string>& env = {},
                                               std::chrono::milliseconds limit = std::chrono::minutes(20)) {
  platform::SpawnOptions options;
  options.program = command.front();
  options.args.assign(command.begin() + 1, command.end());
  options.out = platform::Stdio::pipe;
  options.err = platform::Stdio::pipe;
  for (const auto& [name, value] : env) options.env.emplace_back(name, value);
  auto done = platform::run_captured(options, limit);
  if (!done || !done->status.success()) {
    std::fprintf(stderr, "%s failed: %s%s\n", command.front().c_str(), done ? done->out.c_str() : "",
                 done ? done->err.c_str() : done.error().display().c_str());
    return std::nullopt;
  }
  return done->out;
}

// The lines "<part> <nanoseconds>" of `out`, in milliseconds by part.
inline std::map<std::string, double> timed_parts(const std::string& out) {
  std::map<std::string, double> parts;
  std::istringstream lines(out);
  std::string part;
  double ns = 0;
  while (lines >> part >> ns) parts[part] = ns / 1e6;
  return parts;
}

// The keeper's program beside the daemon's, once it and every program of
// `needs` are there; none (and what is missing, on the standard error).
inline std::optional<std::filesystem::path> keeper_and(std::initializer_list<const char*> needs) {
  for (const char* need : needs)
    if (!platform::find_on_search_path(need)) {
      std::fprintf(stderr, "%s is not installed\n", need);
      return std::nullopt;
    }
  const auto keeper = std::filesystem::path(build_paths::daemon_program()).parent_path() / "quillmoor_vault_keeper";
  if (!std::filesystem::exists(keeper)) {
    std::fprintf(stderr, "the keeper was not built\n");
    return std::nullopt;
  }
  return keeper;
}

inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace qm::bench
