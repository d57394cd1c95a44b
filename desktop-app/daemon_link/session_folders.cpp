#include "desktop-app/daemon_link/session_folders.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/services/consent/acceptance_record.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

qm::Result<void> check_session_name(std::string_view name) {
  if (name.empty() || name.size() > 199) return qm::fail("a session name has 1 to 199 characters");
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return qm::fail("a session name holds only letters, digits, \"-\", \".\" and \"_\"");
  }
  return {};
}

qm::Result<bool> psmux_has_session(std::string_view name) {
  if (auto ok = check_session_name(name); !ok) return qm::fail(ok.error());
  if (!agents::is_app_session_name(name)) return qm::fail(fmt::format("{} is not one of this app's sessions", name));
  // Asked of the server by the exact name ("=name"), so that the setup
  // steps' sessions count as well as the rounds', and no other session's
  // name that merely begins the same way.
  auto has = agents::system_tmux_has_session(fmt::format("={}", name));
  if (!has) return qm::fail(has.error().display());
  return *has;
}

fs::path app_agent_cwd_dir(const fs::path& root) {
  const fs::path folder = desktop_vault_cache_dir(root) / "agent-cwd";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

qm::Result<std::string> session_folder_check(bool use_vault, std::string_view vault, std::string_view agent_cwd,
                                             std::string_view home, bool exists, bool is_vault) {
  auto folder = decisions::session_folder_check({.use_vault = use_vault,
                                                 .vault = std::string(vault),
                                                 .agent_folder = std::string(agent_cwd),
                                                 .home = std::string(home),
                                                 .vault_exists = exists,
                                                 .is_vault = is_vault});
  if (!folder) return qm::fail(folder.error().message());
  return std::move(*folder);
}

qm::Result<std::string> step_session_folder(const std::optional<std::string>& kind) {
  const bool use_vault = !(kind && *kind == "scratch");
  const fs::path vault = vault_root_dir();
  const fs::path cwd = app_agent_cwd_dir(vault);
  const auto home = base::home_dir();
  std::error_code ec;
  auto folder = session_folder_check(use_vault, vault.string(), cwd.string(), home ? home->string() : std::string(),
                                     fs::exists(vault, ec), is_vault_dir(vault));
  if (!folder) append_app_log("session", "refusing to open a pane: " + folder.error().display());
  return folder;
}

fs::path browser_handover_path() { return services::acceptance_record_path(vault_root_dir()); }

}  // namespace qm::desktop
