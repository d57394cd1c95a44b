// Daemons of one vault started at the same instant, as real processes: each
// time exactly one stays and serves the vault, and the port file names it.
#include <sys/wait.h>

#include <cstdlib>

#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

// QM_SAME_INSTANT_ROUNDS=20 for the long run by hand.
int rounds() {
  const char* text = std::getenv("QM_SAME_INSTANT_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 3;
}

TEST_F(DaemonProcess, TwoDaemonsStartedAtOnceLeaveExactlyOneServing) {
  for (int round = 0; round < rounds(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t first = started_.size();
    const pid_t pids[2] = {start(), start()};
    int status[2] = {0, 0};
    bool ended[2] = {false, false};
    auto settle = [&] {
      for (int i = 0; i < 2; ++i)
        if (!ended[i] && ::waitpid(pids[i], &status[i], WNOHANG) == pids[i]) ended[i] = true;
      return ended[0] != ended[1] && listening(first + (ended[0] ? 1 : 0));
    };
    ASSERT_TRUE(eventually(settle, 60s)) << err(first) << "\n----\n" << err(first + 1);
    // It stays that way: the one left is not stopped by a request of the other.
    std::this_thread::sleep_for(1500ms);
    settle();
    ASSERT_NE(ended[0], ended[1]) << err(first) << "\n----\n" << err(first + 1);
    const int gone = ended[0] ? 0 : 1;
    const int serving = 1 - gone;
    EXPECT_TRUE(WIFEXITED(status[gone]) && WEXITSTATUS(status[gone]) == 0) << status[gone] << err(first + gone);
    ASSERT_TRUE(port_file());
    const std::string port = slurp(*port_file());
    EXPECT_NE(err(first + serving).find("listening on http://127.0.0.1:" + port + "\n"), std::string::npos)
        << port << "\n"
        << err(first + serving);
    qm::http::ClientRequest request;
    request.target = "/status";
    auto reply = qm::http::loopback_request(static_cast<std::uint16_t>(std::stoi(port)), request, 10s);
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->status, 200u);
    ::kill(pids[serving], SIGTERM);
    EXPECT_EQ(wait_exit(pids[serving]), 0) << err(first + serving);
    EXPECT_FALSE(port_file());
  }
}

// Two first starts at once on a machine that was never set up, as
// `scripts/run` twice: one vault is made, not two, and one daemon serves it.
TEST_F(DaemonProcess, TwoFirstStartsAtOnceMakeOneVaultAndLeaveOneServing) {
  fs::create_directories(dir_ / "home");
  const std::vector<std::string> by_hand = {"QM_LOG"};
  const pid_t pids[2] = {start({}, std::nullopt, by_hand, false,
                               std::vector<std::string>{"daemon", "--port", std::to_string(free_port())}),
                         start({}, std::nullopt, by_hand, false,
                               std::vector<std::string>{"daemon", "--port", std::to_string(free_port())})};
  bool ended[2] = {false, false};
  auto settle = [&] {
    for (int i = 0; i < 2; ++i)
      if (!ended[i] && ::waitpid(pids[i], nullptr, WNOHANG) == pids[i]) ended[i] = true;
    return ended[0] != ended[1] && listening(ended[0] ? 1 : 0);
  };
  ASSERT_TRUE(eventually(settle, 60s)) << err(0) << "\n----\n" << err(1);
  EXPECT_TRUE(fs::is_directory(dir_ / "home" / "Tallyfern" / "Registry"));
  EXPECT_FALSE(fs::exists(dir_ / "home" / "Tallyfern 2"));
  EXPECT_EQ((err(0).find("Fresh install detected") != std::string::npos) +
                (err(1).find("Fresh install detected") != std::string::npos),
            1)
      << err(0) << "\n----\n"
      << err(1);
}

// A daemon that ends on a failure of its own after it wrote the port file
// (here the index it cannot open: a folder stands where its file goes)
// removes the file on the way out.
TEST_F(OnboardedVault, AFailureAfterTheListenerIsUpLeavesNoPortFile) {
  write_config(true);
  write_notes(3);
  const pid_t first = start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  const fs::path cache = port_file()->parent_path();
  ::kill(first, SIGTERM);
  ASSERT_EQ(wait_exit(first), 0) << err(0);
  for (const auto& entry : fs::directory_iterator(cache))
    if (entry.path().filename().string().starts_with("registry_index.sqlite")) fs::remove_all(entry.path());
  fs::create_directories(cache / "registry_index.sqlite" / "in-the-way");

  const pid_t second = start({}, std::nullopt, fast_);
  const int code = [&] {
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (::waitpid(second, &status, WNOHANG) == second) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(10ms);
    }
    return -2;
  }();
  EXPECT_EQ(code, 1) << err(1);
  // The port file was written: the listener was up before the failure.
  EXPECT_NE(err(1).find("HTTP API + photo server listening on"), std::string::npos) << err(1);
  EXPECT_FALSE(port_file()) << err(1);
}

// What killed writers left half-written beside config.json and in the vault
// goes at the next start; a file of a writer that still runs stays.
TEST_F(OnboardedVault, ItsStartSweepsTheUnfinishedFilesOfKilledWriters) {
  write_config(true);
  write_notes(2);
  const pid_t gone = [] {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
  }();
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  const fs::path left[] = {vault() / ".tallyfern" / (".config.json." + dead + ".1.tmp"),
                           photos() / (".p0.md." + dead + ".3.tmp"), vault() / "Notes" / (".n.md." + dead + ".1.tmp")};
  const fs::path kept = vault() / "Notes" / (".n.md." + alive + ".1.tmp");
  for (const fs::path& p : left) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "half";
  }
  std::ofstream(kept) << "still being written";
  start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  for (const fs::path& p : left) EXPECT_TRUE(eventually([&] { return !fs::exists(p); }, 20s)) << p;
  EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
}  // namespace daemon_process
