// Test support: the hosted_data stand-in (the company register, or the demo
// dataset's file host) on a loopback port, ended with the object, and the
// requests it logged.
//
//   HostedDataStandin reg("company", dir / "register", dir / "script.json");
//   company_db_request(reg.url(), ...);
//   reg.requests()[0]["path"];   // "/v1/search"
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

class HostedDataStandin {
 public:
  // `source` is the script (company) or the root folder (dataset).
  HostedDataStandin(std::string service, const std::filesystem::path& folder, const std::filesystem::path& source)
      : port_file_(folder / "port"), log_(folder / "requests.log") {
    std::filesystem::create_directories(folder);
    auto child = platform::Child::spawn({.program = qm::build_paths::standin_hosted_data(),
                                         .args = {std::move(service), port_file_.string(), source.string(),
                                                  log_.string()}});
    EXPECT_TRUE(child) << child.error().display();
    if (child) child_.emplace(std::move(*child));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(port_file_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(port_file_) >> port_;
  }
  ~HostedDataStandin() {
    if (child_) child_->terminate_and_wait(std::chrono::seconds(5));
  }
  HostedDataStandin(const HostedDataStandin&) = delete;
  HostedDataStandin& operator=(const HostedDataStandin&) = delete;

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
