// quillmoor_daemon: the background service of one vault and the command-line
// tool. Until the daemon runs, it shows where this machine's application
// folders are.
#include <fmt/core.h>

#include <filesystem>
#include <optional>

#include "core-lib/utils/paths.h"
#include "platform/folders.h"

namespace {

std::string shown(const std::optional<std::filesystem::path>& path) {
  return path ? path->string() : std::string("(none)");
}

}  // namespace

int main() {
  using namespace qm;
  auto config = platform::config_folder();
  if (config) *config /= "Tallyfern";
  fmt::print("home:    {}\n", shown(utils::home_dir()));
  fmt::print("logs:    {}\n", utils::app_logs_dir().string());
  fmt::print("cache:   {}\n", utils::app_cache_dir().string());
  fmt::print("temp:    {}\n", utils::app_temp_dir().string());
  fmt::print("config:  {}\n", shown(config));
  return 0;
}
