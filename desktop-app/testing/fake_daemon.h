// Test support: a daemon stand-in on a loopback port of its own, answering
// the routes a test gives with the daemon's own HTTP server; and the
// vault's port file pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core-lib/daemon/http/server.h"
#include "desktop-app/daemon_link/daemon_calls.h"

namespace qm::desktop::fakes {

// Puts back, as each test ends, every port file a fake daemon wrote in it.
class PortFilesPutBack : public ::testing::EmptyTestEventListener {
 public:
  static void remember(const std::filesystem::path& file) {
    auto& files = written();
    if (std::any_of(files.begin(), files.end(), [&](const auto& w) { return w.first == file; })) return;
    std::optional<std::string> before;
    if (std::ifstream in(file); in)
      before.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    files.emplace_back(file, std::move(before));
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    auto& files = written();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      std::error_code ec;
      if (it->second)
        std::ofstream(it->first, std::ios::trunc) << *it->second;
      else
        std::filesystem::remove(it->first, ec);
    }
    files.clear();
  }

 private:
  static std::vector<std::pair<std::filesystem::path, std::optional<std::string>>>& written() {
    static std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> files;
    return files;
  }
};

// Joins the listener to the test program once, whichever test file first
// includes this header.
inline const bool kPortFilesPutBackListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PortFilesPutBack);
  return true;
}();

class FakeDaemon {
 public:
  explicit FakeDaemon(http::Router router) {
    auto server = http::Server::start(io_, std::move(router), 0, {});
    EXPECT_TRUE(server);
    server_ = std::move(*server);
    threads_.emplace_back([this] { io_.run(); });
  }
  ~FakeDaemon() {
    const std::uint16_t was = server_ ? server_->port() : 0;
    server_->stop();
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    if (was != 0) hold_port_closed(was);
  }
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;
  std::uint16_t port() const { return server_->port(); }

  // A call to a daemon that is gone must meet a closed port, whatever runs
  // beside the test: the port stays bound, never listening, for the rest of
  // the test program, so that no other program's server is given it.
  static void hold_port_closed(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) ::close(fd);  // else kept, on purpose
  }

  // Writes this daemon's port into the open vault's daemon.port. It stays
  // for the rest of the test (a call made once this daemon is gone meets
  // its closed port) and is put back as it was when the test ends, so the
  // next test of the program meets the vault as it would alone.
  void serve_open_vault() const {
    const std::filesystem::path file = desktop_vault_cache_dir(vault_root_dir()) / "daemon.port";
    std::filesystem::create_directories(file.parent_path());
    PortFilesPutBack::remember(file);
    std::ofstream(file, std::ios::trunc) << port();
  }

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<http::Server> server_;
  std::vector<std::thread> threads_;
};

}  // namespace qm::desktop::fakes
