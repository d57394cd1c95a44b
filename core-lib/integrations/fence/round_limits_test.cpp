#include "core-lib/integrations/fence/round_limits.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/fence/round_limits_watch.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/integrations/fence/vault_supervisor.h"
#include "core-lib/integrations/agents/watched_vaults.h"
#include "core-lib/runtime/testing/process_events.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "base/testing/log_capture.h"
#include "platform/folders.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/system_view.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Forks until the kernel refuses (at most 400), opens inotify instances until
// refused (at most 400) and adds watches on one of them to the folders of
// /usr until refused (at most 3000); says the three counts on a line of its
// own (in the file argv[1] when given, then waits for argv[2] to appear,
// at most a minute), then ends every child it made.
constexpr std::string_view kFlood = R"(import ctypes, os, sys, time
out = sys.argv[1] if len(sys.argv) > 2 else None
release = sys.argv[2] if len(sys.argv) > 2 else None
def wait():
    for _ in range(600):
        if release is None or os.path.exists(release): return
        time.sleep(0.1)
kids = []
while len(kids) < 400:
    try: pid = os.fork()
    except OSError: break
    if pid == 0:
        wait(); os._exit(0)
    kids.append(pid)
libc = ctypes.CDLL(None, use_errno=True)
instances = []
while len(instances) < 400:
    fd = libc.inotify_init1(0)
    if fd < 0: break
    instances.append(fd)
watches = 0
one = instances[0] if instances else libc.inotify_init1(0)
for folder, _, _ in os.walk('/usr'):
    if watches >= 3000 or one < 0 or libc.inotify_add_watch(one, folder.encode(), 0x100) < 0: break
    watches += 1
line = "%d %d %d\n" % (len(kids), len(instances), watches)
if out:
    open(out + ".part", "w").write(line); os.rename(out + ".part", out)
else:
    sys.stdout.write(line); sys.stdout.flush()
wait()
for k in kids:
    try: os.kill(k, 9)
    except OSError: pass
for k in kids:
    try: os.waitpid(k, 0)
    except OSError: pass
)";

// Said after the flood's line: the process's RLIMIT_DATA, and " raised"
// where it could raise it.
constexpr std::string_view kDataCheck = R"(
import resource
soft, hard = resource.getrlimit(resource.RLIMIT_DATA)
try:
    resource.setrlimit(resource.RLIMIT_DATA, (hard * 2, hard * 2)); raised = " raised"
except (ValueError, OSError):
    raised = ""
sys.stdout.write("data %d %d%s\n" % (soft, hard, raised))
)";

constexpr std::uint64_t kTestTasks = 40, kTestInstances = 6, kTestWatches = 64;

struct Counts {
  long tasks = -1, instances = -1, watches = -1;
};
Counts counts_of(const std::string& line) {
  Counts c;
  std::istringstream(line) >> c.tasks >> c.instances >> c.watches;
  return c;
}

// What the person can still do while a round is at its limits: start a
// program, open an inotify instance and be told of a change through it.
void person_still_works(const fs::path& folder) {
  platform::SpawnOptions truth;
  truth.program = "/bin/true";
  auto ran = platform::run_captured(truth, 30s);
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_TRUE(ran->status.success());
  platform::Fd watch(::inotify_init1(IN_CLOEXEC));
  ASSERT_TRUE(watch) << "no inotify instance: " << std::strerror(errno);
  ASSERT_GE(::inotify_add_watch(watch.get(), folder.c_str(), IN_CREATE), 0) << std::strerror(errno);
  std::ofstream(folder / "seen").close();
  char buffer[4096];
  EXPECT_GT(::read(watch.get(), buffer, sizeof buffer), 0);
}

