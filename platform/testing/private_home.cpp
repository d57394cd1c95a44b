// Every test program runs with a home folder of its own: HOME and the XDG
// folders point into a fresh temporary folder for the program's life, so no
// test reads or writes the person's own configuration, keys, logs or vault,
// whatever it forgets to set, and neither do the programs it starts; nor
// does any reach the person's keyring. A test
// that needs a particular home still sets its own variables.
//
// The same goes for the temporary folder (TMPDIR), tmux's folder of server
// sockets (TMUX_TMPDIR), and for the daemon's
// default port: QM_DAEMON_PORT names a loopback port that was free when the
// program started, so a daemon run by hand in a test, and the commands that
// look for one, never meet the person's daemon (or another checkout's test)
// on 21442.
#include "platform/testing/private_home.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/loopback_listener.h"
#include "platform/testing/temp_dir.h"

namespace {

class PrivateHome {
 public:
  PrivateHome() {
    // A test program that a test program starts (a helper it runs, or kills
    // part-way) keeps the home its parent gave it, which the parent removes.
    if (const char* parent = ::getenv(kMarker); parent != nullptr && parent[0] != '\0') return;
    // Without the slashes a TMPDIR may end in ("/tmp/"): the folders made
    // under it are the paths the programs see, written once each way.
    const char* tmp = ::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    // The tests that drop to another user work in folders below these, so
    // every folder above them must let others pass. A TMPDIR below folders
    // closed to others (as mkdtemp and a new home on Debian make them) is
    // left alone, never opened: the program's folders go below /tmp instead,
    // at a path as long as they would have had, so that long paths are
    // still tried.
    if (!base.empty() && !others_pass_through(base)) base = open_base_as_long_as(base);
    std::string pattern = base + "/qm-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    owner_ = ::getpid();
    ::setenv(kMarker, path_.c_str(), 1);
    ::setenv("HOME", path_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path_ + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (path_ + "/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (path_ + "/.local/state").c_str(), 1);
    // The daemon's temporary folders (its rounds' sessions folder, agent
    // homes and doors) live under TMPDIR; the person's own daemon uses the
    // machine's, so a test's rounds keep theirs in the program's own. Other
    // users may pass through it (not list it): the tests that drop to
    // another user do so in a folder below it that they opened.
    std::string temporary = base + "/qm-test-tmp-XXXXXX";
    if (::mkdtemp(temporary.data()) != nullptr && ::chmod(temporary.c_str(), 0711) == 0) {
      temporary_ = temporary;
      ::setenv("TMPDIR", temporary_.c_str(), 1);
    }
    // tmux keeps its servers' sockets in TMUX_TMPDIR (else /tmp), the
    // person's own and the application's among them: a test that forgets to
    // set a folder of its own, or a job of the program still running after
    // the test that set one put it back, meets a server of the program's
    // own. A short path in /tmp whatever TMPDIR says (a socket's address
    // holds 107 bytes); and no TMUX, which names the server of the terminal
    // the program was started in.
    //
    // A tmux client meets the person's servers in /tmp as well when the
    // folder TMUX_TMPDIR names is gone: a job of the program still running
    // when its folder was removed would. So the folder (and the short
    // folders for sockets the tests make in it) is removed only once the
    // program has ended, by a process of its own that waits for that.
    std::string tmux = "/tmp/qm-test-tmux-XXXXXX";
    if (::mkdtemp(tmux.data()) != nullptr) {
      ::setenv("TMUX_TMPDIR", tmux.c_str(), 1);
      ::setenv(kSocketRoot, tmux.c_str(), 1);
      if (!remove_after_the_program(tmux)) tmux_ = tmux;
    }
    ::unsetenv("TMUX");
    // The person's keyring is reached over the session bus: a test that
    // wants one runs its own (dbus-run-session).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (const auto port = qm::platform::free_loopback_port(); port != 0)
      ::setenv("QM_DAEMON_PORT", std::to_string(port).c_str(), 1);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;
  ~PrivateHome() {
    // A forked child that exits through the normal road leaves the folder to
    // the program that made it.
    if (path_.empty() || ::getpid() != owner_) return;
    qm::testing::remove_tree(path_);
    if (!temporary_.empty()) qm::testing::remove_tree(temporary_);
    if (!tmux_.empty()) qm::testing::remove_tree(tmux_);
  }

 private:
  static constexpr const char* kMarker = "QM_TEST_PRIVATE_HOME";

  // Whether every folder from / down to `folder` lets other users search it.
  static bool others_pass_through(const std::string& folder) {
    for (std::string::size_type end = 0; end != std::string::npos;) {
      end = folder.find('/', end + 1);
      const std::string step = folder.substr(0, end);
      struct stat st {};
      if (::stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
  }

  // A folder below /tmp that others may pass through, whose path is as long
  // as `like` (where that is longer), removed once this program has ended;
  // `like` where none can be made.
  static std::string open_base_as_long_as(const std::string& like) {
    std::string made = "/tmp/qm-test-open-XXXXXX";
    if (::mkdtemp(made.data()) == nullptr || ::chmod(made.c_str(), 0711) != 0) return like;
    (void)remove_after_the_program(made);
    std::string base = made;
    while (base.size() + 1 < like.size()) {
      const std::size_t length = std::min<std::size_t>(like.size() - base.size() - 1, 200);
      std::string next = base + "/" + std::string(length, 'o');
      if (::mkdir(next.c_str(), 0711) != 0 || ::chmod(next.c_str(), 0711) != 0) break;
      base = std::move(next);
    }
    return base;
  }
  static constexpr const char* kSocketRoot = qm::testing::kSocketRootVariable;

  // Starts the process that removes `folder` once this program has ended:
  // it waits on a pipe whose other end only this program holds (not across
  // an exec), which reads its end when the program's last copy is gone,
  // however it ended. Made before main, while the program has one thread.
  static bool remove_after_the_program(const std::string& folder) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    if (pid == 0) {
      ::close(ends[1]);
      // Left alone by a terminal's interrupt meant for the program.
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGHUP, SIG_IGN);
      // Holding none of the program's output either: whoever reads it
      // sees its end when the program ends.
      if (const int none = ::open("/dev/null", O_RDWR); none >= 0)
        for (int fd : {0, 1, 2}) ::dup2(none, fd);
      char byte;
      for (;;) {
        const ssize_t got = ::read(ends[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        break;
      }
      qm::testing::remove_tree(folder);
      ::_exit(0);
    }
    ::close(ends[0]);
    return true;
  }
  std::string path_;
  std::string temporary_;
  std::string tmux_;
  pid_t owner_ = 0;
};

const PrivateHome private_home;

}  // namespace

namespace qm::testing {

std::string daemon_port_entry() {
  const char* port = ::getenv("QM_DAEMON_PORT");
  return std::string("QM_DAEMON_PORT=") + (port != nullptr ? port : "");
}

}  // namespace qm::testing
