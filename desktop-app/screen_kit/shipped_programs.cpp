#include "desktop-app/screen_kit/shipped_programs.h"

#include <unistd.h>

#include <fmt/format.h>

#include <string>

namespace fs = std::filesystem;

namespace qm::desktop {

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
  return qm::fail(fmt::format("{} is missing. This installation is damaged — reinstalling fixes it. Looked in: {}",
                              program, looked));
}

}  // namespace qm::desktop
