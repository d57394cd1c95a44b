// Test support: a stand-in program of a hosted service run on a loopback
// port, ended with the object. The stand-in writes the port it listens on to
// a file and logs each request it received as one JSON line, which the test
// reads back.
//
//   RecordingStandin service(options, dir / "port", dir / "requests.log");
//   service.url();                  // "http://127.0.0.1:<port>"
//   service.requests()[0]["path"];
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "platform/child_process.h"

namespace qm::testing {

class RecordingStandin {
 public:
  RecordingStandin(const platform::SpawnOptions& options, std::filesystem::path port_file, std::filesystem::path log)
      : port_file_(std::move(port_file)), log_(std::move(log)) {
    std::filesystem::create_directories(port_file_.parent_path());
    auto child = platform::Child::spawn(options);
    EXPECT_TRUE(child) << child.error().display();
    if (child) child_.emplace(std::move(*child));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(port_file_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(port_file_) >> port_;
  }
  ~RecordingStandin() {
    if (child_) child_->terminate_and_wait(std::chrono::seconds(5));
  }
  RecordingStandin(const RecordingStandin&) = delete;
  RecordingStandin& operator=(const RecordingStandin&) = delete;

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
