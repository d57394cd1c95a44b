#include "desktop-app/spoken/vault_reveal.h"

#include <fmt/format.h>

#include <algorithm>

#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/desktop_open.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

qm::Result<fs::path> reveal_target(std::string_view path, const fs::path& vault) {
  auto refused = [&] { return qm::fail(fmt::format("{} is not inside this vault", path)); };
  if (path.empty() || path.find('\0') != std::string_view::npos) return refused();
  std::error_code ec;
  const fs::path target = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return refused();
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return refused();
  // Component by component: a sibling "Vault2" does not lie inside "Vault".
  auto [root_end, target_at] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (root_end != root.end()) return refused();
  (void)target_at;
  if (fs::is_directory(target, ec)) return target;
  return target.parent_path();
}

qm::Result<void> reveal_in_vault(std::string_view path) {
  auto target = reveal_target(path, vault_root_dir());
  if (!target) return qm::fail(target.error());
  if (auto started = start_detached("xdg-open", {target->string()}); !started) {
    return qm::fail(started.error().context("could not open the file manager"));
  }
  return {};
}

}  // namespace qm::desktop
