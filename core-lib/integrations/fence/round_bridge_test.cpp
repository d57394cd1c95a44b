// The rounds' bridge program on its own, in a network namespace of its own
// (bubblewrap's): what a round's tools and proxy traffic pass through.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core-lib/integrations/fence/round_network.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/system_view.h"
#include "platform/testing/temp_dir.h"
#include "platform/unix_address.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

fs::path bridge_program() { return fs::path(build_paths::daemon_program()).parent_path() / kRoundBridgeProgram; }

// A Unix socket that sends back what each connection sends, until its end.
class EchoSocket {
 public:
  explicit EchoSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    EXPECT_EQ(platform::bind_unix_path(fd_, path.c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd_, 4), 0);
    thread_ = std::thread([this] {
      for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        char buffer[8192];
        for (ssize_t n; (n = ::read(c, buffer, sizeof buffer)) > 0;)
          if (::send(c, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        ::close(c);
      }
    });
  }
  ~EchoSocket() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

 private:
  int fd_;
  std::thread thread_;
};

// `command` in a network namespace of its own, seeing the system, the
// bridge's folder and `dir`.
platform::CapturedRun in_own_network(const std::vector<std::string>& command, const fs::path& dir = {}) {
  platform::SpawnOptions run;
  run.program = "bwrap";
  run.args = {"--unshare-net", "--die-with-parent"};
  qm::testing::add_system_view(run.args);
  const std::string programs = bridge_program().parent_path().string();
  run.args.insert(run.args.end(), {"--ro-bind", programs, programs, "--dev", "/dev", "--proc", "/proc"});
  if (!dir.empty()) run.args.insert(run.args.end(), {"--bind", dir.string(), dir.string()});
  run.args.emplace_back("--");
  run.args.insert(run.args.end(), command.begin(), command.end());
  run.out = run.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(run, std::chrono::seconds(60));
  EXPECT_TRUE(ran) << ran.error().display();
  return ran ? *ran : platform::CapturedRun{};
}

TEST(RoundBridge, CarriesBothWaysAtOnceAndBecomesTheCommand) {
  if (!platform::find_on_search_path("bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
  if (!platform::find_on_search_path("python3")) GTEST_SKIP() << "python3 is not installed";
  if (auto probe = in_own_network({"/bin/true"}); !probe.status.success())
    GTEST_SKIP() << "bubblewrap cannot make a network namespace here: " << probe.err;
  const qm::testing::TempDir dir;
  EchoSocket echo(dir.path() / "echo.sock");
  // Four megabytes sent while the echo comes back, then the sending side
  // ends: the rest still comes back, and then the end.
  const std::string client = R"py(import os, socket, sys, threading
data = os.urandom(4 << 20)
s = socket.create_connection(("127.0.0.1", 3128))
got = []
def read():
    while True:
        b = s.recv(65536)
        if not b: break
        got.append(b)
t = threading.Thread(target=read); t.start()
s.sendall(data); s.shutdown(socket.SHUT_WR); t.join()
back = b"".join(got)
print("same" if back == data else "differ", len(back))
sys.exit(3))py";
  const auto ran = in_own_network({bridge_program().string(), dir.path().string(), "3128=echo.sock", "41000=none.sock",
                                   "--", "python3", "-c", client},
                                  dir.path());
  EXPECT_EQ(ran.out, "same 4194304\n") << ran.err;
  EXPECT_EQ(ran.status.code, 3) << ran.err;  // the command's own status: the bridge became it

  // A port it cannot listen on ends it before the command starts.
  const auto taken = in_own_network(
      {bridge_program().string(), dir.path().string(), "3128=echo.sock", "3128=echo.sock", "--", "echo", "started"},
      dir.path());
  EXPECT_EQ(taken.status.code, 1);
  EXPECT_EQ(taken.out, "");
  EXPECT_NE(taken.err.find("could not listen on 127.0.0.1:3128"), std::string::npos) << taken.err;
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{dir.path().string(), "x=echo.sock", "--", "true"},
        std::vector<std::string>{dir.path().string(), "3128=echo.sock", "--"}}) {
    std::vector<std::string> command = {bridge_program().string()};
    command.insert(command.end(), wrong.begin(), wrong.end());
    EXPECT_EQ(in_own_network(command, dir.path()).status.code, 2) << wrong[1];
  }
}

}  // namespace
}  // namespace qm::agents