class RoundLimitsTest : public testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    set_round_limit_numbers(RoundLimitNumbers{kTestTasks, kTestInstances, kTestWatches});
  }
  void TearDown() override {
    set_round_limit_numbers(std::nullopt);
    TmuxTest::TearDown();
  }
  // The pane command of `command` fenced as the round `name`, as this user
  // or (as_nobody) as another one, which reaches of this process's folders
  // the test's own, its session files, the data folder, and where its guard
  // reads the watch's announcements while `round` lives; its limits go with
  // it.
  struct FencedRound {
    std::optional<platform::SpawnOptions> run;
    std::optional<testing::KeptAccess> opened;
    std::string name;
    FencedRound() = default;
    FencedRound(FencedRound&&) = default;
    ~FencedRound() {
      if (!name.empty()) release_round_limits(name);
    }
  };
  FencedRound fenced_round_as(const std::string& name, const std::vector<std::string>& command, bool as_nobody) {
    FencedRound round;
    auto argv = sandboxed_command(name, vault_, AgentHome::claude, command, agents_fence_host());
    EXPECT_TRUE(argv) << argv.error().display();
    round.name = name;
    if (!argv) return round;
    if (as_nobody)
      round.opened = testing::open_to_everyone({tmp_.path(), sessions_folder_path(), *platform::local_data_folder(),
                                                watch_announcement_path(watched_vault(vault_))->parent_path()});
    round.run = testing::fenced_run_as(*argv, as_nobody);
    round.run->working_folder = vault_;
    return round;
  }
  // The same, run to its end or `limit`.
  platform::CapturedRun run_round_as(const std::string& name, const std::vector<std::string>& command, bool as_nobody,
                                     std::chrono::seconds limit) {
    const FencedRound round = fenced_round_as(name, command, as_nobody);
    if (!round.run) return {};
    auto ran = platform::run_captured(*round.run, limit);
    EXPECT_TRUE(ran) << ran.error().display();
    return ran ? *ran : platform::CapturedRun{};
  }
  // Runs `each` as this user, then as another one where this is root with
  // setpriv (the other user's search path holds only folders it may enter).
  void as_each_user(const std::function<void(bool as_nobody)>& each) {
    each(false);
    if (::geteuid() != 0 || !platform::find_on_search_path("setpriv")) {
      std::printf("skipped as another user: needs root and setpriv\n");
      return;
    }
    SCOPED_TRACE("as another user");
    env_.set("PATH", std::string(build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
    each(true);
  }
};

// A fork bomb and an inotify flood inside a real round end at the round's
// own limits while the person's programs still start and watch.
TEST_F(RoundLimitsTest, AFloodInsideARoundEndsAtItsLimits) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 to flood with";
  const std::string probe = "tf-limits-probe-" + std::to_string(::getpid());
  const RoundLimits seen = prepare_round_limits(probe);
  release_round_limits(probe);
  std::printf("a round here runs under: %s\n", round_limits_text(seen).c_str());

  const fs::path script = vault_ / ".tmp" / "flood.py";
  std::ofstream(script) << kFlood;
  const fs::path out = vault_ / ".tmp" / "counts", release = vault_ / ".tmp" / "release";
  auto run = std::async(std::launch::async, [&] {
    return run_fenced_command("tf-dreamer-limits", vault_, AgentHome::claude,
                              {"/usr/bin/python3", script.string(), out.string(), release.string()}, vault_, 120s,
                              agents_fence_host());
  });
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (!fs::exists(out) && std::chrono::steady_clock::now() < until &&
         run.wait_for(50ms) != std::future_status::ready) {}
  const bool held = fs::exists(out);
  if (held) person_still_works(tmp_.path());
  std::ofstream(release).flush();
  auto ended = run.get();
  ASSERT_TRUE(ended) << ended.error().display();
  ASSERT_TRUE(held) << "the flood said nothing: " << ended->out << ended->err;
  std::string line;
  std::getline(std::ifstream(out) >> std::ws, line);
  const Counts c = counts_of(line);
  EXPECT_LE(c.instances, static_cast<long>(kTestInstances)) << line;
  EXPECT_GE(c.instances, 1) << line;
  EXPECT_LE(c.watches, static_cast<long>(kTestWatches)) << line;
  EXPECT_GE(c.watches, 1) << line;
  if (seen.tasks_by == RoundLimits::TasksBy::none) {
    std::printf("skipped the tasks' limit: %s\n", round_limits_text(seen).c_str());
  } else {
    EXPECT_LT(c.tasks, static_cast<long>(kTestTasks)) << line;
    EXPECT_GE(c.tasks, 1) << line;
  }
}

// As an unprivileged user (where the tests run as root), the launcher's
// RLIMIT_NPROC holds a round's tasks in its own user namespace, and its
// inotify numbers hold there too; its memory ceiling (RLIMIT_DATA) lets
// bubblewrap and the interpreter run, and the round cannot raise it.
TEST(RoundLauncher, HoldsAnUnprivilegedRoundsTasksAndInotify) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root only (it starts the launcher as nobody)";
  const auto bwrap = platform::find_on_search_path("bwrap");
  const auto setpriv = platform::find_on_search_path("setpriv");
  if (!bwrap || !setpriv || !fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs bwrap, setpriv and python3";
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  const fs::path launcher = fs::path(build_paths::daemon_program()).parent_path() / kRoundLimitsProgram;
  platform::SpawnOptions run;
  run.program = setpriv->string();
  run.args = {"--reuid",
              "65534",
              "--regid",
              "65534",
              "--clear-groups",
              launcher.string(),
              "--processes",
              "24",
              "--inotify-instances",
              "4",
              "--inotify-watches",
              "32",
              "--data",
              std::to_string(1ull << 30),
              "--",
              bwrap->string(),
              "--unshare-user",
              "--unshare-pid",
              "--disable-userns",
              "--die-with-parent",
              "--cap-drop",
              "ALL"};
  qm::testing::add_system_view(run.args);
  run.args.insert(run.args.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--chdir", "/", "--",
                                   "/usr/bin/python3", "-c", std::string(kFlood) + std::string(kDataCheck)});
  run.working_folder = "/";
  run.out = run.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(run, 120s);
  ASSERT_TRUE(ran) << ran.error().display();
  if (ran->err.find("setting up uid map") != std::string::npos || ran->err.find("user namespace") != std::string::npos)
    GTEST_SKIP() << "no user namespaces for an unprivileged user here: " << ran->err;
  ASSERT_TRUE(ran->status.success()) << ran->out << ran->err;
  const Counts c = counts_of(ran->out);
  EXPECT_NE(ran->out.find("data 1073741824 1073741824\n"), std::string::npos) << ran->out;
  EXPECT_LT(c.tasks, 24) << ran->out;
  EXPECT_GE(c.tasks, 1) << ran->out;
  EXPECT_LE(c.instances, 4) << ran->out;
  EXPECT_LE(c.watches, 32) << ran->out;
  person_still_works(fs::temp_directory_path());
}

