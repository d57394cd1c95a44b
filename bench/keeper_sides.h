// Small helpers of the benchmarks of the vault's keeper: whether a FUSE
// mount stands, a command's output (told on the standard error where it
// failed), the timed parts a sandboxed script printed, a median, and the
// material of a small build and of an offline `npm install`.
//
//   if (auto out = run_printing({"bwrap", ...}, env)) parts = timed_parts(*out);
//   make_build_and_packages(vault, home);  // vault/build/{a,b,c}.c, vault/pkgs/*.tgz
#pragma once

#include <sys/statfs.h>

#include <algorithm>
#include <fstream>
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

// The sources of a small build (`folder`/build: three C files and their
// header, a.c and b.c of 200 functions each) and three npm packages packed
// for an offline install (`folder`/pkgs/*.tgz, made from `folder`/pkg-src
// with npm's cache below `home`). False where npm failed.
inline bool make_build_and_packages(const std::filesystem::path& folder, const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  const std::string line(90, 'x');
  const fs::path build = folder / "build";
  fs::create_directories(build);
  std::ofstream(build / "common.h") << "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\nint f_a(int);\n"
                                       "int f_b(int);\n";
  for (const std::string f : {"a", "b", "c"}) {
    std::ofstream out(build / (f + ".c"));
    out << "#include \"common.h\"\n";
    if (f == "c") {
      out << "int main(void) { printf(\"%d\\n\", f_a(1) + f_b(2)); return 0; }\n";
      continue;
    }
    for (int i = 0; i < 200; ++i)
      out << "static int " << f << "_g" << i << "(int x) { return x * " << i << " + (int)strlen(\"" << line
          << "\"); }\n";
    out << "int f_" << f << "(int x) { return 0";
    for (int i = 0; i < 200; ++i) out << " + " << f << "_g" << i << "(x)";
    out << "; }\n";
  }
  const fs::path pkgs = folder / "pkgs";
  fs::create_directories(pkgs);
  for (const std::string name : {"alpha", "beta", "gamma"}) {
    const fs::path pkg = folder / "pkg-src" / name;
    fs::create_directories(pkg / "lib");
    fs::create_directories(pkg / "bin");
    std::ofstream(pkg / "package.json") << "{\"name\":\"" << name << "\",\"version\":\"1.0.0\",\"bin\":{\"" << name
                                        << "\":\"bin/cli.js\"}}\n";
    std::ofstream(pkg / "bin" / "cli.js") << "#!/usr/bin/env node\nconsole.log(1)\n";
    for (int i = 0; i < 40; ++i)
      std::ofstream(pkg / "lib" / ("m" + std::to_string(i) + ".js")) << "module.exports = '" << line << i << "';\n";
    if (!run_printing(
            {"npm", "pack", "--silent", "--pack-destination", pkgs.string(), pkg.string()},
            {{"HOME", home.string()}, {"npm_config_cache", (home / "npm-cache").string()}, {"PATH", "/usr/bin:/bin"}}))
      return false;
  }
  return true;
}

}  // namespace qm::bench
