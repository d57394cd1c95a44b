#include "desktop-app/daemon_link/session_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/paths.h"
#include "base/text.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/shipped_programs.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/files.h"

namespace qm::desktop {
namespace {

TEST(SessionFolders, TheRuleRefusesNoFolderTheHomeFolderAndAMissingOrForeignVault) {
  EXPECT_EQ(session_folder_check(false, "/missing", " /cwd ", "/home/ada", false, false), "/cwd");
  EXPECT_EQ(session_folder_check(true, "/home/ada/Tallyfern", "/cwd", "/home/ada", true, true), "/home/ada/Tallyfern");
  EXPECT_TRUE(session_folder_check(true, "  ", "/cwd", "/home/ada", true, true)
                  .error()
                  .display()
                  .starts_with("No folder resolved"));
  for (std::string_view home_again : {"/home/ada", "/home/ada/", " /home/ada//"}) {
    EXPECT_EQ(session_folder_check(true, home_again, "/cwd", "/home/ada", true, true).error().display(),
              "Refusing to start a session in " + std::string(base::trim(home_again)) +
                  ": that is the home folder, not a folder of ours. Nothing was spawned.")
        << home_again;
  }
  // Letter case tells two folders apart here; a blank home refuses nothing.
  EXPECT_TRUE(session_folder_check(true, "/home/Ada", "/cwd", "/home/ada", true, true));
  EXPECT_TRUE(session_folder_check(true, "/home/ada", "/cwd", " ", true, true));
  EXPECT_EQ(session_folder_check(true, "/v", "/cwd", "/home/ada", false, false).error().display(),
            "The vault folder is not there yet: /v. Nothing was spawned — finish setting up your books first.");
  EXPECT_EQ(session_folder_check(true, "/v", "/cwd", "/home/ada", true, false).error().display(),
            "/v exists but is not one of ours, so I will not open a session in it. Nothing was spawned.");
}

TEST(SessionFolders, AStepSessionOnAMissingVaultIsRefusedAndLogged) {
  const auto scratch = step_session_folder("scratch");
  ASSERT_TRUE(scratch) << scratch.error().display();
  EXPECT_TRUE(std::filesystem::is_directory(*scratch));
  EXPECT_TRUE(scratch->ends_with("agent-cwd"));
  std::error_code ec;
  std::filesystem::remove_all(vault_root_dir(), ec);
  const auto refused = step_session_folder(std::nullopt);
  ASSERT_FALSE(refused);
  const std::string text = platform::read_file(app_log_path()).value_or("");
  EXPECT_NE(text.find("[session] refusing to open a pane: " + refused.error().display()), std::string::npos) << text;
  EXPECT_EQ(browser_handover_path(), vault_root_dir() / ".tallyfern" / "browser-handover.json");
}

TEST(SessionFolders, SessionNamesAreCheckedBeforeAnythingRuns) {
  for (std::string_view bad : {"", "a b", "a;b", "x/y"}) EXPECT_FALSE(psmux_has_session(bad)) << bad;
  EXPECT_FALSE(psmux_has_session(std::string(200, 'a')));
  EXPECT_TRUE(check_session_name(std::string(199, 'a')));
  EXPECT_TRUE(check_session_name("step-install.v_2"));
  // No session of this name runs on the system's server.
  auto none = psmux_has_session("qm-desktop-test-no-such-session");
  if (none) {
    EXPECT_FALSE(*none);
  }
}

TEST(AppLog, OneFileForEveryTagWithTheMarkFirst) {
  std::error_code ec;
  std::filesystem::remove(app_log_path(), ec);
  append_app_log("floor", "first\nline");
  append_app_log("launch", "second");
  const std::string text = platform::read_file(app_log_path()).value_or("");
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF")) << text;
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos);
  EXPECT_NE(text.find("Z [floor] first\nline\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Z [launch] second\n"), std::string::npos) << text;
  EXPECT_EQ(app_log_path().filename(), "Tallyfern.log");
}

TEST(AppLog, HelpersAreFoundOnlyBesideTheProgramAndByPlainName) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const auto found = terminal_helper_path(self.filename().string());
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(*found, self);
  EXPECT_EQ(terminal_helper_path("no-such-helper").error().display(),
            "no-such-helper is missing. This installation is damaged — reinstalling fixes it. Looked in: " +
                (self.parent_path() / "no-such-helper").string());
  for (std::string_view bad : {"", ".", "..", "../bin/sh", "/bin/sh"}) EXPECT_FALSE(terminal_helper_path(bad)) << bad;
}

}  // namespace
}  // namespace qm::desktop
