#include "desktop-app/windows/startup.h"

#include <unistd.h>

#include <string_view>

#include <fmt/format.h>

#include "base/paths.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/daemon_link/session_folders.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

// A port written in decimal digits alone, 0 to 65535.
std::optional<std::uint16_t> port_number(std::string_view text) {
  unsigned long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || n > 65535) return std::nullopt;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (text.empty() || n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

std::string current_folder_text() {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return ec ? std::string("?") : here.string();
}

}  // namespace

std::optional<fs::path> app_local_dir() {
  const fs::path folder = base::app_cache_dir().parent_path();
  if (folder.empty() || !folder.is_absolute()) return std::nullopt;
  return folder;
}

fs::path first_seen_path(const fs::path& folder) { return folder / "first-run-sent" / "first_seen"; }

std::optional<ServeOptions> read_serve_options(int argc, const char* const* argv) {
  ServeOptions options;
  bool refused = false;
  // The whole line is read: a request for help anywhere in it is answered
  // with the usage line even beside a word that is refused.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--vault") {
      ++i;
    } else if (arg.starts_with("--vault=")) {
      continue;
    } else if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--port" && i + 1 < argc) {
      const auto port = port_number(argv[++i]);
      if (port) options.port = *port;
      refused = refused || !port;
    } else {
      refused = true;
    }
  }
  if (options.help) return ServeOptions{.help = true};
  if (refused) return std::nullopt;
  return options;
}

std::optional<fs::path> enter_working_folder() {
  const fs::path vault = vault_root_dir();
  const fs::path cwd = app_agent_cwd_dir(vault);
  std::error_code ec;
  auto folder = session_folder_check(false, vault.string(), cwd.string(), app_home_dir().string(),
                                     fs::exists(vault, ec), is_vault_dir(vault));
  if (!folder) {
    append_app_log("floor",
                   fmt::format("could not establish a working directory ({}) — this process stays in {},"
                               "                  and anything spawned without an explicit cwd will inherit it",
                               folder.error().display(), current_folder_text()));
    return std::nullopt;
  }
  if (::chdir(folder->c_str()) != 0) {
    const std::string why = std::strerror(errno);
    append_app_log("floor",
                   fmt::format("could not move to {} ({}) — still in {}", *folder, why, current_folder_text()));
    return std::nullopt;
  }
  append_app_log("floor", fmt::format("working directory set to {}", *folder));
  return fs::path(*folder);
}

}  // namespace qm::desktop
