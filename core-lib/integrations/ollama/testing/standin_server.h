// A stand-in model server for one test: the real `ollama` stand-in program
// listening on a free loopback port, answering as the given scenario says,
// with every request it saw in its log.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "platform/child_process.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"

namespace qm::integrations::ollama::testing {

// A loopback port that nothing listened on a moment ago.
inline std::uint16_t free_port() { return platform::free_loopback_port(); }

// A one-colour picture made with ffmpeg; its format follows the extension.
inline bool make_picture(const std::filesystem::path& path, const std::string& colour, int width, int height) {
  platform::SpawnOptions o;
  o.program = "ffmpeg";
  o.args = {"-v",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            "color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height),
            "-frames:v",
            "1",
            path.string()};
  o.out = platform::Stdio::null;
  auto run = platform::run_captured(o, std::chrono::seconds(120));
  return run && run->status.success();
}

class StandinServer {
 public:
  explicit StandinServer(const std::string& scenario_json = "{}", std::optional<std::uint16_t> port = std::nullopt)
      : folder_(std::filesystem::temp_directory_path() /
                ("qm-ollama-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))),
        port_(port.value_or(free_port())) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "script.json") << scenario_json;
    // A port free a moment ago may be taken before the stand-in binds it
    // (another test's connection can get it as its own end): the stand-in
    // then ends, and one is started on another port, unless the test chose it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int tries = 0;; ++tries) {
      platform::SpawnOptions o;
      o.program = qm::build_paths::standin_ollama();
      o.args = {"serve"};
      o.env = {{"OLLAMA_HOST", "127.0.0.1:" + std::to_string(port_)},
               {"OLLAMA_STANDIN_SCRIPT", (folder_ / "script.json").string()},
               {"OLLAMA_STANDIN_LOG", log_path().string()}};
      o.err = platform::Stdio::null;
      child_.emplace(*platform::Child::spawn(o));
      while (!port_answers(port_) && child_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (child_->is_running() || port || tries >= 20 || std::chrono::steady_clock::now() >= deadline) break;
      port_ = free_port();
    }
  }
  ~StandinServer() {
    child_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://localhost:" + std::to_string(port_); }
  std::filesystem::path log_path() const { return folder_ / "requests.log"; }
  // The requests seen so far, one "METHOD /path model" line each.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path folder_;
  std::uint16_t port_;
  std::optional<platform::Child> child_;
};

}  // namespace qm::integrations::ollama::testing
