#include "desktop-app/daemon_link/help_lists.h"

#include <fmt/format.h>

#include <thread>

#include "core-lib/codec/json_reader.h"
#include "core-lib/utils/paths.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

qm::Result<void> start_detached(std::string_view program, std::vector<std::string> args) {
  platform::SpawnOptions options;
  options.program = std::string(program);
  options.args = std::move(args);
  options.outlives_parent = true;  // the opened program stays when we end
  auto child = platform::Child::spawn(options);
  if (!child) return qm::fail(child.error().display());
  std::thread([child = std::move(*child)]() mutable { child.wait(); }).detach();
  return {};
}

qm::Result<void> open_url(std::string_view url) {
  if (auto started = start_detached("xdg-open", {std::string(url)}); !started) {
    return qm::fail(started.error().context("could not open your mail app"));
  }
  return {};
}

std::string percent_encode_for_link(std::string_view text) { return percent_encode_keeping(text, "~"); }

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
