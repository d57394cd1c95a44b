#include "core-lib/daemon/routes/obsidian_routes.h"

#include <gtest/gtest.h>

#include "core-lib/services/vault/obsidian_install.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/testing/log_capture.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

class ObsidianRoutes : public testing::IdentityVault {
 protected:
  fs::path plugin() const { return notes() / ".obsidian/plugins/quillmoor-ai"; }
  fs::path community() const { return notes() / ".obsidian/community-plugins.json"; }
  testing::LogCapture logs_;
};

TEST_F(ObsidianRoutes, InstallsThenUpdatesKeepingThePersonsSettingsAndList) {
  configure();
  const std::string missing = "Notes folder does not exist at " + notes().string() +
                              ". Set up the data folder first (Settings \xe2\x86\x92 Migrations).";
  EXPECT_EQ(handle_obsidian_install(), R"({"ok":false,"message":"Install failed: )" + missing +
                                           R"(","bundled_version":"0.1.0","error":")" + missing + R"("})");
  EXPECT_FALSE(fs::exists(notes()));

  fs::create_directories(notes());
  EXPECT_EQ(handle_obsidian_install(),
            R"({"ok":true,"message":"Installed v0.1.0 )"
            "\xe2\x86\x92 " +
                plugin().string() + R"(","plugin_dir":")" + plugin().string() +
                R"(","freshly_installed":true,"preserved_user_settings":false,"bundled_version":"0.1.0"})");
  EXPECT_EQ(TempDir::read(community()), "[\n  \"quillmoor-ai\"\n]");
  std::uint64_t size = 0;
  for (const char* f : {"manifest.json", "main.js", "styles.css"}) size += fs::file_size(plugin() / f);
  EXPECT_EQ(size, services::builtin_plugin_size());

  const auto listed_at = fs::last_write_time(community());
  std::ofstream(plugin() / "data.json", std::ios::binary) << R"({"mine":1})";
  const std::string again = handle_obsidian_install();
  EXPECT_NE(again.find(R"("message":"Updated v0.1.0 )"), std::string::npos) << again;
  EXPECT_NE(again.find(R"x( (preserved existing settings)")x"), std::string::npos) << again;
  EXPECT_EQ(TempDir::read(plugin() / "data.json"), R"({"mine":1})");
  EXPECT_EQ(fs::last_write_time(community()), listed_at);

  std::ofstream(community(), std::ios::trunc) << R"(["calendar","dataview"])";
  handle_obsidian_install();
  EXPECT_EQ(TempDir::read(community()), "[\n  \"calendar\",\n  \"dataview\",\n  \"quillmoor-ai\"\n]");
  for (const char* broken : {R"({"a":1})", R"(["a",3])"}) {
    std::ofstream(community(), std::ios::trunc) << broken;
    handle_obsidian_install();
    EXPECT_EQ(TempDir::read(community()), "[\n  \"quillmoor-ai\"\n]") << broken;
  }
}

TEST_F(ObsidianRoutes, StatusSaysWhatIsThere) {
  configure();
  fs::create_directories(plugin());
  const std::string dir = plugin().string();
  EXPECT_EQ(handle_obsidian_status(),
            R"({"installed":false,"plugin_dir":")" + dir + R"(","bundled_version":"0.1.0","installed_version":null})");
  std::ofstream(plugin() / "manifest.json") << "not json";
  std::ofstream(plugin() / "main.js") << "";
  EXPECT_EQ(handle_obsidian_status(),
            R"({"installed":true,"plugin_dir":")" + dir + R"(","bundled_version":"0.1.0","installed_version":null})");
  std::ofstream(plugin() / "manifest.json", std::ios::trunc) << R"({"version":"0.0.9"})";
  EXPECT_NE(handle_obsidian_status().find(R"("installed_version":"0.0.9")"), std::string::npos);
}

}  // namespace
}  // namespace qm::daemon
