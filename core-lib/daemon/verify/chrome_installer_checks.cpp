#include "core-lib/daemon/verify/chrome_installer_checks.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kChromeInstallLog = "quillmoor::daemon::chrome_install";
constexpr std::string_view kGoogleTeam = "TeamIdentifier=EQHXZ8M8AV";
constexpr std::string_view kGoogleAuthority = "Authority=Developer ID Application: Google LLC (EQHXZ8M8AV)";

// Whether a line of `text`, trimmed, is exactly `wanted`.
bool has_line(std::string_view text, std::string_view wanted) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (base::trim(text.substr(0, end)) == wanted) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

bool is_chrome_installer_process(std::string_view name, std::string_view executable_path) {
  const std::string lower = base::ascii_lower(name);
  if (lower.size() < 11) return false;
  if (lower.starts_with("chromesetup")) return true;
  return lower == "updater.exe" && base::ascii_lower(executable_path).find("googleupdater") != std::string::npos;
}

bool authenticode_says_google(std::string_view output) {
  const std::size_t bar = output.find('|');
  const std::string_view status = output.substr(0, bar);
  std::string_view subject = bar == std::string_view::npos ? std::string_view() : output.substr(bar + 1);
  if (base::trim(status) != "Valid") return false;
  while (true) {
    const std::size_t comma = subject.find(',');
    if (base::trim(subject.substr(0, comma)) == "O=Google LLC") return true;
    if (comma == std::string_view::npos) return false;
    subject.remove_prefix(comma + 1);
  }
}

bool codesign_says_google(std::string_view output) {
  return has_line(output, kGoogleTeam) && has_line(output, kGoogleAuthority);
}

std::string chrome_setup_file_name(std::uint32_t process_id, std::uint64_t milliseconds) {
  return fmt::format("ChromeSetup-{}-{}.exe", process_id, milliseconds);
}

std::filesystem::path mac_applications_dir(bool system_wide, const std::filesystem::path& home) {
  return system_wide ? std::filesystem::path("/Applications") : home / "Applications";
}

Result<void> forgive_failed_attempt(Result<void> attempt, bool chrome_installed) {
  if (attempt || !chrome_installed) return attempt;
  log::info(kChromeInstallLog, "chrome install: this attempt failed ({}) but Chrome is installed; taking that",
            attempt.error().display());
  return {};
}

}  // namespace qm::daemon
