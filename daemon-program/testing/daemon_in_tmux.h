// A real daemon of the tmux fixture's vault, started as a child with its
// standard error in a file, and requests to it on its port. The daemon of a
// test is stopped with the fixture; a test may kill it hard and start
// another.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "platform/testing/build_paths.h"
#include "platform/child_process.h"

namespace qm::testing {

class DaemonInTmux : public agents::testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    env_.set("XDG_DATA_HOME", (tmp_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
    env_.set("QM_LOG", "info");
    std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
    write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
  }
  void TearDown() override {
    daemon_.reset();
    TmuxTest::TearDown();
  }

  // The person allowed agents to work as them, sealed with the key of the
  // daemon's private folder under its configuration folder.
  void accept_agents() { accept_as_the_person(vault_, tmp_.path() / "config"); }

  // A daemon of this vault, `args` after its own; waits for its port.
  void start_daemon(const std::vector<std::string>& args = {}) {
    const std::filesystem::path err = tmp_.path() / ("daemon-" + std::to_string(++runs_) + ".err");
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(tmp_.path() / "data", ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().filename() == "daemon.port") std::filesystem::remove(it->path(), ec);
    platform::SpawnOptions opts;
    opts.program = "/bin/sh";
    opts.args = {"-c", "err=$1; shift; exec \"$0\" daemon --port 0 \"$@\" 2>\"$err\"",
                 qm::build_paths::daemon_program(), err.string()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.out = platform::Stdio::null;
    auto child = platform::Child::spawn(opts);
    ASSERT_TRUE(child) << child.error().display();
    daemon_.emplace(std::move(*child));
    err_ = err;
    port_ = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (port_ == 0 && std::chrono::steady_clock::now() < until) {
      for (std::filesystem::recursive_directory_iterator it(tmp_.path() / "data", ec), end; !ec && it != end;
           it.increment(ec))
        if (it->path().filename() == "daemon.port")
          port_ = static_cast<std::uint16_t>(std::atoi(TempDir::read(it->path()).c_str()));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(port_, 0) << TempDir::read(err);
  }

  // kill -9 of the daemon, and waits for it to be gone.
  void kill_daemon() {
    if (!daemon_) return;
    ::kill(daemon_->pid(), SIGKILL);
    daemon_->wait();
    daemon_.reset();
  }

  json::Value call(const std::string& method, const std::string& target, std::optional<std::string> body = {},
                   unsigned* status = nullptr) {
    http::ClientRequest req{.method = method, .target = target};
    if (body) {
      req.headers = {{"Content-Type", "application/json"}};
      req.body = std::move(body);
    }
    auto reply = http::loopback_request(port_, req, std::chrono::seconds(90));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().display());
    if (!reply) return {};
    if (status) *status = reply->status;
    auto value = codec::read_from_text<json::Value>(reply->body);
    return value ? *value : json::Value(reply->body);
  }

  std::string daemon_log() const { return TempDir::read(err_); }

  std::optional<platform::Child> daemon_;
  std::filesystem::path err_;
  std::uint16_t port_ = 0;
  int runs_ = 0;
};

}  // namespace qm::testing
