#include "platform/sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/child_process.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/known_process.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

// Runs a shell script inside the sandbox of `plan` (as `user` when given,
// through setpriv) and gives back its standard output and error joined.
struct SandboxRun {
  std::string out;
  int code = -1;
};

SandboxRun run_sandboxed(const SandboxPlan& plan, const std::filesystem::path& filter, const std::string& script,
                         bool as_nobody = false) {
  std::vector<std::string> argv =
      policed_sandbox_command(filter, sandbox_arguments(plan, {"/bin/sh", "-c", script + " 2>&1"}));
  SpawnOptions opts;
  if (as_nobody) {
    opts.program = "setpriv";
    opts.args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    opts.args.insert(opts.args.end(), argv.begin(), argv.end());
  } else {
    opts.program = argv.front();
    opts.args.assign(argv.begin() + 1, argv.end());
  }
  opts.env = {{"QM_SANDBOX_TEST_SECRET", "s3cret-daemon-value"}};
  opts.out = Stdio::pipe;
  opts.err = Stdio::pipe;
  auto run = run_captured(opts, std::chrono::seconds(30));
  if (!run) return {"spawn failed: " + run.error().display(), -1};
  return {run->out + run->err, run->status.code};
}

class SandboxTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!find_on_search_path("bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
    if (GetParam()) {
      if (::geteuid() != 0) GTEST_SKIP() << "only root can run the sandbox as another user here";
      if (!find_on_search_path("setpriv")) GTEST_SKIP() << "setpriv is missing: the unprivileged case is not tried";
    }
    if (auto probed = probe_sandbox("bwrap"); !probed)
      GTEST_SKIP() << "bubblewrap cannot run here: " << probed.error().display();
    // The unprivileged user must reach the folders it is given.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    for (const char* sub : {"home/.ssh", "home/notes", "home/ro/inner", "home/ro/drop", "home/run/keep"})
      std::filesystem::create_directories(dir_ / sub);
    dir_.write("home/.ssh/id_ed25519", "PRIVATE KEY");
    dir_.write("home/.netrc", "machine x password y");
    dir_.write("home/ro/inner/file", "old");
    dir_.write("home/run/bus", "");
    for (const char* sub :
         {"home", "home/notes", "home/ro", "home/ro/inner", "home/ro/drop", "home/.ssh", "home/run", "home/run/keep"})
      std::filesystem::permissions(dir_ / sub, std::filesystem::perms::all);
    auto filter = write_call_policy(dir_ / "policy.bpf");
    ASSERT_TRUE(filter) << filter.error().display();
    std::filesystem::permissions(*filter, std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    filter_ = *filter;
    // The test's folders lie under /tmp, which the sandbox replaces.
    plan_.shown = {dir_ / "home"};
    plan_.writable = {dir_ / "home/notes"};
    plan_.read_only = {dir_ / "home/ro"};
    plan_.writable_inside = {dir_ / "home/ro/drop", dir_ / "home/run/keep"};
    plan_.hidden = {dir_ / "home/.ssh", dir_ / "home/.netrc", dir_ / "home/absent", dir_ / "home/run"};
    plan_.unset_env = {"QM_SANDBOX_TEST_SECRET"};
    plan_.set_env = {{"HOME", (dir_ / "home").string()}};
    plan_.working_folder = dir_ / "home";
  }

  SandboxRun run(const std::string& script) { return run_sandboxed(plan_, filter_, script, GetParam()); }

  // Under /tmp whatever TMPDIR names: the sandbox puts an empty /tmp of its
  // own there, so what the plan does not grant shows nothing of this
  // computer, and no folder above them is the machine's own.
  testing::TempDir dir_{"/tmp"};
  std::filesystem::path filter_;
  SandboxPlan plan_;
};

