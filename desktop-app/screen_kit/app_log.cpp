#include "desktop-app/screen_kit/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <string>

#include "base/paths.h"
#include "desktop-app/screen_kit/chosen_vault.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

fs::path app_logs_folder() { return base::app_logs_dir(); }

fs::path app_log_path() { return app_logs_folder() / (base::app_display_name() + ".log"); }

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

}  // namespace qm::desktop
