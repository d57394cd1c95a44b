// Test support: one vault with its configuration, the daemon's state with an
// open index, and the real HTTP server over it on a loopback port, with a
// receiver of every event published from the start.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core/models/config_record.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::testing {

namespace fs = std::filesystem;

inline void put_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class ServedDaemon : public ::testing::Test {
 protected:
  ServedDaemon() {
    env_.set("QM_CONFIG_DIR", (vault_ / ".tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    models::AppConfig config;
    config.quillmoor_path = vault_.string();
    put_file(vault_ / ".tallyfern/config.json", codec::to_json_text(config));
    config::invalidate_config_cache();
    state_ = daemon::new_daemon_state();
    rx_.emplace(state_->subscribe());
    source_ = std::make_unique<daemon::StateStatusSource>(state_);
    auto started = daemon::start_http_server(io_, daemon::HandlerContext{*source_, state_}, 0);
    EXPECT_TRUE(started) << started.error().display();
    server_ = std::move(started->server);
    port_ = started->port;
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ServedDaemon() override {
    server_->stop();
    guard_.reset();
    io_.stop();
    thread_.join();
    config::invalidate_config_cache();
  }

  void open_index() {
    auto opened = index::open_registry_index_at(vault_ / "Registry", dir_.path() / "cache/registry_index.sqlite");
    ASSERT_TRUE(opened) << opened.error().display();
    index_ = *opened;
    *state_->registry_index->blocking_write() = index_;
  }

  void close_index() { *state_->registry_index->blocking_write() = nullptr; }

  // A request with a JSON body when one is given.
  http::ClientReply request(std::string method, std::string_view target, std::optional<std::string> body = {}) {
    http::ClientRequest r{.method = std::move(method), .target = std::string(target), .headers = {}, .body = {}};
    if (body) {
      r.headers = {{"Content-Type", "application/json"}};
      r.body = std::move(body);
    }
    auto reply = http::loopback_request(port_, r, std::chrono::seconds(30));
    EXPECT_TRUE(reply) << reply.error().display();
    return reply ? *reply : http::ClientReply{};
  }
  http::ClientReply post(std::string_view target, std::optional<std::string> body = {}) {
    return request("POST", target, std::move(body));
  }
  http::ClientReply get(std::string_view target) { return request("GET", target); }

  // The events published so far, as "name payload" lines.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto r = rx_->try_recv(); r.kind != runtime::Received<runtime::EventPtr>::empty; r = rx_->try_recv())
      if (r.kind == runtime::Received<runtime::EventPtr>::item)
        out.push_back((*r.value)->event + " " + json::to_text((*r.value)->payload));
    return out;
  }
  static json::Value parsed(const http::ClientReply& reply) { return *codec::read_from_text<json::Value>(reply.body); }
  // Every event up to the first whose name starts with `last`.
  std::vector<std::string> events_until(std::string_view last) {
    std::vector<std::string> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      for (auto& e : events()) {
        out.push_back(e);
        if (e.starts_with(last)) return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no " << last;
    return out;
  }

  TempDir dir_;
  ScopedEnv env_;
  fs::path vault_ = dir_.path() / "vault";
  std::shared_ptr<daemon::DaemonState> state_;
  std::optional<runtime::EventReceiver> rx_;
  index::RegistryIndexHandle index_;
  // (The tail below is the server's; declared last, it is torn down first.)
  std::unique_ptr<daemon::StateStatusSource> source_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  std::unique_ptr<http::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace qm::testing
