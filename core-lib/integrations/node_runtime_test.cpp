#include "core-lib/integrations/node_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/core.h>

#include "codec/json_reader.h"
#include "core-lib/integrations/testing/node_dist_stand_in.h"
#include "core-lib/services/program_lookup.h"
#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::integrations {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

TEST(NodeRuntimeRules, VersionsReleasesChecksumsAndAddresses) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> majors[] = {
      {"v22.0.0", 22},        {"22", 22},         {"+22.1", 22},         {"  v22.3.1\r\n", 22},         {"v21.7.3", 21},
      {"vv22", std::nullopt}, {"", std::nullopt}, {"v.1", std::nullopt}, {"4294967296.0", std::nullopt}};
  for (const auto& [text, major] : majors) EXPECT_EQ(node_major_version(text), major) << text;
  EXPECT_EQ(node_version_if_supported("v22.11.0\nanything"), "v22.11.0");
  EXPECT_EQ(node_version_if_supported("v20.18.0\n"), std::nullopt);

  const json::Value index = *json::parse(R"([{"version":"v24.0.0","lts":false,"files":["linux-x64"]},)"
                                         R"({"version":"v22.10.0/../../x","lts":"Jod","files":["linux-x64"]},)"
                                         R"({"version":"v22.9.0","lts":"Jod","files":["win-x64-zip"]},)"
                                         R"({"version":"v22.8.0","lts":null,"files":["linux-x64"]},)"
                                         R"({"version":"v20.1.0","lts":"Iron","files":["linux-x64"]}])");
  EXPECT_EQ(pick_node_release(index, "linux-x64"), "v22.8.0");
  EXPECT_EQ(pick_node_release(index, "darwin-arm64"), std::nullopt);
  EXPECT_EQ(pick_node_release(*json::parse("{}"), "linux-x64"), std::nullopt);

  const std::string digest(64, 'A');
  const std::string lower(64, 'a');
  const std::string sums = std::string(63, 'c') + "  n.tar.xz\n" + "x  *n.tar.xz\n" + digest + "  n.tar.xz\r\n";
  EXPECT_EQ(find_sha256_in_shasums(sums, "n.tar.xz"), lower);
  EXPECT_EQ(find_sha256_in_shasums(digest + " *n.tar.xz\n", "n.tar.xz"), std::nullopt);

  for (std::string_view ok : {"https://nodejs.org/dist/", "http://127.0.0.1:8080/dist/", "http://localhost/x",
                              "http://[::1]:9/x", "http://127.1.2.3/"}) {
    EXPECT_TRUE(download_address_allowed(ok)) << ok;
  }
  for (std::string_view bad : {"http://nodejs.org/dist/", "http://127.0.0.1.evil.com/", "http://127.0.0.1@evil/",
                               "ftp://127.0.0.1/", "file:///etc", "http://10.0.0.1/", "https://"}) {
    EXPECT_FALSE(download_address_allowed(bad)) << bad;
  }
  EXPECT_EQ((NodeRuntimeError{NodeRuntimeError::Kind::setup, "no \"home\"\n"}.text()), "Setup(\"no \\\"home\\\"\\n\")");
}

class NodeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    env_.unset("QUILLMOOR_NODE_DIST_BASE");
  }
  NodeResult<NodeRuntime> install(const testing::NodeDistStandIn& site) {
    return install_node_runtime({.dist_base = site.base(),
                                 .install_root = *services::node_install_root(),
                                 .retry_delay = std::chrono::milliseconds(1)});
  }
  fs::path runtime() const { return dir_ / "data/corvel-works/node/runtime"; }
  TempDir dir_;
  qm::testing::ScopedEnv env_;
  testing::LogCapture logs_;
};

