#include "core-lib/services/chrome_install.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>

#include "core-lib/services/program_lookup.h"
#include "base/debug_quote.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::services {

namespace {

constexpr std::string_view kChromeInstallLog = "quillmoor::services::chrome_install";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string ChromeInstallError::text() const {
  const char* name = kind == Kind::download ? "Download" : kind == Kind::unverified ? "Unverified" : "Setup";
  return fmt::format("{}({})", name, base::debug_quoted(message));
}

std::optional<std::string> find_browser(const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  for (std::string_view name : kBrowserPrograms) {
    if (auto found = lookup ? lookup(name) : resolve_program(name)) return found;
  }
  return std::nullopt;
}

std::expected<std::string, ChromeInstallError> install_chrome(
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  if (auto found = find_browser(lookup)) return *found;
  log::info(kChromeInstallLog, "chrome install: no Chromium-family browser found; it is installed with `{}`",
            kBrowserInstallHint);
  return std::unexpected(ChromeInstallError{
      ChromeInstallError::Kind::setup,
      fmt::format("no Chromium-family browser is installed; install one with `{}`", kBrowserInstallHint)});
}

bool is_google_installer_process(std::string_view name, std::string_view exe_path) {
  const std::string n = lower(name);
  return n.starts_with("chromesetup") ||
         (n == "updater.exe" && lower(exe_path).find("googleupdater") != std::string::npos);
}

bool installer_signature_accepted(std::string_view answer) {
  const std::size_t bar = answer.find('|');
  if (bar == std::string_view::npos || base::trim(answer.substr(0, bar)) != "Valid") return false;
  std::string_view subject = answer.substr(bar + 1);
  while (true) {
    const std::size_t comma = subject.find(',');
    if (base::trim(subject.substr(0, comma)) == "O=Google LLC") return true;
    if (comma == std::string_view::npos) return false;
    subject.remove_prefix(comma + 1);
  }
}

std::string chrome_installer_file_name(std::uint32_t pid, std::int64_t epoch_ms) {
  return fmt::format("ChromeSetup-{}-{}.exe", pid, std::max<std::int64_t>(epoch_ms, 0));
}

std::string authenticode_script(std::string_view installer_path) {
  std::string path;
  for (char c : installer_path) path += c == '\'' ? std::string("''") : std::string(1, c);
  return fmt::format(
      "$s = Get-AuthenticodeSignature -LiteralPath '{}'; \"$($s.Status)|$($s.SignerCertificate.Subject)\"", path);
}

}  // namespace qm::services