// A round as the person without a cgroup or a systemd scope to be had:
// its processes' writable memory is held at the cgroup's figure (half the
// machine's), node and the stand-in agents start under it, a round that
// allocates twice a ceiling is stopped, and the daemon goes on.
TEST_F(RoundLimitsTest, WithoutACgroupEachProcessHasAMemoryCeiling) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow memory of the stand-in agents is writable memory
  // of terabytes, which no ceiling on data lets them map.
  GTEST_SKIP() << "the stand-in agents built with AddressSanitizer cannot start under a data ceiling";
#endif
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  if (!fs::exists("/usr/bin/python3") || !platform::find_on_search_path("node"))
    GTEST_SKIP() << "needs python3 and node";
  set_round_cgroups_allowed(false);
  struct Restore {
    ~Restore() { set_round_cgroups_allowed(true); }
  } restore;
  const RoundLimits half = prepare_round_limits("tf-limits-memory-probe");
  ASSERT_EQ(half.memory_by, RoundLimits::MemoryBy::rlimit);
  ASSERT_TRUE(half.memory);
  EXPECT_NE(round_limits_text(half).find("RLIMIT_DATA"), std::string::npos) << round_limits_text(half);
  const auto run = [&](const std::string& line) {
    auto ran = run_fenced_command("tf-dreamer-memory", vault_, AgentHome::claude, {"/bin/sh", "-c", line}, vault_, 120s,
                                  agents_fence_host());
    EXPECT_TRUE(ran) << ran.error().display();
    return ran ? *ran : platform::CapturedRun{};
  };
  const auto started =
      run("node -e 'process.exit(0)' && claude -p hi > /dev/null && codex exec hi > /dev/null && "
          "echo started");
  EXPECT_TRUE(started.status.success()) << started.out << started.err;
  EXPECT_EQ(started.out, "started\n") << started.err;

  // Twice a small ceiling is refused; under a larger one the same round runs.
  constexpr std::uint64_t kCeiling = 256ull << 20;
  const std::string allocate =
      "/usr/bin/python3 -c \"b = b'x' * " + std::to_string(2 * kCeiling) + "; print('allocated', len(b))\"";
  set_round_limit_numbers(RoundLimitNumbers{kTestTasks, kTestInstances, kTestWatches, kCeiling});
  const auto stopped = run(allocate);
  EXPECT_FALSE(stopped.status.success()) << stopped.out;
  EXPECT_EQ(stopped.out.find("allocated"), std::string::npos) << stopped.out;
  EXPECT_NE(stopped.err.find("MemoryError"), std::string::npos) << stopped.err;
  person_still_works(tmp_.path());
  set_round_limit_numbers(RoundLimitNumbers{kTestTasks, kTestInstances, kTestWatches, 4 * kCeiling});
  const auto allowed = run(allocate);
  EXPECT_TRUE(allowed.status.success()) << allowed.err;
  EXPECT_EQ(allowed.out, "allocated " + std::to_string(2 * kCeiling) + "\n") << allowed.err;
}

