#include "desktop-app/daemon_link/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <string>

#include "core-lib/utils/paths.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

fs::path app_logs_folder() { return utils::app_logs_dir(); }

fs::path app_log_path() { return app_logs_folder() / (utils::app_display_name() + ".log"); }

void append_app_log(std::string_view tag, std::string_view message) {
  std::error_code ec;
  fs::create_directories(app_logs_folder(), ec);
  if (ec) return;
  // Opened for each line and closed again, so no writer holds the file
  // between lines; O_APPEND keeps lines of several threads whole.
  const int fd = ::open(app_log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string line;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size == 0) line = "\xEF\xBB\xBF";
  const auto vault = chosen_vault();
  const std::string name = vault ? vault->filename().string() : std::string();
  if (!name.empty()) {
    line += fmt::format("{} [{} @ {}] {}\n", now_utc_stamp(), tag, name, message);
  } else {
    line += fmt::format("{} [{}] {}\n", now_utc_stamp(), tag, message);
  }
  [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

qm::Result<fs::path> terminal_helper_path(std::string_view program) {
  if (program.empty() || program == "." || program == ".." || program.find('/') != std::string_view::npos ||
      program.find('\0') != std::string_view::npos) {
    return qm::fail(fmt::format("{} is not the name of a program", program));
  }
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string looked;
  if (!ec && !exe.parent_path().empty()) {
    const fs::path candidate = exe.parent_path() / std::string(program);
    if (fs::is_regular_file(candidate, ec)) {
      const std::string line = fmt::format("helper {}: {} (beside the app)\n", program, candidate.string());
      [[maybe_unused]] const auto n = ::write(2, line.data(), line.size());
      return candidate;
    }
    looked = candidate.string();
  }
  return qm::fail(
      fmt::format("{} is missing. This installation is damaged — reinstalling fixes it. Looked in: {}", program, looked));
}

}  // namespace qm::desktop
