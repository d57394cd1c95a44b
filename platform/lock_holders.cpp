#include "platform/lock_holders.h"

#include <sys/stat.h>

#include <charconv>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/proc_files.h"

namespace qm::platform {
namespace fs = std::filesystem;
namespace {

struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
};

// One lock line of /proc/locks or of an fdinfo file:
// "1: POSIX  ADVISORY  WRITE 1234 fe:00:10968996 0 EOF".
struct LockLine {
  bool ofd = false;
  bool write = false;
  std::int64_t pid = 0;
  std::uint64_t inode = 0;
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

template <class T>
bool number(std::string_view text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Record locks only: flock and leases never stand in a record lock's way.
std::optional<LockLine> parse_lock_line(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string number_mark, kind, mode, access, pid, where, first, last;
  in >> number_mark >> kind;
  if (kind == "->") return std::nullopt;  // a waiter, not a holder
  in >> mode >> access >> pid >> where >> first >> last;
  if (!in || (kind != "POSIX" && kind != "OFDLCK")) return std::nullopt;
  LockLine out;
  out.ofd = kind == "OFDLCK";
  out.write = access == "WRITE";
  const auto colon = where.rfind(':');
  if (colon == std::string::npos || !number(std::string_view(where).substr(colon + 1), out.inode) ||
      !number(std::string_view(pid), out.pid) || !number(std::string_view(first), out.first))
    return std::nullopt;
  if (last != "EOF") {
    std::uint64_t end = 0;
    if (!number(std::string_view(last), end)) return std::nullopt;
    out.last = end;
  }
  return out;
}

bool same_file(const std::string& fd_link, const FileKey& key) {
  struct stat st {};
  return ::stat(fd_link.c_str(), &st) == 0 && st.st_dev == key.device && st.st_ino == key.inode;
}

// Whether process `pid` has the file open through one of its descriptors.
bool holds_open(std::int64_t pid, const FileKey& key) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : proc_folder_names(folder))
    if (same_file(folder + "/" + fd, key)) return true;
  return false;
}

}  // namespace

std::vector<HeldLock> locks_held_on(const std::vector<fs::path>& files) {
  std::vector<std::optional<FileKey>> keys;
  for (const fs::path& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0)
      keys.push_back(FileKey{st.st_dev, st.st_ino});
    else
      keys.emplace_back();
  }
  std::set<std::tuple<std::size_t, std::int64_t, bool, bool, std::uint64_t, std::optional<std::uint64_t>>> seen;
  std::vector<HeldLock> out;
  const auto add = [&](std::size_t file, std::int64_t pid, const LockLine& line) {
    if (seen.emplace(file, pid, line.ofd, line.write, line.first, line.last).second)
      out.push_back(HeldLock{file, pid, line.ofd, line.write, line.first, line.last});
  };

  bool unnamed_ofd = false;
  std::istringstream table(read_proc_file("/proc/locks").value_or(""));
  for (std::string text; std::getline(table, text);) {
    const auto line = parse_lock_line(text);
    if (!line) continue;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!keys[i] || keys[i]->inode != line->inode) continue;
      if (line->pid <= 0)
        unnamed_ofd = true;
      else if (holds_open(line->pid, *keys[i]))
        add(i, line->pid, *line);
    }
  }
  if (!unnamed_ofd) return out;

  // Each descriptor's own locks, for those the table names no process of.
  for (const std::string& pid_text : proc_folder_names("/proc")) {
    std::int64_t pid = 0;
    if (!number(std::string_view(pid_text), pid)) continue;
    const std::string base = "/proc/" + pid_text;
    for (const std::string& fd : proc_folder_names(base + "/fdinfo")) {
      std::istringstream info(read_proc_file(base + "/fdinfo/" + fd).value_or(""));
      for (std::string text; std::getline(info, text);) {
        if (!text.starts_with("lock:")) continue;
        const auto line = parse_lock_line(std::string_view(text).substr(5));
        if (!line || !line->ofd) continue;
        for (std::size_t i = 0; i < keys.size(); ++i)
          if (keys[i] && keys[i]->inode == line->inode && same_file(base + "/fd/" + fd, *keys[i])) add(i, pid, *line);
      }
    }
  }
  return out;
}

}  // namespace qm::platform
