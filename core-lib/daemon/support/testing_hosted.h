// Test support: the stand-in of the hosted services (stand-ins/hosted) run
// on a loopback port, answering every request with one status and keeping
// each request it received (method, path, headers, body, whether the
// signature held) for the test to read.
//
//   HostedStandin hosted(dir / "hosted", 201, key);
//   env.set("QM_HOSTED_SERVICES_URL", hosted.url());
//   ...
//   EXPECT_EQ(hosted.requests().size(), 1U);
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core-lib/codec/json_reader.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace qm::testing {

class HostedStandin {
 public:
  // `key` empty: the stand-in inherits QM_REPORT_SIGNING_KEY from the test.
  HostedStandin(const std::filesystem::path& folder, int status, const std::string& key = {})
      : port_file_(folder / "port"), log_(folder / "requests.log") {
    std::filesystem::create_directories(folder);
    platform::SpawnOptions options;
    options.program = qm::build_paths::standin_hosted();
    options.args = {port_file_.string(), log_.string(), std::to_string(status)};
    if (!key.empty()) options.env = {{"QM_REPORT_SIGNING_KEY", key}};
    auto child = platform::Child::spawn(options);
    EXPECT_TRUE(child) << child.error().display();
    if (child) child_.emplace(std::move(*child));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(port_file_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(port_file_) >> port_;
  }
  ~HostedStandin() {
    if (child_) child_->terminate_and_wait(std::chrono::seconds(5));
  }
  HostedStandin(const HostedStandin&) = delete;
  HostedStandin& operator=(const HostedStandin&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<json::Value> requests() const {
    std::vector<json::Value> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line).value());
    return out;
  }

 private:
  std::filesystem::path port_file_, log_;
  int port_ = 0;
  std::optional<platform::Child> child_;
};

}  // namespace qm::testing
