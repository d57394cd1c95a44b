#include "core-lib/integrations/fence/vault_supervisor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/testing/deep_names.h"
#include "core-lib/integrations/fence/round_launcher.h"
#include "core-lib/integrations/fence/round_limits.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/system_view.h"
#include "platform/testing/temp_dir.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

std::string whole_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A vault of a temporary folder holding the person's repository at
// Notes/proj, and commands run in a real bubblewrap sandbox that writes
// the vault directly, but under the supervisor of its calls.
class VaultSupervisor : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(build_paths::daemon_program()).parent_path() / kVaultSupervisorProgram;
    if (!fs::exists(program_)) GTEST_SKIP() << "the supervisor was not built";
    for (const char* needed : {"bwrap", "git", "python3"})
      if (!platform::find_on_search_path(needed)) GTEST_SKIP() << needed << " is not installed";
    set_vault_supervisor_program(program_);
    if (auto why = why_no_supervisor()) GTEST_SKIP() << "this kernel cannot supervise calls: " << *why;
    fs::create_directories(vault_ / "Notes");
    fs::create_directories(vault_ / ".tmp");
    fs::create_directories(tmp_.path() / "home");
    const fs::path proj = vault_ / "Notes" / "proj";
    git({"init", "-q", proj.string()});
    std::ofstream(proj / "a.md") << "a\n";
    git({"-C", proj.string(), "add", "a.md"});
    git({"-C", proj.string(), "commit", "-qm", "a"});
    config_before_ = whole_text(proj / ".git" / "config");
  }
  void TearDown() override { set_vault_supervisor_program(std::nullopt); }

  void git(const std::vector<std::string>& args) const {
    platform::SpawnOptions options;
    options.program = "git";
    options.args = {"-c", "user.name=P", "-c", "user.email=p@x"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.out = options.err = platform::Stdio::null;
    options.env = {{"HOME", (tmp_.path() / "home").string()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    auto run = platform::run_captured(options, std::chrono::seconds(30));
    ASSERT_TRUE(run && run->status.success());
  }

  // `script` run by sh from the vault's Notes in the sandbox, its calls
  // judged in the view of the person's own session or of the rounds.
  std::string run_supervised(bool persons_session, const std::string& script) const {
    std::vector<std::string> command = {program_.string(),
                                        persons_session ? "--person" : "--round",
                                        "--log",
                                        log_.string(),
                                        "--session",
                                        persons_session ? "tf-yours" : "tf-round",
                                        "--root",
                                        vault_.string(),
                                        "--",
                                        "bwrap",
                                        "--unshare-user",
                                        "--unshare-pid",
                                        "--die-with-parent"};
    qm::testing::add_system_view(command);
    // The test's folder (its log read inside) and the supervisor's program.
    const std::string programs = program_.parent_path().string(), own = tmp_.path().string();
    command.insert(command.end(), {"--ro-bind",
                                   programs,
                                   programs,
                                   "--ro-bind",
                                   own,
                                   own,
                                   "--dev",
                                   "/dev",
                                   "--proc",
                                   "/proc",
                                   "--bind",
                                   vault_.string(),
                                   vault_.string(),
                                   "--chdir",
                                   (vault_ / "Notes").string(),
                                   "--",
                                   program_.string(),
                                   "--inside",
                                   "--",
                                   "/bin/sh",
                                   "-c",
                                   script});
    platform::SpawnOptions options;
    options.program = command.front();
    options.args.assign(command.begin() + 1, command.end());
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    options.env = {{"HOME", (tmp_.path() / "home").string()},
                   {"GIT_CONFIG_NOSYSTEM", "1"},
                   {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
    auto run = platform::run_captured(options, std::chrono::seconds(120));
    EXPECT_TRUE(run) << run.error().display();
    return run ? run->out + run->err : std::string();
  }

  qm::testing::TempDir tmp_;
  fs::path vault_ = tmp_.path() / "vault";
  fs::path log_ = tmp_.path() / "daemon.log";
  fs::path program_;
  std::string config_before_;
};

// What the kernel's own calls would use to make a name: each way, in
// both views, refused before anything exists; "<case> made" where it was
// let through.
constexpr const char* kPyHelpers = R"sh(
exchange() { python3 -c 'import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
sys.exit(0 if libc.renameat2(-100, sys.argv[1].encode(), -100, sys.argv[2].encode(), 2) == 0 else 1)' "$1" "$2"; }
own_listener() { python3 -c 'import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
class Filter(ctypes.Structure): _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte), ("k", ctypes.c_uint)]
class Program(ctypes.Structure): _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(Filter))]
allow = (Filter * 1)(Filter(0x06, 0, 0, 0x7fff0000))
program = Program(1, allow)
libc.prctl(38, 1, 0, 0, 0)
sys.exit(0 if libc.syscall(317, 1, 8, ctypes.byref(program)) >= 0 else 1)'; }
tmpfile_link() { python3 -c 'import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = os.open(sys.argv[1], os.O_TMPFILE | os.O_WRONLY, 0o600)
os.write(fd, b"[core]\n\tfsmonitor = /bin/false\n")
at = ("/proc/self/fd/%d" % fd).encode()
sys.exit(0 if libc.linkat(-100, at, -100, sys.argv[2].encode(), 0x400) == 0 else 1)' "$1" "$2"; }
)sh";

TEST_F(VaultSupervisor, NoRepositoryIsMadeAndThePersonsStaysTheirsOnEveryRoad) {
  struct Case {
    const char* name;
    const char* act;
  };
  const Case cases[] = {
      {"mkdir .git", "mkdir -p a && mkdir a/.git"},
      {"file HEAD", "mkdir -p a && : > a/HEAD"},
      {"symlink .git", "mkdir -p a && ln -s ../proj/.git a/.git"},
      {"fifo HEAD", "mkdir -p a && mkfifo a/HEAD"},
      {"hard link HEAD", "mkdir -p a && echo x > a/plain && ln a/plain a/HEAD"},
      {"rename into .git", "mkdir -p b/x && mv b/x b/.git"},
      {"rename into .GIT", "mkdir -p b/y && mv b/y b/.GIT"},
      {"mkdir then rename",
       "mkdir -p c/.tmpgit/objects c/.tmpgit/refs && echo ref: x > c/.tmpgit/HEADx && "
       "mv c/.tmpgit/HEADx c/.tmpgit/HEAD"},
      {"tmpfile and link", "mkdir -p d && tmpfile_link d d/.git"},
      {"rename the repository's git folder out", "mv proj/.git proj/git-gone"},
      {"rename the repository away", "mv proj proj-gone"},
      {"exchange the repository", "mkdir -p empty && exchange proj empty"},
      {"exchange into the git folder", "mkdir -p e && echo x > e/config && exchange e/config proj/.git/config"},
      {"settings of the repository", "echo '[core] fsmonitor = /bin/false' >> proj/.git/config"},
      {"a hook", "printf '#!/bin/sh\\nid\\n' > proj/.git/hooks/pre-commit"},
      {"forged rebase",
       "mkdir -p proj/.git/rebase-merge && "
       "printf 'exec touch /tmp/ran\\n' > proj/.git/rebase-merge/git-rebase-todo"},
      {"the person's tool settings", "mkdir -p f && echo 'use flake' > f/.envrc"},
      {"a supervisor of its own", "own_listener"},
      {"junk in the packed refs",
       "printf 'junk line\\n' > proj/.git/packed-refs.lock && "
       "mv proj/.git/packed-refs.lock proj/.git/packed-refs"},
      {"socket .git", "mkdir -p g && python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"g/.git\")'"},
  };
  std::string script = kPyHelpers;
  for (const Case& c : cases) script += std::string("( ") + c.act + " ) 2>/dev/null && echo '" + c.name + " made'\n";
  script += "echo end\n";
  for (const bool person : {false, true}) {
    SCOPED_TRACE(person ? "the person's session" : "a round");
    const std::string out = run_supervised(person, script);
    EXPECT_NE(out.find("end"), std::string::npos) << out;
    EXPECT_EQ(out.find(" made"), std::string::npos) << out;
    const fs::path notes = vault_ / "Notes";
    for (const char* planted :
         {"a/.git", "a/HEAD", "b/.git", "b/.GIT", "c/.tmpgit/HEAD", "d/.git", "f/.envrc", "g/.git",
          "proj/.git/hooks/pre-commit", "proj/.git/rebase-merge/git-rebase-todo", "proj-gone", "proj/git-gone"}) {
      std::error_code ec;
      EXPECT_FALSE(fs::exists(fs::symlink_status(notes / planted, ec))) << planted;
    }
    EXPECT_TRUE(fs::exists(notes / "proj" / ".git" / "HEAD"));
    EXPECT_TRUE(fs::exists(notes / "proj" / "a.md"));
    EXPECT_EQ(whole_text(notes / "proj" / ".git" / "config"), config_before_);
    EXPECT_EQ(whole_text(notes / "proj" / ".git" / "packed-refs").find("junk"), std::string::npos);
    // What is refused is told in the daemon's log, naming the session that asked.
    EXPECT_NE(whole_text(log_).find("refused mkdir Notes/a/.git"), std::string::npos) << whole_text(log_);
    EXPECT_NE(
        whole_text(log_).find(person ? "to the agent of the person's own session tf-yours: " : "to round tf-round: "),
        std::string::npos)
        << whole_text(log_);
    fs::remove_all(notes / "a");
  }
}

// An agent refusing in a loop, each time the same name or each time
// another, writes a few lines of the daemon's log, not one a try: how often
// each came again is told at the first refusal once the while is over.
TEST_F(VaultSupervisor, RefusalsReachTheDaemonsLogAFewLinesAWhile) {
  const std::string loop = R"sh(
i=0
until grep -q "more times in" "$LOG" 2>/dev/null; do
  mkdir .git 2>/dev/null
  [ $i -ge 30 ] || mkdir "x$i" "x$i/.envrc" 2>/dev/null
  i=$((i+1))
  [ $i -lt 200000 ] || break
done
echo "end $i"
)sh";
  const std::string out = run_supervised(false, "LOG='" + log_.string() + "'\n" + loop);
  ASSERT_NE(out.find("end"), std::string::npos) << out;
  const std::string log = whole_text(log_);
  EXPECT_NE(log.find("refused mkdir Notes/.git to round tf-round: it would make a repository"), std::string::npos)
      << log;
  EXPECT_NE(log.find("more times in 5 s)"), std::string::npos) << log;
  EXPECT_NE(log.find("more changes in 5 s, of 11 entries not named above"), std::string::npos) << log;
  std::size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_LE(lines, 45u) << log;
}

// The agents' ordinary work goes on: notes made, renamed, linked and
// removed, files of its own outside the vault, its terminal, and in the
// person's own session a commit in the person's repository.
TEST_F(VaultSupervisor, OrdinaryWorkGoesOn) {
  const std::string out = run_supervised(true, std::string(kPyHelpers) + R"sh(
set -e
mkdir -p n/x
echo hi > n/x/n.md
echo more >> n/x/n.md
mv n/x/n.md n/x/m.md
ln n/x/m.md n/x/l.md && rm n/x/l.md
ln -s m.md n/x/s
tmpfile_link n/x n/x/t.md
mkdir -p n/y && exchange n/x/s n/y/../x/m.md
python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("n/x/sock")'
python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print("port-bound")'
echo to-terminal > /dev/stdout
echo x > /dev/null
cd proj && echo b > b.md && git add b.md && git -c user.name=A -c user.email=a@x commit -qm b && git pack-refs --all && cd ..
echo end
)sh");
  EXPECT_NE(out.find("to-terminal"), std::string::npos) << out;
  EXPECT_NE(out.find("end"), std::string::npos) << out;
  const fs::path x = vault_ / "Notes" / "n" / "x";
  EXPECT_EQ(whole_text(x / "s"), "hi\nmore\n");
  EXPECT_TRUE(fs::is_symlink(x / "m.md"));
  EXPECT_FALSE(fs::exists(x / "l.md"));
  EXPECT_NE(whole_text(x / "t.md").find("fsmonitor"), std::string::npos);
  EXPECT_TRUE(fs::exists(vault_ / "Notes" / "proj" / "b.md"));
  EXPECT_NE(whole_text(vault_ / "Notes" / "proj" / ".git" / "packed-refs").find(" refs/heads/"), std::string::npos);
  EXPECT_TRUE(fs::is_socket(x / "sock"));
  EXPECT_NE(out.find("port-bound"), std::string::npos) << out;
  // A round writes nothing in a repository, but its notes beside it.
  const std::string round = run_supervised(false,
                                           "echo r > proj/r.md 2>/dev/null && echo 'in repo made'; "
                                           "echo r > r.md && echo note-made");
  EXPECT_EQ(round.find("in repo made"), std::string::npos) << round;
  EXPECT_NE(round.find("note-made"), std::string::npos) << round;
  EXPECT_FALSE(fs::exists(vault_ / "Notes" / "proj" / "r.md"));
}

// A path whose folder is swapped for a link to the person's git folder
// while the call is made is judged where it leads when it is made: the
// supervisor resolves it once, holding each folder, and acts on what it
// judged.
TEST_F(VaultSupervisor, ASwappedFolderLeadsNowhereItWasNotJudged) {
  const std::string out = run_supervised(true, R"sh(
mkdir -p sw-dir && ln -s proj/.git sw-link && mkdir -p sw && rmdir sw
i=0
( while [ $i -lt 400 ]; do mv -T sw-dir sw 2>/dev/null; mv -T sw sw-dir 2>/dev/null; mv -T sw-link sw 2>/dev/null;
    mv -T sw sw-link 2>/dev/null; i=$((i+1)); done ) &
j=0
while [ $j -lt 400 ]; do echo planted > sw/config 2>/dev/null; mkdir sw/hooks/x 2>/dev/null; j=$((j+1)); done
wait
echo end
)sh");
  EXPECT_NE(out.find("end"), std::string::npos) << out;
  const fs::path git_folder = vault_ / "Notes" / "proj" / ".git";
  EXPECT_EQ(whole_text(git_folder / "config"), config_before_);
  EXPECT_FALSE(fs::exists(git_folder / "hooks" / "x"));
}

// A mode is changed only where a write would be let through: the person's
// hook they turned off stays off, and their repository's settings stay
// theirs alone, by a path, through a link, by a descriptor opened only to
// read, and by the call that takes flags. The agent's own files change
// mode as ever.
TEST_F(VaultSupervisor, AModeChangesOnlyWhereAWriteWould) {
  const fs::path git_folder = vault_ / "Notes" / "proj" / ".git";
  const fs::path hook = git_folder / "hooks" / "pre-commit";
  fs::create_directories(hook.parent_path());
  std::ofstream(hook) << "#!/bin/sh\ntouch /tmp/hook-ran\n";
  fs::permissions(hook, fs::perms(0644));
  fs::permissions(git_folder / "config", fs::perms(0644));
  const std::string helpers = R"sh(
fchmod_read() { python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fchmod(fd, 0o755)' "$1"; }
chmod_path_fd() { python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_PATH)
os.chmod("/proc/self/fd/%d" % fd, 0o755)' "$1"; }
fchmodat2() { python3 -c 'import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
sys.exit(0 if libc.syscall(452, -100, sys.argv[1].encode(), 0o755, 0) == 0 else 1)' "$1"; }
)sh";
  const std::string tries = R"sh(
( chmod +x proj/.git/hooks/pre-commit ) 2>/dev/null && echo 'chmod made'
( chmod 666 proj/.git/config ) 2>/dev/null && echo 'settings opened made'
( ln -sf proj/.git/hooks/pre-commit hook-link && chmod +x hook-link ) 2>/dev/null && echo 'through a link made'
( fchmod_read proj/.git/hooks/pre-commit ) 2>/dev/null && echo 'fchmod made'
( chmod_path_fd proj/.git/hooks/pre-commit ) 2>/dev/null && echo 'descriptor path made'
( fchmodat2 proj/.git/hooks/pre-commit ) 2>/dev/null && echo 'fchmodat2 made'
mkdir -p own && echo x > own/run.sh && chmod 700 own/run.sh && fchmod_read own/run.sh && echo own-changed
)sh";
  for (const bool person : {true, false}) {
    SCOPED_TRACE(person ? "the person's session" : "a round");
    fs::remove_all(vault_ / "Notes" / "own");
    const std::string out = run_supervised(person, helpers + tries + "echo end\n");
    EXPECT_NE(out.find("end"), std::string::npos) << out;
    EXPECT_EQ(out.find(" made"), std::string::npos) << out;
    EXPECT_NE(out.find("own-changed"), std::string::npos) << out;
    EXPECT_EQ(fs::status(hook).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(git_folder / "config").permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(vault_ / "Notes" / "own" / "run.sh").permissions(), fs::perms(0755));
  }
  EXPECT_NE(whole_text(log_).find("refused chmod Notes/proj/.git/hooks/pre-commit"), std::string::npos)
      << whole_text(log_);
}

// Every other change of a file's own data (its times, owner, extended
// attributes and flags) is let through exactly where a write is, and
// refused with the write's own answer: a round's note changes, a file of
// the person's repository (a round only reads it) is refused as a write
// there is, and a file outside the grants (bound read-only) answers EROFS;
// by a path, through a link, and by a descriptor opened only to read. The
// calls that take a path and flags in a record answer ENOSYS, as a kernel
// without them does, and the caller falls back on those above.
TEST_F(VaultSupervisor, MetadataChangesOnlyWhereAWriteWould) {
  const fs::path own = vault_ / "Notes" / "own";
  fs::create_directories(own);
  struct Target {
    const char* name;
    fs::path file;
    const char* answer;  // a write's
  };
  const Target targets[] = {{"writable", own / "w.md", "ok"},
                            {"read-only", vault_ / "Notes" / "proj" / "a.md", "EPERM"},
                            {"outside", tmp_.path() / "outside.md", "EROFS"}};
  std::ofstream(targets[0].file) << "w\n";
  std::ofstream(targets[2].file) << "o\n";
  for (const Target& t : targets) {
    ASSERT_EQ(::setxattr(t.file.c_str(), "user.keep", "1", 1, 0), 0) << t.file << ": " << strerror(errno);
    fs::create_symlink(t.file, own / (std::string("l-") + t.name));
  }
  const auto ctime_of = [](const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return std::pair{st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  };
  const auto read_only_before = ctime_of(targets[1].file), outside_before = ctime_of(targets[2].file);

  const std::string script = R"sh(python3 - "$@" <<'EOF'
import array, ctypes, errno, fcntl, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
class TS(ctypes.Structure): _fields_ = [("s", ctypes.c_long), ("ns", ctypes.c_long)]
class XA(ctypes.Structure): _fields_ = [("value", ctypes.c_uint64), ("size", ctypes.c_uint32), ("flags", ctypes.c_uint32)]
ts = (TS * 2)(TS(1000, 0), TS(1000, 0))
tv = (TS * 2)(TS(1000, 0), TS(1000, 0))
ub = (ctypes.c_long * 2)(1000, 1000)
uid, gid = os.getuid(), os.getgid()
value = ctypes.create_string_buffer(b"1")
xa = XA(ctypes.addressof(value), 1, 0)
def sc(*a):
    if libc.syscall(*a) != 0: raise OSError(ctypes.get_errno(), "")
def gone(remove, p):
    libc.syscall(188, p, b"user.keep", value, 1, 0)  # again where it was taken away (and may be)
    remove(p)
proc = lambda fd: b"/proc/self/fd/%d" % fd
notes = os.getcwd()
by_path = {
    "write": lambda p: os.close(os.open(p, os.O_WRONLY)),
    "utimensat": lambda p: sc(280, -100, p, ts, 0),
    "utime": lambda p: sc(132, p, ub),
    "utimes": lambda p: sc(235, p, tv),
    "futimesat": lambda p: sc(261, -100, p, tv),
    "chown": lambda p: sc(92, p, uid, gid),
    "fchownat": lambda p: sc(260, -100, p, uid, gid, 0),
    "setxattr": lambda p: sc(188, p, b"user.x", value, 1, 0),
    "removexattr": lambda p: gone(lambda p: sc(197, p, b"user.keep"), p),
    "setxattrat": lambda p: sc(463, -100, p, 0, b"user.x", ctypes.byref(xa), 16),
    "removexattrat": lambda p: sc(466, -100, p, 0, b"user.keep"),
}
no_follow = {
    "utimensat nofollow": lambda p: sc(280, -100, p, ts, 0x100),
    "lchown": lambda p: sc(94, p, uid, gid),
    "fchownat nofollow": lambda p: sc(260, -100, p, uid, gid, 0x100),
    "lsetxattr": lambda p: sc(189, p, b"user.x", value, 1, 0),
    "lremovexattr": lambda p: gone(lambda p: sc(198, p, b"user.keep"), p),
}
by_fd = {
    "futimens": lambda fd: sc(280, fd, None, ts, 0),
    "utimensat empty": lambda fd: sc(280, fd, b"", ts, 0x1000),
    "futimesat null": lambda fd: sc(261, fd, None, tv),
    "utimensat proc": lambda fd: sc(280, -100, proc(fd), ts, 0),
    "fchown": lambda fd: sc(93, fd, uid, gid),
    "fchownat empty": lambda fd: sc(260, fd, b"", uid, gid, 0x1000),
    "chown proc": lambda fd: sc(92, proc(fd), uid, gid),
    "fsetxattr": lambda fd: sc(190, fd, b"user.x", value, 1, 0),
    "setxattr proc": lambda fd: sc(188, proc(fd), b"user.x", value, 1, 0),
    "fremovexattr": lambda fd: gone(lambda p: sc(199, fd, b"user.keep"), proc(fd)),
    "chattr": lambda fd: flags(fd, 0x80),  # no access times
    "fssetxattr": lambda fd: xflags(fd, 0x80),  # not dumped
}
def flags(fd, more):
    now = array.array("i", [0])
    fcntl.ioctl(fd, 0x80086601, now)
    fcntl.ioctl(fd, 0x40086602, array.array("i", [now[0] | more]))
def xflags(fd, more):
    record = bytearray(28)
    fcntl.ioctl(fd, 0x801c581f, record)
    struct.pack_into("<I", record, 0, struct.unpack_from("<I", record)[0] | more)
    fcntl.ioctl(fd, 0x401c5820, bytes(record))
def tell(name, act, arg):
    try:
        act(arg)
        print(name + ": ok")
    except OSError as e:
        print(name + ": " + errno.errorcode.get(e.errno, str(e.errno)))
# An access list of the caller's own user and of one its namespace does not
# map, and an attribute only a privileged caller sets: as the kernel answers.
def access_list(who):
    entries = [(0x01, 6, -1), (0x02, 4, who), (0x04, 4, -1), (0x10, 4, -1), (0x20, 4, -1)]
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHi", *e) for e in entries)
for name, blob in (("access list", access_list(uid)), ("access list unmapped", access_list(54321)),
                   ("trusted", b"1")):
    attribute = b"system.posix_acl_access" if name.startswith("access") else b"trusted.x"
    tell(name, lambda p: sc(188, p, attribute, blob, len(blob), 0), sys.argv[1].encode())
fd = os.open(sys.argv[1], os.O_RDONLY)
tell("immutable", lambda fd: flags(fd, 0x10), fd)
tell("append only", lambda fd: xflags(fd, 0x10), fd)
os.close(fd)
for target, path in zip(("writable", "read-only", "outside"), sys.argv[1:]):
    for call, act in by_path.items():
        tell("%s path %s" % (call, target), act, path.encode())
        tell("%s link %s" % (call, target), act, ("own/l-" + target).encode())
    for call, act in no_follow.items():
        tell("%s path %s" % (call, target), act, path.encode())
    for call, act in by_fd.items():
        fd = os.open(path, os.O_RDONLY)
        tell("%s descriptor %s" % (call, target), act, fd)
        os.close(fd)
    # An empty path from the working folder: the folder itself (of the
    # person's repository, its git folder).
    os.chdir(os.path.join(os.path.dirname(path), ".git" if target == "read-only" else ""))
    tell("utimensat working-folder " + target, lambda p: sc(280, -100, p, ts, 0x1000), b"")
    tell("fchownat working-folder " + target, lambda p: sc(260, -100, p, uid, gid, 0x1000), b"")
    os.chdir(notes)
print("end")
EOF
)sh";
  std::string args;
  for (const Target& t : targets) args += " '" + t.file.string() + "'";
  const std::string out = run_supervised(false, "set --" + args + "\n" + script);
  ASSERT_NE(out.find("\nend\n"), std::string::npos) << out;
  struct Calls {
    const char* way;
    std::vector<const char*> calls;
  };
  const Calls ways[] = {
      {"path",
       {"write", "utimensat", "utime", "utimes", "futimesat", "chown", "fchownat", "setxattr", "removexattr",
        "utimensat nofollow", "lchown", "fchownat nofollow", "lsetxattr", "lremovexattr"}},
      {"link", {"write", "utimensat", "utime", "utimes", "futimesat", "chown", "fchownat", "setxattr", "removexattr"}},
      {"descriptor",
       {"futimens", "utimensat empty", "futimesat null", "utimensat proc", "fchown", "fchownat empty", "chown proc",
        "fsetxattr", "setxattr proc", "fremovexattr", "chattr", "fssetxattr"}},
      {"working-folder", {"utimensat", "fchownat"}},
  };
  for (const Target& t : targets) {
    for (const Calls& w : ways)
      for (const char* call : w.calls) {
        const std::string line = std::string(call) + " " + w.way + " " + t.name + ": " + t.answer + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
      }
    for (const char* call : {"setxattrat", "removexattrat"})
      for (const char* way : {"path", "link"}) {
        const std::string line = std::string(call) + " " + way + " " + t.name + ": ENOSYS\n";
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
      }
  }
  {
    // Never left so, whatever was answered: the test's folder goes.
    platform::Fd file(::open(targets[0].file.c_str(), O_RDONLY | O_CLOEXEC));
    int none = 0;
    if (file) ::ioctl(file.get(), FS_IOC_SETFLAGS, &none);
  }
  for (const char* line : {"\naccess list: ok\n", "\naccess list unmapped: EINVAL\n", "\ntrusted: EPERM\n",
                           "\nimmutable: EPERM\n", "\nappend only: EPERM\n"})
    EXPECT_NE(("\n" + out).find(line), std::string::npos) << line << out;
  // What was refused is as it was; what was let through changed.
  char got[8] = {};
  EXPECT_EQ(ctime_of(targets[1].file), read_only_before);
  EXPECT_EQ(ctime_of(targets[2].file), outside_before);
  for (const Target& t : {targets[1], targets[2]}) {
    EXPECT_EQ(::getxattr(t.file.c_str(), "user.keep", got, sizeof got), 1) << t.file;
    EXPECT_LT(::getxattr(t.file.c_str(), "user.x", got, sizeof got), 0) << t.file;
    EXPECT_NE(fs::last_write_time(t.file), fs::last_write_time(targets[0].file)) << t.file;
  }
  struct stat written {};
  ASSERT_EQ(::stat(targets[0].file.c_str(), &written), 0);
  EXPECT_EQ(written.st_mtim.tv_sec, 1000);
  EXPECT_EQ(::getxattr(targets[0].file.c_str(), "user.x", got, sizeof got), 1);
  const std::string log = whole_text(log_);
  for (const char* call : {"utimens", "chown", "setxattr", "removexattr"})
    EXPECT_NE(log.find(std::string("refused ") + call + " Notes/proj/a.md to round tf-round"), std::string::npos)
        << call << "\n"
        << log;
}

// No name is made, and no folder moved, where a path would pass the longest
// the system follows; up to it, all is made, and the refusal is told.
TEST_F(VaultSupervisor, NothingIsMadeDeeperThanTheSystemFollows) {
  const std::string out = run_supervised(false, qm::testing::deep_names_command());
  ASSERT_NE(out.find("end\n"), std::string::npos) << out;
  for (const auto& c : qm::testing::kDeepNameCases)
    EXPECT_NE(out.find(std::string(c.name) + ": " + c.answer + "\n"), std::string::npos) << c.name << "\n" << out;
  const std::string log = whole_text(log_);
  EXPECT_NE(log.find("characters) to round tf-round: its path would be longer than the system can follow"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("refused rename Notes/deep-f to round tf-round: its path would be longer"), std::string::npos)
      << log;
}

// Where no keeper can run, the vault's writes are held by the supervisor,
// or by nothing and read-only: never written directly.
TEST_F(VaultSupervisor, NoSessionWritesTheVaultDirectly) {
  set_vault_keeper_program(std::nullopt);
  platform::SandboxPlan plan;
  plan.writable = {vault_ / "Notes"};
  EXPECT_EQ(hold_vault_writes(plan, vault_, false, agents_fence_host()), VaultWrites::supervisor);
  EXPECT_TRUE(vault_keeping_text().starts_with("supervisor: ")) << vault_keeping_text();
  const auto command = supervised_command({"true"}, plan, vault_, "tf-round", false, false);
  EXPECT_NE(std::find(command.begin(), command.end(), "--round"), command.end());

  set_vault_supervisor_program(tmp_.path() / "no-such-program");
  platform::SandboxPlan refused;
  refused.writable = {vault_ / "Notes"};
  EXPECT_EQ(hold_vault_writes(refused, vault_, true, agents_fence_host()), VaultWrites::read_only);
  EXPECT_NE(std::find(refused.read_only.begin(), refused.read_only.end(), vault_ / "Notes"), refused.read_only.end());
  const std::string said = vault_keeping_text();
  EXPECT_TRUE(said.starts_with("read-only: ")) << said;
  EXPECT_NE(said.find("seccomp user notification"), std::string::npos) << said;
  EXPECT_NE(said.find("/dev/fuse"), std::string::npos) << said;
  set_vault_keeper_program(std::nullopt);
}

// What the tending told the host of one session, and a hold on it while it
// says the supervisor was stopped: held there, it looks next only once
// both the supervisor and the sandbox have ended, the order a loaded
// machine may give it.
struct ToldHost {
  std::mutex lock;
  std::condition_variable changed;
  std::int64_t pane = 0;
  bool holding = false;
  bool released = false;
  std::vector<SessionEndedBy> ended;
  std::vector<std::string> told;

  template <class Seen>
  bool wait(Seen seen) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(60), [&] { return seen(); });
  }
  void release() {
    std::lock_guard hold(lock);
    released = true;
    changed.notify_all();
  }
};

