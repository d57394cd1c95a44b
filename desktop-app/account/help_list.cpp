#include "desktop-app/account/help_list.h"

#include <filesystem>

#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/desktop_open.h"

namespace fs = std::filesystem;

namespace qm::desktop {

qm::Result<json::Value> fetch_help_list() {
  const auto& route = models::routes::kHelpListView;
  auto reply = get_from_daemon(route);
  if (!reply) return qm::fail(reply.error());
  return check_daemon_reply(*reply, route.path);
}

qm::Result<void> help_list_open_file() {
  auto list = fetch_help_list();
  if (!list) return qm::fail(list.error());
  const json::Value* path = list->find("path");
  if (path == nullptr || !path->is_string()) return qm::fail(std::string("the daemon named no file"));
  const std::string file(path->as_string().view());
  std::error_code ec;
  if (file.empty() || !fs::exists(file, ec)) return qm::fail(std::string("there is no list file yet"));
  // A path that begins with "-" would read as an option of the opener.
  const std::string target = file.starts_with('-') ? "./" + file : file;
  if (auto started = start_detached("xdg-open", {target}); !started) {
    return qm::fail(started.error().context("could not open it"));
  }
  return {};
}

}  // namespace qm::desktop
