#include "platform/system.h"

#include <signal.h>
#include <sys/sysinfo.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace qm::platform {

Result<std::string> host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0)
    return fail(Error::from_errno(errno).context("cannot read the host name"));
  return std::string(buf, ::strnlen(buf, sizeof buf));
}

std::optional<std::uint64_t> total_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

bool process_is_running(std::int64_t pid) {
  // kill(0) and kill(-n) address process groups, not one process.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // EPERM: the process exists but belongs to someone else.
  return errno == EPERM;
}

std::int64_t current_process_id() { return ::getpid(); }

namespace {

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const std::size_t first = text->find_first_not_of(kSpace);
  if (first == std::string::npos) return std::nullopt;
  return text->substr(first, text->find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view value = line.substr(key.size() + 1);
    if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
      return std::string(value);
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> os_version_text_from(const std::optional<std::string>& long_text,
                                                const std::optional<std::string>& short_text) {
  if (auto l = trimmed(long_text)) return l;
  return trimmed(short_text);
}

std::optional<std::string> os_version_text() {
  std::string release;
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    release = text.str();
    break;
  }
  std::optional<std::string> short_text = os_release_value(release, "VERSION_ID");
  if (!trimmed(short_text)) {
    struct utsname name {};
    if (::uname(&name) == 0) short_text = std::string(name.release);
  }
  return os_version_text_from(os_release_value(release, "PRETTY_NAME"), short_text);
}

bool gpu_device_present() {
  std::error_code ec;
  for (const char* device : {"/dev/nvidia0", "/dev/kfd"})
    if (std::filesystem::exists(device, ec)) return true;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().native().starts_with("renderD")) return true;
  return false;
}

}  // namespace qm::platform