// Where no cgroup or systemd scope can be had, the whole round is held at
// its ceiling, as another user: a shared mapping (which RLIMIT_DATA does
// not count), a file in its /tmp, and two processes each under the
// ceiling but over it together each end the round; the daemon goes on.
TEST_F(RoundLimitsTest, WithoutACgroupTheWholeRoundIsHeldAtItsCeiling) {
#if defined(__SANITIZE_ADDRESS__)
  // The sandbox's first program (the supervisor's, where no keeper serves
  // the vault) starts under the data ceiling, and built with
  // AddressSanitizer it cannot map its shadow memory there.
  GTEST_SKIP() << "the programs built with AddressSanitizer cannot start under a data ceiling";
#endif
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs python3";
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody && !platform::find_on_search_path("setpriv"))
    GTEST_SKIP() << "setpriv is missing: the round cannot be run as a user";
  set_round_cgroups_allowed(false);
  set_round_memory_look_interval(50ms);
  struct Restore {
    ~Restore() {
      set_round_cgroups_allowed(true);
      set_round_memory_look_interval(1000ms);
    }
  } restore;
  constexpr std::uint64_t kCeiling = 96ull << 20;
  set_round_limit_numbers(RoundLimitNumbers{kTestTasks, kTestInstances, kTestWatches, kCeiling});
  env_.set("PATH", std::string(build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
  const std::string over = std::to_string(kCeiling * 3 / 2), most = std::to_string(kCeiling * 6 / 10);
  const std::string hold = "; echo held; exec sleep 600";
  const std::map<std::string, std::string> rounds = {
      {"shared mapping",
       "/usr/bin/python3 -c 'import mmap, time\nm = mmap.mmap(-1, " + over +
           ")\nfor at in range(0, len(m), 1 << 20): m[at:at + (1 << 20)] = b\"x\" * (1 << 20)\nprint(\"held\", "
           "flush=True)\ntime.sleep(600)'"},
      {"file in /tmp",
       "/usr/bin/python3 -c 'import os; s = os.statvfs(\"/tmp\"); print(\"size\", s.f_blocks * "
       "s.f_frsize)'; dd if=/dev/zero of=/tmp/big bs=1M count=" +
           std::to_string(kCeiling * 3 / 2 >> 20) + " 2>/dev/null" + hold},
      // Written, never mapped, its only descriptor left in a socket's
      // queue: no process holds it, and no page table shows it.
      {"tmpfs file held only in a socket's queue",
       "/usr/bin/python3 -c 'import os, socket, time\na, b = socket.socketpair(socket.AF_UNIX)\n"
       "fd = os.open(\"/dev/shm\", os.O_RDWR | os.O_TMPFILE)\nfor _ in range(" +
           std::to_string(kCeiling * 3 / 2 >> 20) +
           "):\n  try: os.write(fd, b\"x\" * (1 << 20))\n  except OSError: break\n"
           "socket.send_fds(a, [b\"m\"], [fd]); os.close(fd)\nprint(\"held\", flush=True)\ntime.sleep(600)' & wait"},
      {"unlinked file in /dev/shm",
       "/usr/bin/python3 -c 'import os, time\nfd = os.open(\"/dev/shm/held\", os.O_RDWR | os.O_CREAT)\n"
       "os.unlink(\"/dev/shm/held\")\nfor _ in range(" +
           std::to_string(kCeiling * 3 / 2 >> 20) +
           "): os.write(fd, b\"x\" * (1 << 20))\nprint(\"held\", flush=True)\ntime.sleep(600)' & wait"},
      {"two processes",
       "for i in 1 2; do /usr/bin/python3 -c 'import time; b = b\"x\" * " + most + "; time.sleep(600)' & done" + hold},
      // Left by the shell that started them, they are the sandbox's first
      // process's children now, and counted all the same.
      {"two orphans", "(for i in 1 2; do /usr/bin/python3 -c 'import time; b = b\"x\" * " + most +
                          "; time.sleep(600)' & done)" + hold},
  };
  int runs = 0;
  for (const auto& [what, line] : rounds) {
    SCOPED_TRACE(what);
    qm::testing::LogCapture log;
    qm::testing::ProcessEvents events;
    // The unlinked file is held in the person's own session: named as
    // theirs, and the window told.
    const bool persons = what == "unlinked file in /dev/shm";
    const std::string name = persons
                                 ? interactive_session_name(vault_.string(), 77)
                                 : "tf-dreamer-ceiling-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    // Ended by the watch, the round ends long before its pause does.
    const platform::CapturedRun ran = run_round_as(name, {"/bin/sh", "-c", line}, as_nobody, 300s);
    EXPECT_FALSE(ran.timed_out) << ran.out << ran.err;
    EXPECT_FALSE(ran.status.success()) << ran.out << ran.err;
    EXPECT_EQ(log.count("past its memory ceiling"), 1) << ran.out << ran.err;
    if (persons) {
      EXPECT_EQ(log.count("the person's own session " + name + " holds"), 1);
      EXPECT_EQ(log.count("round " + name + " holds"), 0);
      const auto ended = own_session_memory_end();
      ASSERT_TRUE(ended);
      EXPECT_EQ(ended->session, name);
      EXPECT_EQ(ended->ceiling, kCeiling);
      EXPECT_EQ(events.take(), std::vector<std::string>{std::string(kOwnSessionMemoryEndEvent) + R"( {"ceiling":)" +
                                                        std::to_string(kCeiling) + R"(,"session":")" + name + "\"}"});
    }
    if (what == "file in /tmp") {
      std::istringstream said(ran.out);
      std::string word;
      std::uint64_t size = 0;
      said >> word >> size;
      EXPECT_EQ(word, "size") << ran.out;
      EXPECT_LE(size, kCeiling) << ran.out;
    }
    fs::create_directories(tmp_.path() / name);
    person_still_works(tmp_.path() / name);
  }
}

