// Tests that open a vault in its own window without starting a program: a
// window record says this test process already shows the vault, so opening
// it brings that window forward, which the application log tells.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "decisions/desktop_choices.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/windows/vault_windows.h"

namespace qm::desktop::fakes {

// Writes the record and answers its path (remove it when done).
inline std::filesystem::path window_already_open(const std::filesystem::path& vault) {
  const std::filesystem::path record = *windows_cache_dir() / (vault_window_key(vault.string()) + ".json");
  std::filesystem::create_directories(record.parent_path());
  std::ofstream(record) << window_record_text(
      {vault.string(), static_cast<std::uint32_t>(::getpid()), 0, false, std::string(decisions::kDesktopBuildStamp)});
  return record;
}

// How often the log says the vault's window was brought forward.
inline std::size_t times_brought_forward(const std::filesystem::path& vault) {
  std::ifstream in(app_log_path(), std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  const std::string line = vault.string() + " already has a window; brought it forward";
  std::size_t n = 0;
  for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

}  // namespace qm::desktop::fakes