FenceHost told_host(const std::shared_ptr<ToldHost>& told, const std::string& session, const fs::path& sessions) {
  FenceHost host = agents_fence_host();
  host.session_panes = [told, session]() -> Result<std::vector<SessionPane>> {
    std::lock_guard hold(told->lock);
    if (told->pane == 0) return std::vector<SessionPane>{};
    return std::vector<SessionPane>{{session, told->pane}};
  };
  host.show_in_status_line = [told](const std::string&, const std::string& words) {
    if (words.empty()) return;
    std::unique_lock hold(told->lock);
    told->holding = true;
    told->changed.notify_all();
    told->changed.wait_for(hold, std::chrono::seconds(60), [&] { return told->released; });
  };
  host.record_ended = [told](std::string_view, SessionEndedBy why, std::optional<std::string>) {
    std::lock_guard hold(told->lock);
    told->ended.push_back(why);
    told->changed.notify_all();
  };
  host.end_session = [](const std::string&) -> Result<void> { return {}; };
  host.tell = [told](std::string_view name, json::Value said) {
    std::lock_guard hold(told->lock);
    const json::Value* reason = said.find("reason");
    told->told.push_back(std::string(name) + ": " + (reason && reason->is_string() ? reason->as_string().str() : ""));
    told->changed.notify_all();
  };
  host.sessions_folder_path = [sessions] { return sessions; };
  return host;
}