// Where only the watch counts a round's memory, no memfd is made: the
// kernel answers memfd_create and memfd_secret as one without them would
// (ENOSYS), so the memfd whose last descriptor waits in a socket's queue,
// never mapped, which nothing sees (here 2 GiB of one at a 1 GiB ceiling),
// cannot be made, as root and as another user. Under a cgroup, which counts
// it, memfd_create is left alone.
TEST_F(RoundLimitsTest, NoMemfdWhereOnlyTheWatchCountsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // The round's launcher stays beside its sandbox under the data ceiling,
  // and built with AddressSanitizer it cannot map its shadow memory there.
  GTEST_SKIP() << "the launcher built with AddressSanitizer cannot run under a data ceiling";
#endif
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs python3";
  constexpr std::uint64_t kCeiling = 1ull << 30;
  set_round_limit_numbers(RoundLimitNumbers{kTestTasks, kTestInstances, kTestWatches, kCeiling});
  // Says what each call answered (0, or its errno), then fills what it made
  // with `size` bytes, leaves it in a socket's queue alone and waits.
  const auto probe = [](std::uint64_t size) {
    return "/usr/bin/python3 -c 'import ctypes, os, socket, time\n"
           "libc = ctypes.CDLL(None, use_errno=True)\n"
           "r = libc.syscall(447, 0)\n"
           "print(\"memfd_secret\", 0 if r >= 0 else ctypes.get_errno(), flush=True)\n"
           "try:\n  fd = os.memfd_create(\"held\")\n"
           "except OSError as e:\n  print(\"memfd_create\", e.errno); raise SystemExit(0)\n"
           "print(\"memfd_create 0\", flush=True)\n"
           "a, b = socket.socketpair(socket.AF_UNIX)\n"
           "for _ in range(" +
           std::to_string(size >> 20) +
           "): os.write(fd, b\"x\" * (1 << 20))\n"
           "socket.send_fds(a, [b\"m\"], [fd]); os.close(fd)\n"
           "print(\"held\", flush=True)\n'";
  };
  set_round_cgroups_allowed(false);
  struct Restore {
    ~Restore() { set_round_cgroups_allowed(true); }
  } restore;
  int runs = 0;
  as_each_user([&](bool as_nobody) {
    const std::string name = "tf-dreamer-memfd-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    const platform::CapturedRun ran = run_round_as(name, {"/bin/sh", "-c", probe(2 * kCeiling)}, as_nobody, 120s);
    EXPECT_TRUE(ran.status.success()) << ran.out << ran.err;
#if defined(__x86_64__)
    EXPECT_NE(ran.out.find("memfd_secret 38\n"), std::string::npos) << ran.out << ran.err;
#endif
    EXPECT_NE(ran.out.find("memfd_create 38\n"), std::string::npos) << ran.out << ran.err;
    EXPECT_EQ(ran.out.find("held"), std::string::npos) << ran.out;
  });

  set_round_cgroups_allowed(true);
  const RoundLimits limits = prepare_round_limits("tf-limits-memfd-probe");
  release_round_limits("tf-limits-memfd-probe");
  if (limits.memory_by != RoundLimits::MemoryBy::cgroup) {
    std::printf("skipped under a cgroup: %s\n", round_limits_text(limits).c_str());
    return;
  }
  auto counted = run_fenced_command("tf-dreamer-memfd-cgroup", vault_, AgentHome::claude,
                                    {"/bin/sh", "-c", probe(1 << 20)}, vault_, 120s, agents_fence_host());
  ASSERT_TRUE(counted) << counted.error().display();
  EXPECT_NE(counted->out.find("memfd_create 0\nheld\n"), std::string::npos) << counted->out << counted->err;
}

// An agent's ordinary work in a sandbox whose memory only the watch counts
// (no memfd to be had there), as root and as another user: git (clone,
// commit, gc, fsck), a C program built with gcc through make, python3 with
// its shared memory and a process pool, node with a worker, and npm
// installing a package from a local tarball with no network.
TEST_F(RoundLimitsTest, OrdinaryWorkGoesOnWithoutMemfd) {
#if defined(__SANITIZE_ADDRESS__)
  // The round's launcher stays beside its sandbox under the data ceiling,
  // and built with AddressSanitizer it cannot map its shadow memory there.
  GTEST_SKIP() << "the launcher built with AddressSanitizer cannot run under a data ceiling";
#endif
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  for (const char* tool : {"git", "gcc", "make", "node", "npm"})
    if (!platform::find_on_search_path(tool)) GTEST_SKIP() << "needs " << tool;
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs python3";
  set_round_cgroups_allowed(false);
  struct Restore {
    ~Restore() { set_round_cgroups_allowed(true); }
  } restore;
  const fs::path script = vault_ / ".tmp" / "work.sh";
  std::ofstream(script) << R"sh(set -e
w=/tmp/work; rm -rf $w; mkdir -p $w; cd $w
g="git -c user.name=Agent -c user.email=agent@example.invalid -c init.defaultBranch=main"
$g init -q src; echo one > src/a; $g -C src add a; $g -C src commit -qm one
$g clone -q src clone; echo two >> clone/a; $g -C clone commit -qam two; $g -C clone gc -q; $g -C clone fsck --no-progress
echo "git $($g -C clone rev-list --count HEAD)"
mkdir c; printf '#include <stdio.h>\nint main(void) { puts("built"); return 0; }\n' > c/m.c
printf 'm: m.c\n\tgcc -O2 -o m m.c\n' > c/Makefile; make -s -C c; ./c/m
/usr/bin/python3 -c 'from multiprocessing import Pool, shared_memory
s = shared_memory.SharedMemory(create=True, size=1 << 20); s.buf[0] = 7; s.close(); s.unlink()
with Pool(2) as p: print("python", sum(p.map(abs, [-1, -2, 3])))'
node -e 'const { Worker } = require("worker_threads");
new Worker("require(\"fs\").writeFileSync(\"node.txt\", \"w\")", { eval: true }).on("exit", (c) => console.log("node", c))'
mkdir pkg app; printf '{"name":"qm-local","version":"1.0.0","main":"i.js"}' > pkg/package.json
echo 'module.exports = 42;' > pkg/i.js; (cd pkg && npm pack --silent > /dev/null)
printf '{"name":"app","version":"1.0.0"}' > app/package.json
cd app; npm install --offline --no-audit --no-fund --silent ../pkg/qm-local-1.0.0.tgz
node -e 'console.log("npm", require("qm-local"))'
echo all done
)sh";
  int runs = 0;
  as_each_user([&](bool as_nobody) {
    const std::string name = "tf-dreamer-work-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    const platform::CapturedRun ran = run_round_as(name, {"/bin/sh", script.string()}, as_nobody, 240s);
    EXPECT_TRUE(ran.status.success()) << ran.out << ran.err;
    EXPECT_EQ(ran.out, "git 2\nbuilt\npython 6\nnode 0\nnpm 42\nall done\n") << ran.err;
  });
}

