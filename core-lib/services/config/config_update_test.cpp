#include "core-lib/services/config/config_update.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/migrations/ledger.h"
#include "base/atomic_write.h"
#include "core/models/config_codec.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::config {
namespace {

namespace fs = std::filesystem;

class ConfigUpdateAcrossProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("USERPROFILE");
    env_.set("XDG_CONFIG_HOME", (tmp_ / "xdg").string());
    env_.set("QM_CONFIG_DIR", (tmp_ / "vault" / ".tallyfern").string());
    invalidate_config_cache();
    models::AppConfig base = models::default_app_config();
    base.quillmoor_path = (tmp_ / "vault").string();
    ASSERT_TRUE(save_config_and_refresh_cache(base));
  }
  void TearDown() override { invalidate_config_cache(); }

  // A process of its own that records `count` ledger entries named after
  // `side`, each through its own update; exit status 0 when every one saved.
  static pid_t recorder(const std::string& side, int count) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
      const std::string id = side + "-" + std::to_string(i);
      auto saved = update_config([&id](models::AppConfig& c) {
        migrations::mark_migration_done(c, id);
        return true;
      });
      if (!saved) ++failed;
    }
    ::_exit(failed == 0 ? 0 : 1);
  }

  static int exit_status(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  qm::testing::ScopedEnv env_;
  qm::testing::TempDir tmp_;
};

// Two programs (here two processes, as the daemon and the tool server are)
// record migrations at once: every entry either side saved is in the file.
TEST_F(ConfigUpdateAcrossProcesses, TwoProcessesRecordingAtOnceKeepEveryEntry) {
  constexpr int kEach = 200;
  const pid_t a = recorder("a", kEach);
  const pid_t b = recorder("b", kEach);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // This process changes another setting meanwhile; that change stays too.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(update_config([i](models::AppConfig& c) {
      c.onboarding_step = i + 1;
      return true;
    }));
  }
  EXPECT_EQ(exit_status(a), 0);
  EXPECT_EQ(exit_status(b), 0);

  invalidate_config_cache();
  auto config = load_config();
  ASSERT_TRUE(config) << config.error().display();
  const std::set<std::string> kept(config->completed_migrations.begin(), config->completed_migrations.end());
  EXPECT_EQ(config->completed_migrations.size(), 2u * kEach);
  for (const std::string side : {"a", "b"})
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(kept.contains(side + "-" + std::to_string(i))) << side << i;
  EXPECT_EQ(config->onboarding_step, 50);
  // Each side's entries stand in the order it recorded them.
  for (const std::string side : {"a", "b"}) {
    int last = -1;
    for (const std::string& id : config->completed_migrations) {
      if (!id.starts_with(side + "-")) continue;
      const int n = std::stoi(id.substr(side.size() + 1));
      EXPECT_EQ(n, last + 1) << id;
      last = n;
    }
  }
}

// A writer that loads and saves the file by its own path (as the tool server
// does) inside a turn, beside this process's updates: both sides' entries stay.
TEST_F(ConfigUpdateAcrossProcesses, AWriterByPathInsideATurnAndAnUpdateKeepEachOthersChanges) {
  constexpr int kEach = 150;
  const fs::path file = *config_file_path();
  const pid_t by_path = ::fork();
  if (by_path == 0) {
    int failed = 0;
    for (int i = 0; i < kEach; ++i) {
      auto turn = SettingsTurn::take(file.parent_path());
      if (!turn) {
        ++failed;
        continue;
      }
      std::ifstream in(file);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      auto config = models::app_config_from_json_text(text);
      if (!config) {
        ++failed;
        continue;
      }
      config->completed_migrations.push_back("path-" + std::to_string(i));
      auto out = models::app_config_to_json_text(*config);
      if (!out || !base::write_file_atomically(file, *out)) ++failed;
    }
    ::_exit(failed == 0 ? 0 : 1);
  }
  ASSERT_GT(by_path, 0);
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(update_config([i](models::AppConfig& c) {
      c.completed_migrations.push_back("update-" + std::to_string(i));
      return true;
    }));
  }
  EXPECT_EQ(exit_status(by_path), 0);
  invalidate_config_cache();
  auto config = load_config();
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config->completed_migrations.size(), 2u * kEach);
}

// A change another program saved within the same clock tick as this
// process's last look is not hidden by the cache: the update reads the file.
TEST_F(ConfigUpdateAcrossProcesses, AnUpdateBuildsOnTheFileNotOnTheCache) {
  auto cached = load_config();
  ASSERT_TRUE(cached);
  const fs::path file = *config_file_path();
  const auto time = fs::last_write_time(file);
  models::AppConfig other = *cached;
  other.completed_migrations.push_back("theirs");
  auto text = models::app_config_to_json_text(other);
  ASSERT_TRUE(text);
  { std::ofstream(file, std::ios::trunc) << *text; }
  fs::last_write_time(file, time);  // the cache cannot tell the file changed
  auto mine = update_config([](models::AppConfig& c) {
    migrations::mark_migration_done(c, "mine");
    return true;
  });
  ASSERT_TRUE(mine) << mine.error().display();
  EXPECT_EQ(mine->completed_migrations, (std::vector<std::string>{"theirs", "mine"}));
  invalidate_config_cache();
  EXPECT_EQ(load_config()->completed_migrations, (std::vector<std::string>{"theirs", "mine"}));
}

// The settings folder deleted under a running program: a change of one
// setting goes on the settings it runs by and puts them back, never on a
// fresh install's defaults that know no vault and no identity.
TEST_F(ConfigUpdateAcrossProcesses, AChangeAfterTheFileWasLostKeepsTheSettingsItRunsBy) {
  ASSERT_TRUE(update_config([](models::AppConfig& c) {
    c.identities.push_back(models::Identity{.id = "ada-personal", .display_name = "Ada (Personal)"});
    c.active_identity_id = "ada-personal";
    return true;
  }));
  const fs::path file = *config_file_path();
  fs::remove_all(file.parent_path());
  auto changed = update_config([](models::AppConfig& c) {
    c.onboarding_step = 7;
    return true;
  });
  ASSERT_TRUE(changed) << changed.error().display();
  invalidate_config_cache();
  auto reread = load_config();
  ASSERT_TRUE(reread) << reread.error().display();
  for (const models::AppConfig* c : {&*changed, &*reread}) {
    EXPECT_EQ(c->quillmoor_path, (tmp_ / "vault").string());
    ASSERT_EQ(c->identities.size(), 1u);
    EXPECT_EQ(c->identities[0].id, "ada-personal");
    EXPECT_EQ(c->active_identity_id, std::optional<std::string>("ada-personal"));
    EXPECT_EQ(c->onboarding_step, 7);
  }
  // A process that never read a file starts from the defaults as before.
  fs::remove_all(file.parent_path());
  invalidate_config_cache();
  auto fresh = update_config([](models::AppConfig& c) {
    c.onboarding_step = 1;
    return true;
  });
  ASSERT_TRUE(fresh) << fresh.error().display();
  EXPECT_TRUE(fresh->identities.empty());
}

}  // namespace
}  // namespace qm::config
