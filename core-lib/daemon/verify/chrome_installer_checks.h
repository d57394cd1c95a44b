// The small checks the Chrome installer of the environment set-up relies on:
// whether a running process is Google's installer (never start a second),
// whether a signature check's output names Google (never run a download that
// does not), the download's file name, where a Mac copy goes, and a failed
// attempt forgiven when Chrome is installed all the same. Pure: the runs of
// the platform tools whose output is read here belong to the installer.
//
//   if (!authenticode_says_google(output)) return fail("the download is not Google's");
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::daemon {

// Google's downloaded installer ("chromesetup…"), or Google's updater
// ("updater.exe" under a "googleupdater" folder); ASCII case ignored.
bool is_chrome_installer_process(std::string_view name, std::string_view executable_path);

// "<status>|<subject>": status "Valid" and a subject piece "O=Google LLC".
bool authenticode_says_google(std::string_view output);

// codesign's lines: Google's team identifier and its Developer ID authority.
bool codesign_says_google(std::string_view output);

// "ChromeSetup-<pid>-<milliseconds>.exe".
std::string chrome_setup_file_name(std::uint32_t process_id, std::uint64_t milliseconds);

// "/Applications", or the Applications folder of `home`.
std::filesystem::path mac_applications_dir(bool system_wide, const std::filesystem::path& home);

// The attempt's result, except that a failure counts as success when Chrome
// is installed anyway (logged).
Result<void> forgive_failed_attempt(Result<void> attempt, bool chrome_installed);

}  // namespace qm::daemon