// As a user whose systemd user manager runs, a round's memory is held by a
// transient scope's MemoryMax: a shared mapping past it ends the round.
// Where systemd-run --user cannot make such a scope, the test says why.
TEST_F(RoundLimitsTest, AUserScopeHoldsTheWholeRound) {
  if (::getuid() == 0) GTEST_SKIP() << "a systemd user scope is a user's own: root's rounds get a cgroup";
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs python3";
  constexpr std::uint64_t kCeiling = 96ull << 20;
  set_round_limit_numbers(RoundLimitNumbers{kTestTasks, kTestInstances, kTestWatches, kCeiling});
  const RoundLimits limits = prepare_round_limits("tf-limits-scope-probe");
  if (limits.memory_by != RoundLimits::MemoryBy::user_scope) {
    platform::SpawnOptions probe;
    probe.program = "systemd-run";
    probe.args = {"--user", "--scope", "--quiet", "-p", "MemoryMax=1G", "--", "/bin/true"};
    probe.out = probe.err = platform::Stdio::pipe;
    auto ran = platform::run_captured(probe, 30s);
    GTEST_SKIP() << "no systemd user scope holds a round's memory here: " << (ran ? ran->err : ran.error().display());
  }
  const std::string over = std::to_string(kCeiling * 3 / 2);
  auto ran = run_fenced_command("tf-dreamer-scope", vault_, AgentHome::claude,
                                {"/usr/bin/python3", "-c",
                                 "import mmap, time\nm = mmap.mmap(-1, " + over +
                                     ")\nfor at in range(0, len(m), 1 << 20): m[at:at + (1 << 20)] = b'x' * (1 << 20)\n"
                                     "print('held', flush=True)\ntime.sleep(600)"},
                                vault_, 300s, agents_fence_host());
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_FALSE(ran->timed_out) << ran->out << ran->err;
  EXPECT_EQ(ran->out.find("held"), std::string::npos) << ran->out;
  person_still_works(tmp_.path());
}

// The processes whose arguments hold `marker`.
std::vector<std::int64_t> processes_marked(const std::string& marker) {
  std::vector<std::int64_t> out;
  for (const std::int64_t pid : platform::proc_pids()) {
    const auto line = platform::read_regular_file(fs::path("/proc") / std::to_string(pid) / "cmdline", 64 * 1024);
    if (line && line->find(marker) != std::string::npos) out.push_back(pid);
  }
  return out;
}

// A round's sandbox ends with its tmux session, however early in its start
// the session is killed: a program inside that ignores the hangup and leaves
// for a session of its own still goes. As this user and as another one.
TEST_F(RoundLimitsTest, NothingOfASandboxOutlivesItsSession) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  as_each_user([&](bool as_nobody) {
    // Killed at once, a little later, and once the program inside runs.
    for (const int moment : {0, 5, 10, 20, 50, -1}) {
      SCOPED_TRACE("killed at " + std::to_string(moment) + " ms");
      const std::string name =
          "tf-dreamer-ends-" + std::to_string(::getpid()) + "-" + std::to_string(moment) + (as_nobody ? "-other" : "");
      const std::string marker = "marker-" + name;
      const fs::path started = vault_ / ".tmp" / (name + ".up");
      const std::string stays = "trap '' HUP TERM INT; while :; do sleep 1; done";
      const FencedRound round = fenced_round_as(
          name,
          {"/bin/sh", "-c",
           "setsid /bin/sh -c \"" + stays + "\" " + marker + " & echo > " + started.string() + "; " + stays, marker},
          as_nobody);
      ASSERT_TRUE(round.run);
      std::vector<std::string> made = {"new-session", "-d", "-s", name, "-c", vault_.string(), round.run->program};
      made.insert(made.end(), round.run->args.begin(), round.run->args.end());
      tmux(made);
      if (moment < 0) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(started) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(started)) << tmux({"capture-pane", "-p", "-t", "=" + name + ":"});
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(moment));
      }
      tmux({"kill-session", "-t", "=" + name});
      auto left = processes_marked(marker);
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (!left.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        left = processes_marked(marker);
      }
      EXPECT_TRUE(left.empty()) << left.size() << " processes of the sandbox outlived its session";
      for (const std::int64_t pid : left) (void)::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  });
}

