#include "platform/port_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A hex word of /proc/net/tcp: the address bytes as the kernel keeps them,
// printed as one native-endian 32-bit number.
bool hex_word_bytes(std::string_view hex, unsigned char out[4]) {
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  if (ec != std::errc() || p != hex.data() + hex.size()) return false;
  std::memcpy(out, &v, 4);
  return true;
}

bool is_loopback_or_any(std::string_view addr) {
  unsigned char b[16] = {};
  if (addr.size() == 8) {
    if (!hex_word_bytes(addr, b)) return false;
    return b[0] == 127 || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0);
  }
  if (addr.size() != 32) return false;
  for (int i = 0; i < 4; ++i)
    if (!hex_word_bytes(addr.substr(static_cast<size_t>(i) * 8, 8), b + i * 4)) return false;
  static const unsigned char kAny[16] = {};
  static const unsigned char kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(b, kAny, 16) == 0 || std::memcmp(b, kLoop, 16) == 0) return true;
  return std::memcmp(b, kMapped, 12) == 0 && (b[12] == 127 || (b[12] | b[13] | b[14] | b[15]) == 0);
}

// Inodes of this user's listening sockets on the port.
std::vector<std::string> listening_inodes(std::uint16_t port) {
  std::vector<std::string> inodes;
  const unsigned me = ::getuid();
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
      if (!(ls >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
      if (state != "0A") continue;  // LISTEN
      size_t colon = local.find(':');
      if (colon == std::string::npos) continue;
      unsigned p = 0;
      auto [end, ec] = std::from_chars(local.data() + colon + 1, local.data() + local.size(), p, 16);
      if (ec != std::errc() || p != port) continue;
      if (!is_loopback_or_any(std::string_view(local).substr(0, colon))) continue;
      unsigned owner = 0;
      auto [e2, ec2] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
      if (ec2 != std::errc() || owner != me) continue;
      if (inode != "0") inodes.push_back(inode);
    }
  }
  return inodes;
}

}  // namespace

std::optional<std::int64_t> loopback_port_owner(std::uint16_t port) {
  std::vector<std::string> inodes = listening_inodes(port);
  if (inodes.empty()) return std::nullopt;
  std::vector<std::string> wanted;
  for (const std::string& i : inodes) wanted.push_back("socket:[" + i + "]");
  std::error_code ec;
  const unsigned me = ::getuid();
  for (const fs::directory_entry& proc : fs::directory_iterator("/proc", ec)) {
    const std::string name = proc.path().filename().string();
    std::int64_t pid = 0;
    auto [end, perr] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (perr != std::errc() || end != name.data() + name.size()) continue;
    struct stat st {};
    if (::stat(proc.path().c_str(), &st) != 0 || st.st_uid != me) continue;
    std::error_code fd_ec;
    for (const fs::directory_entry& fd : fs::directory_iterator(proc.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      std::string target = fs::read_symlink(fd.path(), link_ec).string();
      if (link_ec) continue;
      for (const std::string& w : wanted)
        if (target == w) return pid;
    }
  }
  return std::nullopt;
}

}  // namespace qm::platform
