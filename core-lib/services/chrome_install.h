// The browser the agents drive. On this platform nothing installs one per
// user: the check finds a Chromium-family program by program lookup
// (Debian's chromium first) and, when there is none, answers with the
// package to install. The Windows installer's decisions (which running
// process is Google's installer, whether a signature is Google's, the
// installer's file name, the signature query) are kept as pure rules.
//
//   auto browser = install_chrome();   // the path found, or Setup("... apt-get install chromium")
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::services {

inline constexpr std::string_view kBrowserInstallHint = "sudo apt-get install chromium";

struct ChromeInstallError {
  enum class Kind { download, unverified, setup };
  Kind kind = Kind::setup;
  std::string message;
  // `Setup("...")`, the message quoted and escaped.
  std::string text() const;
};

// The browser programs looked for, in order.
inline constexpr std::string_view kBrowserPrograms[] = {
    "chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "brave-browser", "microsoft-edge"};

// The first browser program that program lookup finds; `lookup` is
// resolve_program when empty.
std::optional<std::string> find_browser(const std::function<std::optional<std::string>(std::string_view)>& lookup = {});

// The browser in use: its path when one is found, else a Setup failure that
// names the package to install.
std::expected<std::string, ChromeInstallError> install_chrome(
    const std::function<std::optional<std::string>(std::string_view)>& lookup = {});

// Google's installer among running processes: a name beginning with
// "chromesetup" in any case, or "updater.exe" from a "googleupdater" folder.
bool is_google_installer_process(std::string_view name, std::string_view exe_path);
// "Valid|<subject>" whose subject has the component "O=Google LLC".
bool installer_signature_accepted(std::string_view answer);
// "ChromeSetup-<pid>-<ms since the epoch>.exe".
std::string chrome_installer_file_name(std::uint32_t pid, std::int64_t epoch_ms);
// The signature query for an installer path, single quotes doubled.
std::string authenticode_script(std::string_view installer_path);

}  // namespace qm::services
