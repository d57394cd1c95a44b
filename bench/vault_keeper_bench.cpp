// What the vault's keeper costs an agent's ordinary work: the same work run
// in a sandbox (bubblewrap) that writes a vault's Notes directly, and in one
// that writes it through the keeper's view of the person's own session, as
// an agent's sandbox binds it. The work: 1,000 note writes, a copy of a tree
// of 270 files (2.5 MB), five `git status` and a commit in a repository of
// the person's of the same tree, a small build
// (three C files compiled and linked), `npm install` of three packages from
// local tarballs, offline, and the removal of it all. Each is timed inside
// the sandbox; the medians of the runs are printed, direct beside kept.
// Runs in a temporary folder; needs bwrap, git, cc, npm and the keeper.
// `vault_keeper_bench [runs]`.
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/keeper_sides.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;
using bench::fuse_mounted;
using bench::median_of;
using bench::timed_parts;

// The work, each part timed: "<part> <nanoseconds>" a line. The commits go
// into the person's repository Notes/repo (no agent makes a repository in
// the vault).
constexpr const char* kWork = R"sh(
set -e
t() { date +%s%N; }
cd "$1"
rm -rf w && mkdir w && cd w
s=$(t); i=0; while [ $i -lt 1000 ]; do echo "note $i" > "n$i.md"; i=$((i+1)); done; e=$(t); echo "notes $((e-s))"
s=$(t); cp -r ../../src tree; e=$(t); echo "cp-tree $((e-s))"
cd ../repo
s=$(t); for k in 1 2 3 4 5; do git status --porcelain >/dev/null; done; e=$(t); echo "git-status-5x $((e-s))"
echo more >> d0/f0.md
s=$(t); git add -A && git -c user.name=A -c user.email=a@x commit -qm b; e=$(t); echo "git-commit $((e-s))"
cd ../w
s=$(t); for f in a b c; do cc -O1 -c "../../build/$f.c" -o "$f.o"; done; cc a.o b.o c.o -o prog; e=$(t)
echo "build $((e-s))"
mkdir app && echo '{"name":"app","version":"1.0.0"}' > app/package.json
s=$(t); (cd app && npm install --offline --no-audit --no-fund --loglevel=error ../../../pkgs/*.tgz >/dev/null); e=$(t)
echo "npm-install $((e-s))"
cd ..
s=$(t); rm -rf w; e=$(t); echo "rm-rf $((e-s))"
)sh";

// The tree copied, the build's sources and the npm packages, beside the
// vault's Notes.
bool make_material(const fs::path& vault, const fs::path& home) {
  const fs::path src = vault / "src";
  std::string line(90, 'x');
  for (int d = 0; d < 18; ++d)
    for (int f = 0; f < 15; ++f) {
      fs::create_directories(src / ("d" + std::to_string(d)));
      std::ofstream out(src / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".md"));
      for (int l = 0; l < 100; ++l) out << d << ' ' << f << ' ' << l << ' ' << line << '\n';
    }
  return bench::make_build_and_packages(vault, home);
}

// Each part's time in milliseconds; none where the work failed.
std::optional<std::map<std::string, double>> one_run(const fs::path& vault, const fs::path& home,
                                                     const fs::path* view) {
  // The person's repository, as the person made it.
  const fs::path repo = vault / "Notes" / "repo";
  std::error_code ec;
  fs::remove_all(repo, ec);
  fs::copy(vault / "src", repo, fs::copy_options::recursive);
  // Made long before the agent's work, as the person's repository is: no
  // file is racily clean, and git status reads none of them again.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::recursive_directory_iterator(repo)) fs::last_write_time(entry.path(), long_ago, ec);
  const std::map<std::string, std::string> git_env = {{"HOME", home.string()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  if (!bench::run_printing({"git", "init", "-q", repo.string()}, git_env) ||
      !bench::run_printing({"git", "-C", repo.string(), "add", "-A"}, git_env) ||
      !bench::run_printing(
          {"git", "-C", repo.string(), "-c", "user.name=P", "-c", "user.email=p@x", "commit", "-qm", "a"}, git_env))
    return std::nullopt;
  std::vector<std::string> command = {"bwrap", "--dev-bind", "/", "/"};
  if (view) command.insert(command.end(), {"--bind", (*view / "Notes").string(), (vault / "Notes").string()});
  command.insert(command.end(), {"--chdir", (vault / "Notes").string(), "--", "/bin/sh", "-c", kWork, "sh",
                                 (vault / "Notes").string()});
  const auto done = bench::run_printing(command, {{"HOME", home.string()},
                                                  {"GIT_CONFIG_NOSYSTEM", "1"},
                                                  {"npm_config_cache", (home / "npm-cache").string()},
                                                  {"PATH", "/usr/bin:/bin"}});
  if (!done) return std::nullopt;
  return timed_parts(*done);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto found = bench::keeper_and({"bwrap", "git", "cc", "npm"});
  if (!found) return 1;
  const fs::path keeper = *found;
  char pattern[] = "/tmp/qm-keeper-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path tmp = pattern;
  const fs::path vault = tmp / "vault";
  const fs::path home = tmp / "home";
  const fs::path mount = tmp / "mount";
  fs::create_directories(vault / "Notes");
  fs::create_directories(home);
  fs::create_directories(mount);
  if (!make_material(vault, home)) return 1;
  platform::SpawnOptions options;
  options.program = keeper;
  options.args = {"--foreground", vault.string(), mount.string()};
  options.out = options.err = platform::Stdio::null;
  auto child = platform::Child::spawn(options);
  if (!child) return 1;
  while (!fuse_mounted(mount)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const fs::path view = mount / "person";
  std::map<std::string, std::vector<double>> direct, kept;
  bool failed = false;
  for (int r = 0; r < runs && !failed; ++r) {
    const auto plain = one_run(vault, home, nullptr);
    const auto through = plain ? one_run(vault, home, &view) : std::nullopt;
    failed = !through;
    if (failed) break;
    for (const auto& [part, ms] : *plain) direct[part].push_back(ms);
    for (const auto& [part, ms] : *through) kept[part].push_back(ms);
  }
  if (!failed) {
    std::printf("%-14s %10s %10s %7s   (medians of %d runs, ms)\n", "work", "direct", "kept", "ratio", runs);
    for (const char* part : {"notes", "cp-tree", "git-status-5x", "git-commit", "build", "npm-install", "rm-rf"}) {
      const double d = median_of(direct[part]), k = median_of(kept[part]);
      std::printf("%-14s %10.1f %10.1f %6.2fx\n", part, d, k, d > 0 ? k / d : 0);
    }
  }
  // The keeper unmounts as it ends; a mount it left is taken away, also a
  // dead one (which answers no statfs).
  child->terminate_and_wait(std::chrono::seconds(10));
  ::umount2(mount.c_str(), MNT_DETACH);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return failed ? 1 : 0;
}
