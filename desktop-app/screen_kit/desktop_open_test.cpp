#include "desktop-app/screen_kit/desktop_open.h"

#include "desktop-app/account/help_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "core-lib/runtime/async.h"
#include "desktop-app/areas/areas_screen.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/opener_on_path.h"
#include "desktop-app/testing/test_app.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

using fakes::OpenerOnPath;

TEST(Links, PercentEncodingForALinkKeepsTheTilde) {
  EXPECT_EQ(percent_encode_for_link("a b&c~d"), "a%20b%26c~d");
  EXPECT_EQ(percent_encode_for_link("é/x-y._"), "%C3%A9%2Fx-y._");
  EXPECT_EQ(percent_encode("~"), "%7E");  // the routes' encoding does not keep it
  EXPECT_EQ(percent_encode_for_link(std::string_view("\0", 1)), "%00");
}

TEST(Links, EditionsByTheirExactSlug) {
  const std::pair<std::string_view, std::optional<base::Edition>> slugs[] = {
      {"pennyrook", base::Edition::Pennyrook},
      {"Pennyrook", std::nullopt},
      {"tallyfern", base::Edition::Tallyfern},
      {"tonewell", base::Edition::Tonewell},
      {"fennickai", base::Edition::FennickAi},
      {"hearthly ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [slug, edition] : slugs) EXPECT_EQ(edition_from_slug(slug), edition) << slug;
}

TEST(Links, AUrlOpensWithTheDesktopHandlerAsOneArgument) {
  OpenerOnPath opener;
  ASSERT_TRUE(open_url("https://example.com/a b;$(touch x)"));
  EXPECT_EQ(opener.opened(1), "https://example.com/a b;$(touch x)\n");
  // Without the handler the error names the failure.
  opener.env.set("PATH", (opener.tmp / "empty").string());
  auto missing = open_url("https://example.com/");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with("could not open your mail app: ")) << missing.error().display();
}

TEST(Links, TheVaultSettingsFileAndItsLocale) {
  EXPECT_EQ(config_json_path(), home_product_dir() / ".tallyfern" / "config.json");
  EXPECT_EQ(read_locale_setting(), std::nullopt);
  fs::create_directories(config_json_path().parent_path());
  for (const auto& [text, locale] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {R"({"locale":"sv|FI"})", "sv|FI"}, {R"({"locale":7})", std::nullopt}, {"not json", std::nullopt}}) {
    std::ofstream(config_json_path()) << text;
    EXPECT_EQ(read_locale_setting(), locale) << text;
  }
  fs::remove_all(home_product_dir());
}

class HelpLists : public ::testing::Test {
 protected:
  NullShell shell;
  runtime::Runtime rt{1};
  daemon::Owned owned;
  pty::Session session;
  tray::Shown shown;
  AppContext app{shell, rt, owned, session, shown, "Hearthly"};
  Dispatcher dispatcher{app};
  OpenerOnPath opener;

  void TearDown() override { fs::remove_all(base::app_cache_dir() / "vaults"); }

  std::pair<bool, std::string> call(std::string name) { return call_command(dispatcher, std::move(name)); }
};

TEST_F(HelpLists, TheListAndItsFileComeFromTheDaemon) {
  EXPECT_EQ(call("help_list"), std::make_pair(false, std::string("no daemon port file")));
  qm::testing::TempDir files;
  const fs::path list = files.write("help list.md", "- one\n");
  struct Case {
    std::string reply;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {R"({"ok":true,"path":7})", false, "the daemon named no file"},
      {R"({"ok":true})", false, "the daemon named no file"},
      {R"({"ok":true,"path":")" + (files / "gone.md").string() + R"("})", false, "there is no list file yet"},
      {R"({"ok":false,"error":"no list here"})", false, "no list here"},
      {R"({"ok":true,"path":")" + list.string() + R"("})", true, "null"},
  };
  for (const Case& c : cases) {
    testing::VaultDaemon daemon(vault_root_dir(), testing::VaultDaemon::answering("/hy/help-list", c.reply));
    EXPECT_EQ(call("help_list_open_file"), std::make_pair(c.ok, c.text)) << c.reply;
  }
  EXPECT_EQ(opener.opened(1), list.string() + "\n");
  testing::VaultDaemon daemon(vault_root_dir(),
                              testing::VaultDaemon::answering("/hy/help-list", R"({"ok":true,"items":[]})"));
  EXPECT_EQ(call("help_list"), std::make_pair(true, std::string(R"({"items":[],"ok":true})")));
}

}  // namespace
}  // namespace qm::desktop