TEST_P(SandboxTest, HidesCredentialsAndKeepsTheFileSystemReadOnly) {
  auto hidden = run("cat ~/.ssh/id_ed25519; cat ~/.s*/id*; tar cf - -C ~ .ssh | tar tf -; wc -c < ~/.netrc");
  EXPECT_EQ(hidden.out.find("PRIVATE KEY"), std::string::npos) << hidden.out;
  EXPECT_NE(hidden.out.find("No such file or directory"), std::string::npos) << hidden.out;
  EXPECT_EQ(hidden.out.find("id_ed25519\n"), std::string::npos) << hidden.out;
  EXPECT_NE(hidden.out.find("0\n"), std::string::npos) << hidden.out;

  for (const std::string write :
       {"echo x > ro/inner/file", "mv ro ro2", "echo x > ~/.bashrc", "touch .ssh/k", "echo x > /etc/qm-sandbox-test"}) {
    auto refused = run(write);
    EXPECT_NE(refused.out.find("Read-only file system"), std::string::npos) << write << ": " << refused.out;
  }
  EXPECT_EQ(testing::TempDir::read(dir_ / "home/ro/inner/file"), "old");

  auto wrote =
      run("echo note > notes/n.md && echo drop > ro/drop/d.json && echo private > /tmp/t && cat /tmp/t && "
          "echo kept > run/keep/k && ls run");
  EXPECT_EQ(wrote.code, 0) << wrote.out;
  EXPECT_EQ(wrote.out, "private\nkeep\n");  // the runtime folder shows only what is bound again
  EXPECT_NE(run("touch run/x").out.find("Read-only file system"), std::string::npos);
  EXPECT_EQ(testing::TempDir::read(dir_ / "home/notes/n.md"), "note\n");
  EXPECT_EQ(testing::TempDir::read(dir_ / "home/ro/drop/d.json"), "drop\n");
}

TEST_P(SandboxTest, DropsTheEnvironmentItIsToldAndMarksItself) {
  // Every process in there, bubblewrap's process 1 among them: each keeps
  // the environment it was started with.
  auto env =
      run("for e in /proc/[0-9]*/environ; do echo \"== $e\"; tr '\\0' '\\n' < $e; done; ls /proc | grep -c '^[0-9]'");
  EXPECT_NE(env.out.find("== /proc/1/environ"), std::string::npos) << env.out;
  EXPECT_EQ(env.out.find("s3cret-daemon-value"), std::string::npos) << env.out;
  EXPECT_NE(env.out.find("QM_SANDBOXED=1"), std::string::npos) << env.out;
  // Its own process namespace: the daemon's processes are not there to read.
  auto caps = run("grep CapEff /proc/self/status");
  EXPECT_NE(caps.out.find("0000000000000000"), std::string::npos) << caps.out;
}

std::string namespace_of(const char* kind) {
  std::error_code ec;
  return std::filesystem::read_symlink(std::string("/proc/self/ns/") + kind, ec).string();
}

