#include "platform/proc_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace qm::platform {

std::optional<std::string> read_proc_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::vector<std::string> proc_folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  // readdir ends with a null at the end and on an error alike: an error here
  // is the folder's process ending, which ends the list too.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(dir);
  return out;
}

std::vector<std::int64_t> proc_pids() {
  std::vector<std::int64_t> out;
  for (const std::string& name : proc_folder_names("/proc")) {
    std::int64_t pid = 0;
    auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err == std::errc() && end == name.data() + name.size() && pid > 0) out.push_back(pid);
  }
  return out;
}

namespace {

// The next field after `at`, past one separating space.
bool next_number(std::string_view text, std::size_t& at, std::int64_t& value) {
  if (at >= text.size() || text[at] != ' ') return false;
  ++at;
  auto [end, err] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (err != std::errc()) return false;
  at = static_cast<std::size_t>(end - text.data());
  return true;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // "pid (comm) state ppid pgrp session ..."
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 3 > text.size() || text[close + 1] != ' ') return std::nullopt;
  ProcStat stat;
  stat.state = text[close + 2];
  std::size_t at = close + 3;
  if (!next_number(text, at, stat.parent) || !next_number(text, at, stat.group) || !next_number(text, at, stat.session))
    return std::nullopt;
  // The start time is the 22nd field, 16 after the session.
  std::int64_t field = 0;
  for (int skipped = 0; skipped < 15; ++skipped)
    if (!next_number(text, at, field)) return stat;
  if (next_number(text, at, field) && field > 0) stat.started = static_cast<std::uint64_t>(field);
  return stat;
}

std::optional<ProcStat> read_proc_stat(std::int64_t pid) {
  auto text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  return parse_proc_stat(*text);
}

}  // namespace qm::platform
