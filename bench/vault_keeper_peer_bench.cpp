// What the vault's keeper costs beside a plain FUSE passthrough of the same
// machine (bindfs) and beside no FUSE at all: the same work in a sandbox
// (bubblewrap) that sees the vault's Notes directly, through bindfs, and
// through the keeper's view of the person's own session, as an agent's
// sandbox binds it. The work, each part timed inside the sandbox: `git
// status` in a repository of 20,000 files (the second of two, warm; and
// once more after the kernel's cached names and attributes ran out), `cp -r`
// of a tree of 5,000 files, 1,000 note writes, a small build (three C files
// compiled and linked), `npm install` of three packages from local tarballs,
// offline, and a read of a 1 GB file (the second of two, warm). The sides
// run in turns, their order turning from run to run; the medians are
// printed with the keeper's ratio to each. Runs in a temporary folder of its
// own (below TMPDIR, about 1.2 GB); needs bwrap, git, bindfs, cc, npm and
// the keeper.
// `vault_keeper_peer_bench [runs]`.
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
namespace bench = qm::bench;
namespace platform = qm::platform;

// The work, each part timed: "<part> <nanoseconds>" a line.
constexpr const char* kWork = R"sh(
cd "$1" && rm -rf w && mkdir w || exit 1
set -e
t() { date +%s%N; }
git -C repo status --porcelain >/dev/null
s=$(t); git -C repo status --porcelain >/dev/null; e=$(t); echo "git-status-20k $((e-s))"
sleep 1.5
s=$(t); git -C repo status --porcelain >/dev/null; e=$(t); echo "git-status-cold $((e-s))"
s=$(t); cp -r tree w/tree; e=$(t); echo "cp-r-5k $((e-s))"
cd w
s=$(t); i=0; while [ $i -lt 1000 ]; do echo "note $i" > "n$i.md"; i=$((i+1)); done; e=$(t); echo "notes-1k $((e-s))"
s=$(t); for f in a b c; do cc -O1 -c "../../build/$f.c" -o "$f.o"; done; cc a.o b.o c.o -o prog; e=$(t)
echo "build $((e-s))"
mkdir app && echo '{"name":"app","version":"1.0.0"}' > app/package.json
s=$(t); (cd app && npm install --offline --no-audit --no-fund --loglevel=error ../../../pkgs/*.tgz >/dev/null); e=$(t)
echo "npm-install $((e-s))"
cd ..
cat big.bin >/dev/null
s=$(t); cat big.bin >/dev/null; e=$(t); echo "read-1g $((e-s))"
rm -rf w
)sh";

constexpr const char* kParts[] = {"git-status-20k", "git-status-cold", "cp-r-5k", "notes-1k",
                                  "build",          "npm-install",     "read-1g"};

void write_files(const fs::path& folder, int folders, int files, std::size_t size) {
  const std::string text(size, 'x');
  for (int d = 0; d < folders; ++d) {
    const fs::path sub = folder / ("d" + std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < files; ++f) std::ofstream(sub / ("f" + std::to_string(f) + ".md")) << d << ' ' << f << text;
  }
}

// The person's repository of 20,000 files, committed long after they were
// written (no file racily clean), the tree copied and the large file, and
// beside the vault's Notes the build's sources and the npm packages.
bool make_material(const fs::path& notes, const fs::path& home, const std::map<std::string, std::string>& env) {
  if (!bench::make_build_and_packages(notes.parent_path(), home)) return false;
  const fs::path repo = notes / "repo";
  write_files(repo, 200, 100, 100);
  write_files(notes / "tree", 100, 50, 1000);
  {
    std::ofstream big(notes / "big.bin", std::ios::binary);
    const std::string chunk(1 << 20, 'b');
    for (int i = 0; i < 1024; ++i) big << chunk;
  }
  std::error_code ec;
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::recursive_directory_iterator(repo)) fs::last_write_time(entry.path(), long_ago, ec);
  return bench::run_printing({"git", "init", "-q", repo.string()}, env) &&
         bench::run_printing({"git", "-C", repo.string(), "add", "-A"}, env) &&
         bench::run_printing(
             {"git", "-C", repo.string(), "-c", "user.name=P", "-c", "user.email=p@x", "commit", "-qm", "a"}, env);
}

// Each part's time in milliseconds, the sandbox seeing the vault's Notes
// from `view` (none: directly); none where the work failed.
std::optional<std::map<std::string, double>> one_run(const fs::path& notes, const std::optional<fs::path>& view,
                                                     const std::map<std::string, std::string>& env) {
  std::vector<std::string> command = {"bwrap", "--dev-bind", "/", "/"};
  if (view) command.insert(command.end(), {"--bind", view->string(), notes.string()});
  command.insert(command.end(), {"--chdir", notes.string(), "--", "/bin/sh", "-c", kWork, "sh", notes.string()});
  const auto done = bench::run_printing(command, env);
  if (!done) return std::nullopt;
  return bench::timed_parts(*done);
}

// A FUSE server started for the bench, ended and unmounted with it (also
// where it died and left a mount that answers no statfs).
struct Served {
  std::optional<platform::Child> child;
  fs::path mount;
  ~Served() {
    if (child) child->terminate_and_wait(std::chrono::seconds(10));
    if (!mount.empty()) ::umount2(mount.c_str(), MNT_DETACH);
  }
};

bool serve(Served& served, const std::string& program, const std::vector<std::string>& args, const fs::path& mount) {
  platform::SpawnOptions options;
  options.program = program;
  options.args = args;
  options.out = options.err = platform::Stdio::null;
  auto child = platform::Child::spawn(options);
  if (!child) return false;
  served.child.emplace(std::move(*child));
  served.mount = mount;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!bench::fuse_mounted(mount)) {
    if (!served.child->is_running() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto found = bench::keeper_and({"bwrap", "git", "bindfs", "cc", "npm"});
  if (!found) return 1;
  const fs::path keeper = *found;
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/qm-keeper-peer-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path tmp = pattern;
  const fs::path vault = tmp / "vault";
  const fs::path notes = vault / "Notes";
  const fs::path home = tmp / "home";
  fs::create_directories(notes);
  fs::create_directories(home);
  fs::create_directories(tmp / "kept");
  fs::create_directories(tmp / "bindfs");
  const std::map<std::string, std::string> env = {{"HOME", home.string()},
                                                  {"GIT_CONFIG_NOSYSTEM", "1"},
                                                  {"npm_config_cache", (home / "npm-cache").string()},
                                                  {"PATH", "/usr/bin:/bin"}};
  int status = 1;
  {
    Served kept, bindfs;
    if (make_material(notes, home, env) &&
        serve(kept, keeper.string(), {"--foreground", vault.string(), (tmp / "kept").string()}, tmp / "kept") &&
        serve(bindfs, "bindfs", {"-f", notes.string(), (tmp / "bindfs").string()}, tmp / "bindfs")) {
      const std::optional<fs::path> views[] = {std::nullopt, tmp / "bindfs", tmp / "kept" / "person" / "Notes"};
      std::map<std::string, std::vector<double>> times[3];
      bool failed = false;
      for (int r = 0; r < runs && !failed; ++r)
        for (int k = 0; k < 3 && !failed; ++k) {
          const int side = (r + k) % 3;
          const auto parts = one_run(notes, views[side], env);
          failed = !parts;
          if (parts)
            for (const auto& [part, ms] : *parts) times[side][part].push_back(ms);
        }
      if (!failed) {
        std::printf("%-15s %10s %10s %10s %9s %9s   (medians of %d runs, ms)\n", "work", "direct", "bindfs", "kept",
                    "/bindfs", "/direct", runs);
        for (const char* part : kParts) {
          const double d = bench::median_of(times[0][part]), b = bench::median_of(times[1][part]),
                       k = bench::median_of(times[2][part]);
          std::printf("%-15s %10.1f %10.1f %10.1f %8.2fx %8.2fx\n", part, d, b, k, b > 0 ? k / b : 0,
                      d > 0 ? k / d : 0);
        }
        status = 0;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return status;
}