// Nothing of the kernel's that a sandbox could change is shared: not its
// settings, not its host name, not its cgroups, and root outside is no
// root inside.
TEST_P(SandboxTest, SharesNothingOfTheKernel) {
  auto ran =
      run("echo \"uid $(id -u) gid $(id -g)\"; "
          "for f in /proc/sys/kernel/core_pattern /proc/sys/kernel/hostname /proc/sysrq-trigger; do "
          "  (cat $f > /dev/null; printf '%s' \"$(cat $f)\" > $f) && echo \"wrote $f\"; done; "
          "[ -e /sys ] && echo 'sys shown'; hostname qm-sandbox-probe && echo \"renamed\"; "
          "for n in user pid ipc uts cgroup mnt; do echo \"ns $n $(readlink /proc/self/ns/$n)\"; done");
  EXPECT_EQ(ran.out.find("uid 0 "), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find(" gid 0\n"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("wrote "), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("renamed"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("sys shown"), std::string::npos) << ran.out;
  for (const char* kind : {"user", "pid", "ipc", "uts", "cgroup", "mnt"}) {
    const std::string outside = namespace_of(kind);
    ASSERT_FALSE(outside.empty()) << kind;
    EXPECT_NE(ran.out.find(std::string("ns ") + kind + " "), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find(std::string("ns ") + kind + " " + outside + "\n"), std::string::npos)
        << kind << " is shared: " << ran.out;
  }
}

TEST_P(SandboxTest, RefusesTerminalInjectionAndUnixSocketsButNotResize) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is missing for the ioctl probe";
  // Without a terminal on fd 0 an allowed ioctl fails with ENOTTY (25); the
  // filter answers EPERM (1) before the driver is asked.
  const std::string probe =
      "/usr/bin/python3 -c \"import fcntl, termios, struct, sys\n"
      "def tried(req, arg):\n"
      "  try: fcntl.ioctl(0, req, arg); return 0\n"
      "  except OSError as e: return e.errno\n"
      "print('sti', tried(termios.TIOCSTI, b'x'))\n"
      "print('sti-high', tried(termios.TIOCSTI | (1 << 32), b'x'))\n"
      "print('linux', tried(0x541C, b'\\\\x00'))\n"
      "print('winsz', tried(termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0)))\n"
      "import socket\n"
      "try: socket.socket(socket.AF_UNIX).connect('\\0/tmp/.X11-unix/X0'); print('unix open')\n"
      "except OSError as e: print('unix', e.errno)\n"
      "a, b = socket.socketpair(); a.send(b'p'); print('pair', b.recv(1))\n"
      "socket.socket(socket.AF_INET).close(); print('inet ok')\n\" < /dev/null";
  auto ran = run(probe);
  EXPECT_NE(ran.out.find("sti 1\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("sti-high 1\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("linux 1\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("winsz 25\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("unix 1\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("pair b'p'\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("inet ok\n"), std::string::npos) << ran.out;
}

// The root holds only what is granted: the system's folders, a few files
// of /etc, the sandbox's own /dev, /proc and /tmp, and the plan's folders.
TEST_P(SandboxTest, StartsFromAnEmptyRoot) {
  auto ran =
      run("ls /; cat /etc/shadow; ls /etc | wc -l; ls /root /home /var; touch /x; touch ~/x; "
          "mkdir -p ~/.claude/local; readlink /bin; ls /etc/ssl | sed 's/^/ssl: /'");
  for (const char* absent : {"\nroot\n", "\nhome\n", "\nvar\n", "\nwork\n", "\nboot\n"})
    EXPECT_EQ(("\n" + ran.out).find(absent), std::string::npos) << absent << " in " << ran.out;
  EXPECT_NE(ran.out.find("/etc/shadow: No such file or directory"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("touch: cannot touch '/x': Read-only file system"), std::string::npos) << ran.out;
  // The machine's private keys in /etc/ssl stay out; the certificates come.
  EXPECT_EQ(ran.out.find("ssl: private"), std::string::npos) << ran.out;
  if (std::filesystem::is_directory("/etc/ssl/certs")) {
    EXPECT_NE(ran.out.find("ssl: certs\n"), std::string::npos) << ran.out;
  }
  if (std::filesystem::is_symlink("/bin")) {
    EXPECT_NE(ran.out.find("usr/bin\n"), std::string::npos) << ran.out;
  }
}

TEST_P(SandboxTest, AnEmptyHomeOfItsOwnTakesNothing) {
  plan_.shown.clear();
  plan_.hidden.clear();
  plan_.writable_inside.clear();
  plan_.read_only.clear();
  plan_.home = dir_ / "home";
  plan_.writable = {dir_ / "home/notes"};
  plan_.binds = {{dir_ / "home/ro", dir_ / "home/elsewhere", false}};
  auto ran =
      run("ls -A ~; cat ~/.netrc; mkdir -p ~/.claude/local; echo n > ~/notes/n; cat ~/elsewhere/inner/file; "
          "touch ~/elsewhere/x");
  EXPECT_NE(ran.out.find(".netrc: No such file or directory"), std::string::npos) << ran.out;
  // mkdir quotes the folder in its own way: the line is found by its end.
  EXPECT_NE(ran.out.find("home/.claude\xe2\x80\x99: Read-only file system"), std::string::npos) << ran.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home/.claude"));
  EXPECT_NE(ran.out.find("old"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("elsewhere/x': Read-only file system"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find(".ssh"), std::string::npos) << ran.out;
  EXPECT_EQ(testing::TempDir::read(dir_ / "home/notes/n"), "n\n");
}

// A path kept absent takes nothing where the place is the sandbox's own:
// no folder, no file, no move of the stand-in. Where a grant shows the
// place it is as the grant shows it, and nothing is made on this computer
// for a stand-in.
TEST_P(SandboxTest, APathKeptAbsentTakesNothingAndLeavesThisComputerAsItWas) {
  std::filesystem::create_directories(dir_ / "vault");  // shown by no grant: it lies in the private /tmp
  plan_.kept_absent = {dir_ / "vault/.settings", dir_ / "home/.settings", dir_ / "home/notes/.settings"};
  auto own = run("cd " + (dir_ / "vault").string() +
                 " && { mkdir .settings; mkdir -p .settings/x; echo x > .settings; echo x > .settings/f; "
                 "mv .settings .moved; rm -f .settings; [ -d .settings ] && echo folder; echo listing; ls -A; }");
  for (const char* refused : {"mkdir: cannot create directory", "Not a directory", "Device or resource busy"})
    EXPECT_NE(own.out.find(refused), std::string::npos) << refused << " in " << own.out;
  EXPECT_EQ(own.out.find("folder"), std::string::npos) << own.out;
  EXPECT_TRUE(own.out.ends_with("listing\n.settings\n")) << own.out;
  // Shown read-only, the place refuses a folder as the rest of its grant
  // does; shown writable, it takes one as its grant says.
  auto shown = run("mkdir .settings; mkdir notes/.settings && echo made");
  EXPECT_NE(shown.out.find("Read-only file system"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("made"), std::string::npos) << shown.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "vault"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home/.settings"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "home/notes/.settings"));
}

// What the container runtimes refuse is refused; new threads still start.
TEST_P(SandboxTest, RefusesTheCallsThatReachPastTheFenceAndStartsThreads) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is missing for the call probe";
#if defined(__x86_64__)
  const std::string probe =
      "/usr/bin/python3 -c \"import ctypes\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "def call(nr, *a):\n"
      "  r = libc.syscall(nr, *[ctypes.c_long(x) for x in a]); return 0 if r >= 0 else ctypes.get_errno()\n"
      "p = ctypes.create_string_buffer(120)\n"
      "print('io_uring', call(425, 8, ctypes.addressof(p)))\n"
      "print('clone3', call(435, 0, 0))\n"
      "print('userns', call(272, 0x10000000))\n"
      "print('netns', call(272, 0x40000000))\n"
      "print('ptrace', call(101, 16, 1, 0, 0))\n"
      "print('keyctl', call(250, 0, 0, 0, 0))\n"
      "print('bpf', call(321, 0, 0, 0))\n"
      "print('norandom', call(135, 0x0040000))\n"
      "print('persona', call(135, 0xffffffff))\n"
      "print('landlock', call(444, 0, 0, 1))\n"
      "print('no_new_privs', call(157, 38, 1, 0, 0))\n"
      "import os\n"
      "print('kcmp', call(312, os.getpid(), os.getpid(), 0, 0, 0))\n"
      "pidfd = libc.syscall(434, ctypes.c_long(os.getpid()), ctypes.c_long(0))\n"
      "print('pidfd_getfd', call(438, pidfd, 0, 0) if pidfd >= 0 else 'no pidfd')\n"
      "import fcntl, tempfile\n"
      "fd, name = tempfile.mkstemp(); os.close(fd); fd = os.open(name, os.O_RDONLY)\n"
      "print('lease', call(72, fd, 1024, 0))\n"
      "print('record-lock', 0 if fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB) is None else 1)\n"
      "import threading; t = threading.Thread(target=lambda: None); t.start(); t.join(); print('thread ok')\n\"";
  auto ran = run(probe);
  for (const char* refused : {"io_uring 1\n", "userns 1\n", "netns 1\n", "ptrace 1\n", "keyctl 1\n", "bpf 1\n",
                              "norandom 1\n", "kcmp 1\n", "pidfd_getfd 1\n", "lease 1\n"})
    EXPECT_NE(ran.out.find(refused), std::string::npos) << refused << " in " << ran.out;
  EXPECT_NE(ran.out.find("clone3 38\n"), std::string::npos) << ran.out;  // ENOSYS
  EXPECT_NE(ran.out.find("persona 0\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("thread ok\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("record-lock 0\n"), std::string::npos) << ran.out;  // SQLite's locks stay
  // What an agent's own sandbox is made of (Landlock, a filter of its own
  // under no_new_privs) is let through.
  EXPECT_EQ(ran.out.find("landlock 1\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("no_new_privs 0\n"), std::string::npos) << ran.out;
#endif
  if (find_on_search_path("node")) {
    auto node =
        run("node -e \"const {Worker} = require('worker_threads'); "
            "new Worker('1', {eval: true}).on('exit', c => console.log('worker', c))\"");
    EXPECT_NE(node.out.find("worker 0\n"), std::string::npos) << node.out;
  }
  // A sandbox inside needs a user namespace of its own: there is none to make.
  if (find_on_search_path("bwrap")) {
    auto inner = run("bwrap --ro-bind / / true && echo inner ran");
    EXPECT_EQ(inner.out.find("inner ran"), std::string::npos) << inner.out;
  }
}

INSTANTIATE_TEST_SUITE_P(AsRootAndAsNobody, SandboxTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "nobody" : "self"; });

TEST(SandboxArgumentsTest, LeavesOutWhatDoesNotExistAndOrdersTheLayers) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a/b");
  SandboxPlan plan;
  plan.bwrap = "/usr/bin/bwrap";
  plan.writable = {dir / "a", dir / "missing", dir / "a/../a"};
  plan.read_only = {dir / "a/b"};
  plan.hidden = {dir / "gone"};
  plan.call_policy = false;
  auto args = sandbox_arguments(plan, {"agent", "--flag"});
  const auto real = std::filesystem::canonical(dir.path());
  std::vector<std::string> tail = {"--bind",
                                   (real / "a").string(),
                                   (real / "a").string(),
                                   "--ro-bind",
                                   (real / "a/b").string(),
                                   (real / "a/b").string(),
                                   "--remount-ro",
                                   "/"};
  tail.insert(tail.end(), {"--", "agent", "--flag"});
  ASSERT_GE(args.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(args.end() - static_cast<long>(tail.size()), args.end()), tail);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--new-session"), 0);
}

// bubblewrap starts with the environment it hands on: the plan's changes
// come before it, none among its own options.
TEST(SandboxArgumentsTest, StartsBubblewrapWithTheSandboxsEnvironment) {
  SandboxPlan plan;
  plan.bwrap = "/usr/bin/bwrap";
  plan.unset_env = {"SECRET_TOKEN", "BAD=NAME"};
  plan.set_env = {{"HOME", "/h o"}, {"X=Y", "no"}};
  const auto args = sandbox_arguments(plan, {"agent"});
  const auto bwrap = std::find(args.begin(), args.end(), "/usr/bin/bwrap");
  ASSERT_NE(bwrap, args.end());
  std::vector<std::string> before(args.begin(), bwrap);
  std::vector<std::string> wanted = {"/usr/bin/env", "-u", "SECRET_TOKEN", "--", "HOME=/h o"};
#if defined(__SANITIZE_ADDRESS__)
  wanted.emplace_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  wanted.emplace_back("QM_SANDBOXED=1");
  EXPECT_EQ(before, wanted);
  for (const char* option : {"--setenv", "--unsetenv", "--clearenv"})
    EXPECT_EQ(std::count(args.begin(), args.end(), option), 0) << option;
}

// Binds that would show what their place shows already are left out; every
// one that changes what a path shows stays.
TEST(SandboxArgumentsTest, LeavesOutBindsThatShowWhatIsThereAlready) {
  testing::TempDir dir{"/tmp"};  // under /tmp, which the sandbox replaces
  for (const char* sub : {"home/sub", "home/ro/in", "home/w/x", "home/w/ro/z", "home/h/keep", "home/h2", "vault/.git"})
    std::filesystem::create_directories(dir / sub);
  const auto real = std::filesystem::canonical(dir.path());
  SandboxPlan plan;
  plan.shown = {dir / "home", dir / "home/sub", dir / "vault"};
  plan.writable = {dir / "home/w", dir / "home/w/x", dir / "vault/.git"};
  plan.read_only = {dir / "home/ro", dir / "home/ro/in", dir / "home/w/ro", dir / "home/h/keep", "/etc"};
  plan.writable_inside = {dir / "home/w/x", dir / "home/w/ro/z", dir / "home/h/keep", dir / "home/h2"};
  // A pin binds only what shows writable: never what shows read-only, nor
  // what of this computer does not show at all.
  plan.pinned = {dir / "home/w/x", dir / "home/sub", dir / "bare"};
  // The first is shown through the home's bind; the second lies in the
  // sandbox's own empty /tmp, where nothing of this computer shows.
  std::filesystem::create_directories(dir / "bare");
  // The third is writable inside as well: hidden, it is never bound.
  plan.hidden = {dir / "home/h", dir / "bare", dir / "home/h2"};
  plan.call_policy = false;
  const auto args = sandbox_arguments(plan, {"agent"});
  EXPECT_EQ(std::count(args.begin(), args.end(), (real / "home/h").string()), 2) << "its tmpfs and its remount";
  EXPECT_EQ(std::count(args.begin(), args.end(), (real / "bare").string()), 0);
  EXPECT_EQ(std::count(args.begin(), args.end(), (real / "home/h2").string()), 2) << "its tmpfs and its remount";
  std::vector<std::string> binds;
  for (std::size_t i = 0; i + 2 < args.size(); ++i)
    if (args[i] == "--bind" || args[i] == "--ro-bind") {
      const std::string& at = args[i + 1];
      if (at != "/etc" && !at.starts_with(real.string() + "/")) {  // the system's grants
        i += 2;
        continue;
      }
      binds.push_back(args[i] + " " + (at.starts_with(real.string() + "/") ? at.substr(real.string().size() + 1) : at));
      i += 2;
    }
  const std::vector<std::string> kept = {
      "--ro-bind home",         // under the sandbox's own /tmp: shown again
      "--ro-bind vault",        //
      "--bind home/w",          // writable over read-only
      "--bind vault/.git",      //
      "--bind home/w/x",        // pinned: a mount point, writable as it was
      "--ro-bind home/w/ro",    // read-only inside a writable folder
      "--ro-bind /etc",         // the whole of it, where the system grants only some of its files
      "--bind home/w/ro/z",     // writable again inside that
      "--ro-bind home/h/keep",  // inside a hidden folder: bound once it is emptied, not before
      "--bind home/h/keep",
  };
  EXPECT_EQ(binds, kept);
  // The system's grants looked at ahead (as a start does) make the same.
  const SystemGrants system = system_grants();
  EXPECT_EQ(sandbox_arguments(plan, {"agent"}, &system), args);
}

TEST(SandboxProbeTest, NamesWhyAMissingProgramCannotFence) {
  auto probed = probe_sandbox("/nonexistent/bwrap");
  ASSERT_FALSE(probed);
  // The reason names the program and why it did not start.
  const std::string why = probed.error().display();
  EXPECT_NE(why.find("/nonexistent/bwrap"), std::string::npos) << why;
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
}

// Where the probe's own process namespace cannot hold bubblewrap (a setuid
// one, a system that keeps namespaces to some programs), the probe asks it
// as the rounds run it, and that answer counts: a stand-in that fails only
// as the first process of a namespace passes, and one that always fails
// says its own words.
TEST(SandboxProbeTest, ABubblewrapThatCannotRunInTheProbesNamespaceIsAskedAsTheRoundsRunIt) {
  qm::testing::TempDir dir;
  struct Case {
    const char* what;
    const char* script;
    bool ok;
  };
  const Case cases[] = {
      {"fails only as a namespace's first process", "[ $$ = 1 ] && { echo 'in a namespace' >&2; exit 1; }; exit 0",
       true},
      {"fails everywhere", "echo 'no sandbox here' >&2; exit 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path bwrap = dir.path() / "bwrap";
    std::filesystem::remove(bwrap);
    std::ofstream(bwrap) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(bwrap, std::filesystem::perms::owner_all);
    const auto probed = probe_sandbox(bwrap);
    EXPECT_EQ(probed.has_value(), c.ok) << (probed ? std::string() : probed.error().display());
    if (!c.ok && !probed) {
      EXPECT_NE(probed.error().display().find("no sandbox here"), std::string::npos) << probed.error().display();
    }
  }
}

// The processes that carry `entry` in their environment, by id.
std::vector<std::int64_t> processes_with(const std::string& entry) {
  std::vector<std::int64_t> found;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = item.path().filename().string();
    std::int64_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    if (qm::testing::environment_has(pid, entry)) found.push_back(pid);
  }
  return found;
}

// bubblewrap's inner process waits for its outer one while the sandbox is
// set up: the probe's parent (the daemon) killed at any moment of the probe,
// none of the probe's processes may stay, whether bubblewrap ran in the
// probe's own process namespace or, failing there, as the rounds run it.
// The host carries the trial's own folder in its environment, which every
// process it starts inherits.
TEST(SandboxProbeTest, NothingOfTheProbeOutlivesItsParentKilledAtAnyMoment) {
  const auto bwrap = find_on_search_path("bwrap");
  if (!bwrap) GTEST_SKIP() << "bubblewrap is not installed";
  if (auto probed = probe_sandbox(*bwrap); !probed)
    GTEST_SKIP() << "bubblewrap cannot run here: " << probed.error().display();
  qm::testing::TempDir dir;
  // A bubblewrap that fails only as the first process of a namespace (as a
  // setuid one does in the probe's), so that the probe's second try runs it.
  const std::filesystem::path outside_only = dir.path() / "bwrap-outside-only";
  std::ofstream(outside_only) << "#!/bin/sh\n[ $$ = 1 ] && exit 1\nexec '" << bwrap->string() << "' \"$@\"\n";
  std::filesystem::permissions(outside_only, std::filesystem::perms::owner_all);
  // The same, whose inner process waits for its outer one's word as
  // bubblewrap's does while the sandbox is set up (a wait real bubblewrap
  // shows too briefly for a kill to meet it each time).
  const std::filesystem::path waits_for_outer = dir.path() / "bwrap-inner-waits";
  std::ofstream(waits_for_outer) << "#!/bin/sh\n[ $$ = 1 ] && exit 1\nf=\"$0.$$\"\nmkfifo \"$f\" || exit 1\n"
                                 << "sh -c 'read w < \"$1\"' sh \"$f\" &\necho go > \"$f\"\nwait\nrm -f \"$f\"\n";
  std::filesystem::permissions(waits_for_outer, std::filesystem::perms::owner_all);
  const std::string entry = "QM_PROBE_TRIAL=" + dir.path().string();
  const auto ours = [&](const ProcessFacts& p) { return qm::testing::environment_has(p.pid, entry); };
  const auto none_left = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::int64_t> left;
    while (!(left = processes_with(entry)).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const std::int64_t pid : left) qm::testing::signal_if_still(pid, SIGKILL, ours);
    return left.empty();
  };

  for (const std::filesystem::path& tried : {*bwrap, outside_only, waits_for_outer}) {
    SCOPED_TRACE(tried.string());
    SpawnOptions host;
    host.program = build_paths::spawn_host();
    host.args = {"--probe-sandbox", tried.string()};
    host.env = {{"QM_PROBE_TRIAL", dir.path().string()}};
    host.out = Stdio::pipe;
    // Unkilled, the probe answers through its host as it does in place.
    auto whole = Child::spawn(host);
    ASSERT_TRUE(whole) << whole.error().display();
    const auto began = std::chrono::steady_clock::now();
    std::string line;
    char c = 0;
    while (::read(whole->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(line, "ok");
    whole->kill_and_wait();
    ASSERT_TRUE(none_left()) << "the probe's processes outlived their host";
    // The kill comes at moments from the host's start to past the probe's
    // end, in as many steps.
    constexpr int kMoments = 200;
    const auto step = std::max<std::chrono::nanoseconds>(std::chrono::microseconds(20), took * 3 / 2 / kMoments);
    for (int moment = 0; moment < kMoments; ++moment) {
      SCOPED_TRACE("killed after " + std::to_string((step * moment).count() / 1000) + " microseconds");
      auto killed = Child::spawn(host);
      ASSERT_TRUE(killed) << killed.error().display();
      std::this_thread::sleep_for(step * moment);  // the moment of the kill, not a wait
      EXPECT_EQ(killed->kill_and_wait().signal, SIGKILL);
      ASSERT_TRUE(none_left()) << "a process of the probe outlived its host";
    }
  }
}

}  // namespace
}  // namespace qm::platform
