#include "core-lib/daemon/port_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core-lib/services/config/config_service.h"
#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

TEST(ReadPortFile, AppliesTheReadingRule) {
  qm::testing::TempDir dir;
  const struct {
    std::string content;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"21442", 21442},
      {"21442\n", 21442},
      {"  21442  ", 21442},
      {"+21442", 21442},
      {"021442", 21442},
      {"65535", 65535},
      {"0", 0},
      {"-1", std::nullopt},
      {"21442a", std::nullopt},
      {"", std::nullopt},
      {"65536", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"2 1", std::nullopt},
      {"\xff\xfe", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_port_file(dir.write("daemon.port", c.content)), c.port) << "content: " << c.content;
  }
  EXPECT_EQ(read_port_file(dir / "missing"), std::nullopt);
}

TEST(DefaultDaemonPort, Is21442UnlessTheSettingNamesAPort) {
  qm::testing::ScopedEnv env;
  env.unset("QM_DAEMON_PORT");
  EXPECT_EQ(default_daemon_port(), 21442);
  const struct {
    const char* setting;
    std::uint16_t port;
  } cases[] = {{"21500", 21500}, {" +1024\n", 1024}, {"65535", 65535}, {"0", 21442},
               {"", 21442},      {"65536", 21442},   {"port", 21442},  {"-5", 21442}};
  for (const auto& c : cases) {
    env.set("QM_DAEMON_PORT", c.setting);
    EXPECT_EQ(default_daemon_port(), c.port) << "setting: " << c.setting;
  }
}

// A vault of its own: the port file lives in its cache folder.
class PortFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    std::filesystem::create_directories(dir_ / "vault" / ".tallyfern");
    env_.set("QM_CONFIG_DIR", (dir_ / "vault" / ".tallyfern").string());
    config::invalidate_config_cache();
  }
  void TearDown() override { config::invalidate_config_cache(); }
  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
};

TEST_F(PortFileTest, WritesDigitsOnlyAndRemovesOnlyItsOwnPort) {
  testing::LogCapture log;
  ASSERT_TRUE(write_daemon_port_file(21442));
  const auto path = daemon_port_file_path();
  EXPECT_TRUE(path.native().starts_with((dir_ / "data").native()));
  EXPECT_EQ(qm::testing::TempDir::read(path), "21442");
  EXPECT_EQ(read_daemon_port(), 21442);

  ASSERT_TRUE(write_daemon_port_file(21443));
  remove_daemon_port_file(21442);  // a newer daemon owns it
  EXPECT_EQ(read_daemon_port(), 21443);
  EXPECT_EQ(log.at(log::Level::info).back(),
            "Not removing daemon.port: it names port 21443 and we are 21442 — a newer daemon owns this vault");

  remove_daemon_port_file(21443);
  EXPECT_FALSE(std::filesystem::exists(path));
  log.clear();
  remove_daemon_port_file(21443);  // missing: nothing happens, nothing logged
  EXPECT_TRUE(log.lines().empty());

  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path) << "garbage"; }
  remove_daemon_port_file(1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qm::daemon