// A supervised sandbox ends with its supervisor, however that ends: with
// it gone every call it judged would fail, and nothing is left running so.
TEST_F(RoundLimitsTest, ASupervisedSandboxEndsWithItsSupervisor) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  if (auto why = why_no_supervisor()) GTEST_SKIP() << "this kernel cannot supervise calls: " << *why;
  set_vault_keeper_program(tmp_.path() / "no-keeper-here");
  struct Restore {
    ~Restore() { set_vault_keeper_program(std::nullopt); }
  } restore;
  hold_server();
  const std::string name = "tf-dreamer-bound-" + std::to_string(::getpid());
  const std::string marker = "marker-" + name;
  const fs::path started = vault_ / ".tmp" / (name + ".up");
  const FencedRound round = fenced_round_as(
      name,
      {"/bin/sh", "-c", "echo > " + started.string() + "; trap '' HUP TERM INT; while :; do sleep 1; done", marker},
      false);
  ASSERT_TRUE(round.run);
  ASSERT_TRUE(vault_keeping_text().starts_with("supervisor: ")) << vault_keeping_text();
  std::vector<std::string> made = {"new-session", "-d", "-s", name, "-c", vault_.string(), round.run->program};
  made.insert(made.end(), round.run->args.begin(), round.run->args.end());
  tmux(made);
  const auto up_until = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(started) && std::chrono::steady_clock::now() < up_until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(started)) << tmux({"capture-pane", "-p", "-t", "=" + name + ":"});
  // The supervisor: the one process still running its own program.
  const std::string program = vault_supervisor_program()->string();
  std::optional<pid_t> supervisor;
  for (const std::int64_t pid : processes_marked(marker)) {
    std::error_code ec;
    if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec) == fs::path(program))
      supervisor = static_cast<pid_t>(pid);
  }
  ASSERT_TRUE(supervisor) << "no supervisor runs beside the sandbox";
  ASSERT_EQ(::kill(*supervisor, SIGKILL), 0);
  auto left = processes_marked(marker);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!left.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    left = processes_marked(marker);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the sandbox outlived its supervisor";
  for (const std::int64_t pid : left) (void)::kill(static_cast<pid_t>(pid), SIGKILL);
  tmux({"kill-session", "-t", "=" + name});
}

// A System V segment a round makes and leaves held by no process lies in
// the IPC namespace of its own sandbox, which ends with it: none outlives
// it where the daemon's processes live.
TEST_F(RoundLimitsTest, ASystemVSegmentIsTheSandboxsOwn) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs python3";
  constexpr std::string_view kSegment = R"(import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
size = 8 << 20
id = libc.shmget(0x51a7e, size, 0o1600)
at = libc.shmat(id, None, 0) if id >= 0 else None
if at is not None and at != ctypes.c_void_p(-1).value:
    ctypes.memset(at, 1, size); libc.shmdt(ctypes.c_void_p(at))
print(id, os.readlink("/proc/self/ns/ipc"))
)";
  const fs::path script = vault_ / ".tmp" / "segment.py";
  std::ofstream(script) << kSegment;
  const auto own = fs::read_symlink("/proc/self/ns/ipc").string();
  as_each_user([&](bool as_nobody) {
    const auto ran = run_round_as(std::string("tf-dreamer-segment") + (as_nobody ? "-other" : ""),
                                  {"/usr/bin/python3", script.string()}, as_nobody, 60s);
    std::istringstream said(ran.out);
    long id = -1;
    std::string space;
    said >> id >> space;
    ASSERT_GE(id, 0) << ran.out << ran.err;
    EXPECT_TRUE(space.starts_with("ipc:[")) << ran.out;
    EXPECT_NE(space, own);
    // Its key names no segment here.
    EXPECT_EQ(qm::testing::TempDir::read("/proc/sysvipc/shm").find(" 334462 "), std::string::npos);
  });
}

