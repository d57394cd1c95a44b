#include "base/temp_leftovers.h"

#include <charconv>

#include "platform/system.h"

namespace qm::base {

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_leftover(const fs::directory_entry& entry, fs::file_time_type written_before) {
  std::error_code ec;
  if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return false;
  const auto pid = temp_file_writer(entry.path().filename().native());
  if (!pid || *pid == platform::current_process_id() || platform::process_is_running(*pid)) return false;
  const auto written = entry.last_write_time(ec);
  return !ec && written < written_before;
}

}  // namespace

std::optional<std::int64_t> temp_file_writer(std::string_view name) {
  // ".<name>.<pid>.<counter>.tmp", <name> not empty.
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - 4);
  const auto counter_dot = rest.rfind('.');
  if (counter_dot == std::string_view::npos || !all_digits(rest.substr(counter_dot + 1))) return std::nullopt;
  rest = rest.substr(0, counter_dot);
  const auto pid_dot = rest.rfind('.');
  if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
  const std::string_view pid_text = rest.substr(pid_dot + 1);
  if (!all_digits(pid_text)) return std::nullopt;
  std::int64_t pid = 0;
  auto [end, err] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (err != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::size_t sweep_temp_leftovers_under(const fs::path& folder, fs::file_time_type written_before, bool whole_tree) {
  std::size_t removed = 0;
  std::error_code ec;
  auto take = [&](const fs::directory_entry& entry) {
    std::error_code gone;
    if (is_leftover(entry, written_before) && fs::remove(entry.path(), gone)) ++removed;
  };
  if (!whole_tree) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) take(*it);
    return removed;
  }
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == ".git" && it->is_directory(ec)) {
      it.disable_recursion_pending();
      continue;
    }
    take(*it);
  }
  return removed;
}

}  // namespace qm::base
