#include "core-lib/services/chrome_install.h"

#include <gtest/gtest.h>

namespace qm::services {
namespace {

TEST(BrowserCheck, FindsAChromiumFamilyBrowserOrNamesThePackage) {
  auto only = [](std::string_view present) {
    return [present](std::string_view name) -> std::optional<std::string> {
      if (name == present) return "/usr/bin/" + std::string(name);
      return std::nullopt;
    };
  };
  EXPECT_EQ(install_chrome(only("google-chrome")), "/usr/bin/google-chrome");
  auto missing = install_chrome(only("firefox"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ChromeInstallError::Kind::setup);
  EXPECT_NE(missing.error().message.find("sudo apt-get install chromium"), std::string::npos);
  EXPECT_EQ((ChromeInstallError{ChromeInstallError::Kind::unverified, "say \"no\""}.text()),
            "Unverified(\"say \\\"no\\\"\")");
}

TEST(BrowserCheck, TheWindowsInstallersRules) {
  EXPECT_TRUE(is_google_installer_process("CHROMESETUP-1.exe", ""));
  EXPECT_TRUE(is_google_installer_process("updater.exe", "C:\\Program Files\\GoogleUpdater\\updater.exe"));
  EXPECT_FALSE(is_google_installer_process("updater.exe", "C:\\Other\\updater.exe"));
  EXPECT_TRUE(installer_signature_accepted("Valid|CN=Google LLC, O=Google LLC, L=Mountain View"));
  EXPECT_FALSE(installer_signature_accepted("Valid|CN=Google LLC, O=Someone"));
  EXPECT_FALSE(installer_signature_accepted("NotSigned|"));
  EXPECT_EQ(chrome_installer_file_name(42, -5), "ChromeSetup-42-0.exe");
  EXPECT_EQ(authenticode_script("C:\\it's\\a.exe"),
            "$s = Get-AuthenticodeSignature -LiteralPath 'C:\\it''s\\a.exe'; "
            "\"$($s.Status)|$($s.SignerCertificate.Subject)\"");
}

}  // namespace
}  // namespace qm::services