// A round's cgroups go once it has ended: with its home, taken back when the
// sweeper sees its session gone, and at the daemon's stop for one that ended
// unseen. A round still live, and one a task still holds, keep theirs.
TEST_F(RoundLimitsTest, AnEndedRoundsCgroupsGoWithIt) {
  const std::string stem = "tf-dreamer-ended-" + std::to_string(::getpid()) + "-";
  const std::string gone = stem + "1", unseen = stem + "2", live = stem + "3", busy = stem + "4";
  std::map<std::string, std::vector<fs::path>> cgroups;
  struct Release {
    std::vector<std::string> names;
    ~Release() {
      for (const std::string& name : names) {
        take_back_round_agent_home(name);
        release_round_limits(name);
      }
    }
  } release{{gone, unseen, live, busy}};
  for (const std::string& name : release.names) {
    ASSERT_TRUE(make_round_agent_home_for(name, AgentHome::claude));
    cgroups[name] = prepare_round_limits(name).cgroups;
    if (cgroups[name].empty()) GTEST_SKIP() << "no cgroup can be made for a round here";
  }
  const auto all_there = [&](const std::string& name) {
    return std::all_of(cgroups[name].begin(), cgroups[name].end(), [](const fs::path& c) { return fs::exists(c); });
  };
  const auto none_there = [&](const std::string& name) {
    return std::none_of(cgroups[name].begin(), cgroups[name].end(), [](const fs::path& c) { return fs::exists(c); });
  };
  // A task of the busy round's, held in its cgroups until the test ends.
  platform::SpawnOptions sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.args = {"600"};
  auto task = platform::Child::spawn(sleeper);  // killed and reaped as it goes, before the release
  ASSERT_TRUE(task) << task.error().display();
  for (const fs::path& cgroup : cgroups[busy]) std::ofstream(cgroup / "cgroup.procs") << task->pid() << "\n";

  take_back_round_agent_home(gone);
  EXPECT_TRUE(none_there(gone));
  release_limits_of_ended_rounds([&](const std::string& name) { return name == live; });
  EXPECT_TRUE(none_there(unseen));
  EXPECT_TRUE(all_there(live));
  EXPECT_TRUE(all_there(busy));
}

// The launcher's command carries the memory ceiling where the round has no
// cgroup: RLIMIT_DATA's figure, or the systemd scope it starts in.
TEST(RoundLimitsCommand, CarriesTheMemoryCeilingItRunsUnder) {
  RoundLimits limits;
  limits.tasks = 4096;
  limits.memory = 1ull << 30;
  limits.memory_by = RoundLimits::MemoryBy::rlimit;
  const auto by_rlimit = limited_round_command(limits, "/x/quillmoor_round_limits", std::nullopt, {"bwrap"});
  const auto data = std::find(by_rlimit.begin(), by_rlimit.end(), "--data");
  ASSERT_NE(data, by_rlimit.end());
  EXPECT_EQ(*(data + 1), std::to_string(1ull << 30));
  EXPECT_EQ(by_rlimit.front(), "/x/quillmoor_round_limits");
  limits.memory_by = RoundLimits::MemoryBy::user_scope;
  limits.scope_command = {"/usr/bin/systemd-run", "--user", "--scope", "-p", "MemoryMax=1073741824", "--"};
  const auto by_scope = limited_round_command(limits, "/x/quillmoor_round_limits", std::nullopt, {"bwrap"});
  ASSERT_GT(by_scope.size(), limits.scope_command.size());
  EXPECT_TRUE(std::equal(limits.scope_command.begin(), limits.scope_command.end(), by_scope.begin()));
  EXPECT_EQ(by_scope[limits.scope_command.size()], "/x/quillmoor_round_limits");
  EXPECT_EQ(std::find(by_scope.begin(), by_scope.end(), "--data"), by_scope.end());
}

// What the log says of a round's limits, with and without a cgroup.
TEST(RoundLimitsText, SaysWhichLimitsHoldAndWhenMemoryHasNone) {
  RoundLimits with;
  with.tasks = 4096;
  with.tasks_by = RoundLimits::TasksBy::cgroup;
  with.memory = 6ull << 30;
  with.memory_by = RoundLimits::MemoryBy::cgroup;
  with.inotify_instances = 128;
  with.inotify_watches = 65536;
  EXPECT_EQ(round_limits_text(with),
            "tasks 4096 (its cgroup's pids.max), memory 6.0 GiB (its cgroup), inotify 128 instances and 65536 "
            "watches (its own user namespace)");
  RoundLimits without = with;
  without.memory_by = RoundLimits::MemoryBy::rlimit;
  without.tasks_by = RoundLimits::TasksBy::rlimit;
  EXPECT_EQ(round_limits_text(without),
            "tasks 4096 (RLIMIT_NPROC), memory 6.0 GiB (the daemon's watch of all its processes and temporary "
            "folders, and RLIMIT_DATA a process: no cgroup or systemd scope could be had), inotify 128 instances and "
            "65536 watches (its own user namespace)");
  without.memory_by = RoundLimits::MemoryBy::user_scope;
  EXPECT_NE(round_limits_text(without).find("memory 6.0 GiB (MemoryMax of a systemd user scope of its own)"),
            std::string::npos);
  without.memory.reset();
  without.memory_by = RoundLimits::MemoryBy::none;
  EXPECT_NE(round_limits_text(without).find("no limit on memory"), std::string::npos);
  without.tasks_by = RoundLimits::TasksBy::none;
  EXPECT_NE(round_limits_text(without).find("no limit on tasks"), std::string::npos);
}

}  // namespace
}  // namespace qm::agents
