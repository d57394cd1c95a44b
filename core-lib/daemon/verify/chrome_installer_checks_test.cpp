#include "core-lib/daemon/verify/chrome_installer_checks.h"

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"

namespace qm::daemon {
namespace {

TEST(ChromeInstallerChecks, InstallerProcessesByNameAndUpdaterPath) {
  struct Case {
    std::string_view name, path;
    bool installer;
  } cases[] = {
      {"ChromeSetup-4242-1700000000000.exe", "", true},
      {"chromesetup.exe", "C:\\Users\\a\\Downloads\\chromesetup.exe", true},
      {"chromesetu.exe", "", false},
      {"Updater.exe", "C:\\Program Files\\Google\\GoogleUpdater\\130.0\\updater.exe", true},
      {"updater.exe", "C:\\Program Files\\Other\\updater.exe", false},
      {"updater.exe", "", false},
      {"UPDATER.EXE.old", "C:\\GoogleUpdater\\x", false},
      {"chromesetup", "", true},
      {"short", "googleupdater", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_chrome_installer_process(c.name, c.path), c.installer) << c.name;
}

TEST(ChromeInstallerChecks, SignatureOutputsNameGoogleOrNot) {
  EXPECT_TRUE(authenticode_says_google("Valid|CN=Google LLC, O=Google LLC, L=Mountain View"));
  EXPECT_TRUE(authenticode_says_google("  Valid |CN=Google LLC,   O=Google LLC  "));
  EXPECT_FALSE(authenticode_says_google("NotSigned|"));
  EXPECT_FALSE(authenticode_says_google("Valid|CN=Someone, O=Someone Else"));
  EXPECT_FALSE(authenticode_says_google("Valid"));
  EXPECT_FALSE(authenticode_says_google("HashMismatch|O=Google LLC"));
  EXPECT_FALSE(authenticode_says_google("Valid|O=Google LLC Inc"));

  const std::string authority = "Authority=Developer ID Application: Google LLC (EQHXZ8M8AV)";
  EXPECT_EQ(authority.size(), 59u);
  EXPECT_TRUE(codesign_says_google("Executable=/x\n  " + authority +
                                   "\nAuthority=Apple Root CA\n\tTeamIdentifier=EQHXZ8M8AV\n"));
  EXPECT_FALSE(codesign_says_google(authority + "\nTeamIdentifier=OTHERTEAM1\n"));
  EXPECT_FALSE(codesign_says_google("TeamIdentifier=EQHXZ8M8AV\n"));
  EXPECT_FALSE(codesign_says_google(""));
}

TEST(ChromeInstallerChecks, NamesPlacesAndAForgivenAttempt) {
  EXPECT_EQ(chrome_setup_file_name(4242, 1700000000000), "ChromeSetup-4242-1700000000000.exe");
  EXPECT_EQ(chrome_setup_file_name(1, 0), "ChromeSetup-1-0.exe");
  EXPECT_EQ(mac_applications_dir(true, "/Users/ada"), "/Applications");
  EXPECT_EQ(mac_applications_dir(false, "/Users/ada"), "/Users/ada/Applications");

  EXPECT_TRUE(forgive_failed_attempt({}, false));
  EXPECT_FALSE(forgive_failed_attempt(fail("timed out"), false));
  qm::testing::LogCapture logs;
  EXPECT_TRUE(forgive_failed_attempt(fail("timed out"), true));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].message,
            "chrome install: this attempt failed (timed out) but Chrome is installed; taking that");
}

}  // namespace
}  // namespace qm::daemon