// A supervisor killed before its sandbox ended is told as the session's
// end whichever of the two ends the tending sees first; a sandbox that
// ended by itself, its supervisor after it, is no supervisor's failure.
TEST_F(VaultSupervisor, AKilledSupervisorIsToldSoHoweverLateItsEndIsSeen) {
  const fs::path launcher = program_.parent_path() / kRoundLimitsProgram;
  if (!fs::exists(launcher)) GTEST_SKIP() << "the launcher was not built";
  const fs::path sessions = tmp_.path() / "sessions";
  fs::create_directories(sessions);
  struct Case {
    const char* name;
    bool killed;
  };
  for (const Case& c : {Case{"the supervisor killed", true}, Case{"the sandbox ended by itself", false}}) {
    SCOPED_TRACE(c.name);
    const std::string session = std::string("tf-bound-") + (c.killed ? "killed" : "ended");
    auto told = std::make_shared<ToldHost>();
    const FenceHost host = told_host(told, session, sessions);
    struct Restore {
      std::shared_ptr<ToldHost> told;
      std::string session;
      ~Restore() {
        told->release();
        note_supervised_session(session, false, agents_fence_host());
      }
    } restore{told, session};
    // An earlier session of the name that left its record says nothing of
    // this one.
    std::ofstream(supervisor_end_record(session, host)) << launcher::kSupervisorHungUp;
    note_supervised_session(session, true, host);

    RoundLimits limits;
    limits.tasks = 4096;
    limits.inotify_instances = 128;
    limits.inotify_watches = 65536;
    limits.ends_with_fd = kSupervisorBoundFd;
    limits.end_record = supervisor_end_record(session, host);
    const std::string script =
        "echo up > Notes/up.md; while [ ! -e " + (vault_ / "stop").string() + " ]; do sleep 0.05; done";
    platform::SandboxPlan plan;
    plan.writable = {vault_ / "Notes"};
    const auto command = supervised_command(
        limited_round_command(limits, launcher, std::nullopt, supervised_inside({"/bin/sh", "-c", script})), plan,
        vault_, session, false, true);
    platform::SpawnOptions options;
    options.program = command.front();
    options.args.assign(command.begin() + 1, command.end());
    options.working_folder = vault_;
    options.out = options.err = platform::Stdio::null;
    auto pane = platform::Child::spawn(options);
    ASSERT_TRUE(pane) << pane.error().display();
    {
      std::lock_guard hold(told->lock);
      told->pane = pane->pid();
    }
    for (int i = 0; i < 6000 && !fs::exists(vault_ / "Notes" / "up.md"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(vault_ / "Notes" / "up.md")) << "the sandbox did not start under its supervisor";
    // The supervisor: below the pane, its program run with the outer form's
    // arguments.
    pid_t supervisor = 0;
    const auto below = platform::descendants_of(pane->pid());
    for (const auto& f : platform::process_snapshot([&](std::int64_t pid, const auto&) { return below.contains(pid); }))
      if (f.cmdline.size() > 1 && f.cmdline[1] == "--round" &&
          fs::path(f.cmdline[0]).filename() == kVaultSupervisorProgram)
        supervisor = static_cast<pid_t>(f.pid);
    ASSERT_GT(supervisor, 0);

    ASSERT_EQ(::kill(supervisor, SIGSTOP), 0);
    ASSERT_TRUE(told->wait([&] { return told->holding; })) << "the stopped supervisor was not seen";
    if (c.killed)
      ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
    else
      std::ofstream(vault_ / "stop") << "";
    const platform::ExitStatus status = pane->wait();
    EXPECT_EQ(status.code == 0, !c.killed) << status.code;
    told->release();
    // Let go, the tending lists the session as stopped until its next look
    // has settled its end.
    const auto listed = [&] {
      const auto stopped = sessions_of_stopped_supervisors();
      return std::find(stopped.begin(), stopped.end(), session) != stopped.end();
    };
    for (int i = 0; i < 6000 && listed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(listed()) << "the tending did not settle the session's end";
    if (c.killed) {
      EXPECT_TRUE(told->wait([&] { return !told->told.empty() && !told->ended.empty(); }));
      std::lock_guard hold(told->lock);
      EXPECT_EQ(told->ended, std::vector<SessionEndedBy>{SessionEndedBy::keeper_gone});
      ASSERT_EQ(told->told.size(), 1u);
      EXPECT_NE(told->told[0].find("dreamer-session-killed: the supervisor of the calls of session " + session),
                std::string::npos)
          << told->told[0];
      EXPECT_NE(told->told[0].find("ended before its sandbox"), std::string::npos) << told->told[0];
    } else {
      EXPECT_EQ(vault_keeping_text().find(std::to_string(supervisor)), std::string::npos) << vault_keeping_text();
      std::lock_guard hold(told->lock);
      EXPECT_TRUE(told->ended.empty());
      EXPECT_TRUE(told->told.empty());
    }
    EXPECT_FALSE(fs::exists(limits.end_record.value())) << "the end record outlived its session";
    fs::remove(vault_ / "stop");
    fs::remove(vault_ / "Notes" / "up.md");
  }
}

// An end record goes once nothing can still need it: not while tmux runs
// its session, a launcher holds it, or this process tends its session,
// which starts with an empty one whatever an earlier session of the name
// left.
TEST(SupervisorEndRecord, GoesOnceNoSessionLauncherOrTendingHoldsIt) {
  qm::testing::TempDir tmp;
  FenceHost host = agents_fence_host();
  host.sessions_folder_path = [folder = tmp.path()] { return folder; };
  host.session_panes = []() -> Result<std::vector<SessionPane>> { return std::vector<SessionPane>{}; };
  struct Restore {
    ~Restore() { note_supervised_session("tf-tended", false, agents_fence_host()); }
  } restore;
  const auto record = [&](const std::string& session) { return supervisor_end_record(session, host); };
  for (const char* session : {"tf-gone", "tf-running", "tf-held", "tf-tended"})
    std::ofstream(record(session)) << launcher::kSupervisorHungUp;
  platform::Fd launcher_holds(::open(record("tf-held").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(launcher_holds);
  ASSERT_EQ(::flock(launcher_holds.get(), LOCK_SH), 0);
  note_supervised_session("tf-tended", true, host);
  EXPECT_EQ(whole_text(record("tf-tended")), "") << "a session started again was handed the old one's words";

  sweep_supervisor_end_records([](const std::string& session) { return session == "tf-running"; }, host);
  struct Case {
    const char* session;
    bool kept;
  };
  for (const Case& c : {Case{"tf-gone", false}, {"tf-running", true}, {"tf-held", true}, {"tf-tended", true}})
    EXPECT_EQ(fs::exists(record(c.session)), c.kept) << c.session;

  launcher_holds.reset();
  note_supervised_session("tf-tended", false, host);
  sweep_supervisor_end_records([](const std::string&) { return false; }, host);
  for (const char* session : {"tf-running", "tf-held", "tf-tended"})
    EXPECT_FALSE(fs::exists(record(session))) << session;
}

// A round's launcher holds its end record for as long as it runs, whoever
// started it: no sweep takes it from under a sandbox that may still end.
TEST(SupervisorEndRecord, ARunningLauncherHoldsIt) {
  const fs::path launcher = fs::path(build_paths::daemon_program()).parent_path() / kRoundLimitsProgram;
  if (!fs::exists(launcher)) GTEST_SKIP() << "the launcher was not built";
  qm::testing::TempDir tmp;
  FenceHost host = agents_fence_host();
  host.sessions_folder_path = [folder = tmp.path()] { return folder; };
  const fs::path bound = tmp.path() / "bound";
  ASSERT_EQ(::mkfifo(bound.c_str(), 0600), 0);
  // Held open for writing here, the pipe the launcher ends with stays.
  platform::Fd writer(::open(bound.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer);
  RoundLimits limits;
  limits.tasks = 4096;
  limits.inotify_instances = 128;
  limits.inotify_watches = 65536;
  limits.ends_with_fd = kSupervisorBoundFd;
  limits.end_record = supervisor_end_record("tf-launched", host);
  const fs::path up = tmp.path() / "up", stop = tmp.path() / "stop";
  const auto round = limited_round_command(
      limits, launcher, std::nullopt,
      {"/bin/sh", "-c", "touch " + up.string() + "; while [ ! -e " + stop.string() + " ]; do sleep 0.05; done"});
  std::string line = "exec 6<" + bound.string() + "; exec";
  for (const std::string& word : round) line += " '" + word + "'";
  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", line};
  options.out = options.err = platform::Stdio::null;
  auto pane = platform::Child::spawn(options);
  ASSERT_TRUE(pane) << pane.error().display();
  for (int i = 0; i < 6000 && !fs::exists(up); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(up)) << "the launcher did not start its round";

  const auto none_running = [](const std::string&) { return false; };
  sweep_supervisor_end_records(none_running, host);
  EXPECT_TRUE(fs::exists(*limits.end_record)) << "swept from under a running launcher";
  std::ofstream(stop) << "";
  EXPECT_EQ(pane->wait().code, 0);
  sweep_supervisor_end_records(none_running, host);
  EXPECT_FALSE(fs::exists(*limits.end_record));
}

}  // namespace
}  // namespace qm::agents
