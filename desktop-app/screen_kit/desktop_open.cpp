#include "desktop-app/screen_kit/desktop_open.h"

#include <fmt/format.h>

#include <thread>

#include "base/paths.h"
#include "desktop-app/screen_kit/screen_helpers.h"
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

}  // namespace qm::desktop
