// Test support: a daemon of a vault on a loopback port, serving the routes a
// test gives, with the vault's port file written as a daemon writes it (and
// left behind when it goes, as a killed daemon leaves it).
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core-lib/daemon/http/server.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"

namespace qm::desktop::testing {

class VaultDaemon {
 public:
  VaultDaemon(const std::filesystem::path& vault, http::Router router) {
    auto server = http::Server::start(io_, std::move(router), 0, {});
    EXPECT_TRUE(server);
    server_ = std::move(*server);
    thread_ = std::thread([this] { io_.run(); });
    const std::filesystem::path file =
        base::app_cache_dir() / "vaults" / base::vault_cache_key(vault.string(), false) / "daemon.port";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << server_->port();
  }
  VaultDaemon(const VaultDaemon&) = delete;
  VaultDaemon& operator=(const VaultDaemon&) = delete;
  ~VaultDaemon() {
    server_->stop();
    work_.reset();
    io_.stop();
    thread_.join();
  }

  // A router answering GET `path` with the JSON text `body`.
  static http::Router answering(std::string path, std::string body) {
    http::Router router;
    auto added = router.add(http::Method::get, path, {[body](http::Request&) { return http::Reply::json(body); }});
    EXPECT_TRUE(added);
    return router;
  }

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

}  // namespace qm::desktop::testing