TEST_F(NodeInstall, InstallsChecksAndSwapsInANewRuntime) {
  testing::NodeDistStandIn first(dir_.path(), "v22.5.0");
  auto installed = install(first);
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(installed->text(), "Managed { version: \"v22.5.0\", bin_dir: \"" + (runtime() / "bin").string() + "\" }");
  EXPECT_EQ(probe_node_in_dir(runtime() / "bin"), "v22.5.0");
  EXPECT_EQ(services::managed_node_runtime_dir(), runtime());
  EXPECT_EQ(TempDir::read(dir_ / "data/corvel-works/node/installed.json").substr(0, 38),
            R"({"file":"node-v22.5.0-linux-x64.tar.xz)");
  EXPECT_FALSE(fs::exists(dir_ / "data/corvel-works/node/staging"));
  EXPECT_FALSE(fs::exists(dir_ / "data/corvel-works/node/download" / first.file()));
  EXPECT_EQ(node_runtime_env(),
            (std::vector<std::pair<std::string, std::string>>{{"npm_config_prefix", runtime().string()}}));

  // A later release replaces it; the old folder does not linger.
  testing::NodeDistStandIn second(dir_.path(), "v22.6.0");
  ASSERT_TRUE(install(second));
  EXPECT_EQ(probe_node_in_dir(runtime() / "bin"), "v22.6.0");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "data/corvel-works/node"), fs::directory_iterator()), 3);
}

TEST_F(NodeInstall, ABadChecksumACutDownloadOrAStrangeArchiveLeaveTheOldRuntime) {
  testing::NodeDistStandIn good(dir_.path(), "v22.5.0");
  ASSERT_TRUE(install(good));

  testing::NodeDistStandIn bad(dir_.path(), "v22.7.0");
  bad.break_checksum = true;
  auto refused = install(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, NodeRuntimeError::Kind::checksum);
  EXPECT_TRUE(refused.error().message.starts_with("node-v22.7.0-linux-x64.tar.xz: sha256 ")) << refused.error().message;
  EXPECT_FALSE(fs::exists(dir_ / "data/corvel-works/node/download" / bad.file()));
  EXPECT_EQ(probe_node_in_dir(runtime() / "bin"), "v22.5.0");

  bad.break_checksum = false;
  bad.cut_archive = true;
  auto cut = install(bad);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, NodeRuntimeError::Kind::download);
  EXPECT_GE(bad.archive_requests(), 2);  // the refused one, then the tries of this install
  EXPECT_EQ(probe_node_in_dir(runtime() / "bin"), "v22.5.0");

  bad.cut_archive = false;
  bad.huge_index = true;
  auto huge = install(bad);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, NodeRuntimeError::Kind::download);
  EXPECT_TRUE(huge.error().message.ends_with("the reply passed 16777216 bytes")) << huge.error().message;
  EXPECT_EQ(probe_node_in_dir(runtime() / "bin"), "v22.5.0");

  testing::NodeDistStandIn strange(dir_.path(), "v22.8.0", "node");
  auto odd = install(strange);
  ASSERT_FALSE(odd);
  EXPECT_TRUE(odd.error().message.ends_with("node-v22.8.0-linux-x64 is not in the archive")) << odd.error().message;
  EXPECT_EQ(probe_node_in_dir(runtime() / "bin"), "v22.5.0");
}

TEST_F(NodeInstall, EnsurePrefersTheManagedRuntimeThenTheMachinesThenInstalls) {
  testing::NodeDistStandIn site(dir_.path(), "v22.5.0");
  env_.set("QUILLMOOR_NODE_DIST_BASE", site.base() + "/");
  auto machine = ensure_node_runtime({.machine_node = [] { return std::optional<std::string>("v22.1.0"); }});
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->text(), "System { version: \"v22.1.0\" }");
  EXPECT_EQ(site.archive_requests(), 0);

  auto none = [] { return std::optional<std::string>(); };
  auto managed = ensure_node_runtime({.machine_node = none});
  ASSERT_TRUE(managed) << managed.error().text();
  EXPECT_EQ(managed->kind, NodeRuntime::Kind::managed);
  ASSERT_TRUE(ensure_node_runtime({.machine_node = none}));
  EXPECT_EQ(site.archive_requests(), 1);

  env_.set("QUILLMOOR_NODE_DIST_BASE", "http://example.com/dist");
  fs::remove_all(runtime());
  auto refused = ensure_node_runtime({.machine_node = none});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, NodeRuntimeError::Kind::setup);
}

TEST(NodeRuntimeProbe, AWriteProbeNeverFollowsALink) {
  TempDir dir;
  EXPECT_TRUE(dir_is_writable(dir / "new/folder"));
  EXPECT_TRUE(fs::is_empty(dir / "new/folder"));
  fs::create_symlink(dir / "elsewhere", dir / fmt::format(".cw-write-probe-{}", ::getpid()));
  EXPECT_FALSE(dir_is_writable(dir.path()));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace qm::integrations
