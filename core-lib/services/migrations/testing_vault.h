// Test support for the data migrations: a vault whose settings folder is the
// configuration's home for the test (environment restored afterwards), and
// the events published on a bus of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/config/config_service.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::migrations::testing {

class MigrationVault : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "vault" / ".tallyfern");
    env_.set("QM_CONFIG_DIR", (dir_ / "vault" / ".tallyfern").string());
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    config::invalidate_config_cache();
  }
  void TearDown() override { config::invalidate_config_cache(); }

  std::filesystem::path registry() const { return dir_ / "vault" / "Registry"; }
  // A configuration with the vault's root and what `change` sets, saved.
  template <class F>
  void save_config(F change) {
    models::AppConfig config;
    config.quillmoor_path = (dir_ / "vault").string();
    change(config);
    ASSERT_TRUE(config::save_config_and_refresh_cache(config));
  }
  void save_config() {
    save_config([](models::AppConfig&) {});
  }
  models::AppConfig loaded() {
    config::invalidate_config_cache();
    return config::load_config().value();
  }
  // The events published since the last call, as JSON lines.
  std::vector<std::string> events() {
    std::vector<std::string> got;
    for (auto r = events_.try_recv(); r.kind == runtime::Received<runtime::EventPtr>::item; r = events_.try_recv()) {
      got.push_back(runtime::event_json(**r.value));
    }
    return got;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  runtime::EventBus bus_ = runtime::new_event_bus();
  runtime::EventReceiver events_ = bus_.subscribe();
  runtime::EventEmitter emitter_{bus_};
};

}  // namespace qm::migrations::testing
