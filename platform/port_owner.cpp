#include "platform/port_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proc_files.h"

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

// One row of /proc/net/tcp or /proc/net/tcp6, as far as these look-ups read it.
struct TcpRow {
  std::string_view local, remote;  // address in the kernel's hex form
  unsigned local_port = 0, remote_port = 0;
  std::string_view state;
  unsigned uid = 0;
  std::string_view inode;
};

bool parse_hex_port(std::string_view endpoint, std::string_view& address, unsigned& port) {
  const std::size_t colon = endpoint.find(':');
  if (colon == std::string_view::npos) return false;
  address = endpoint.substr(0, colon);
  auto [end, ec] = std::from_chars(endpoint.data() + colon + 1, endpoint.data() + endpoint.size(), port, 16);
  return ec == std::errc() && end == endpoint.data() + endpoint.size();
}

// Calls `row` for each well-formed row of the table; stops when it returns true.
template <class F>
void scan_tcp_table(const char* table, F&& row) {
  std::istringstream in(read_proc_file(table).value_or(""));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::string_view fields[10];
    std::size_t n = 0, at = 0;
    while (n < 10) {
      at = line.find_first_not_of(' ', at);
      if (at == std::string::npos) break;
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      fields[n++] = std::string_view(line).substr(at, end - at);
      at = end;
    }
    if (n < 10) continue;
    TcpRow r;
    if (!parse_hex_port(fields[1], r.local, r.local_port) || !parse_hex_port(fields[2], r.remote, r.remote_port))
      continue;
    r.state = fields[3];
    auto [e, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), r.uid);
    if (ec != std::errc()) continue;
    r.inode = fields[9];
    if (row(r)) return;
  }
}

// Inodes of this user's listening sockets on the port.
std::vector<std::string> listening_inodes(std::uint16_t port) {
  std::vector<std::string> inodes;
  const unsigned me = ::getuid();
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    scan_tcp_table(table, [&](const TcpRow& r) {
      if (r.state == "0A" && r.local_port == port && is_loopback_or_any(r.local) && r.uid == me && r.inode != "0")
        inodes.emplace_back(r.inode);
      return false;
    });
  }
  return inodes;
}

// One socket's two ends. An IPv4 address seen through an IPv6 socket
// (::ffff:a.b.c.d) is kept as IPv4.
struct Ends {
  int family = AF_INET;
  unsigned char local[16] = {};
  unsigned char remote[16] = {};
  std::uint16_t local_port = 0, remote_port = 0;
  std::size_t size() const { return family == AF_INET ? 4 : 16; }
};

bool take_address(const sockaddr_storage& ss, int& family, unsigned char out[16], std::uint16_t& port) {
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    family = AF_INET;
    std::memcpy(out, &a->sin_addr, 4);
    port = ntohs(a->sin_port);
    return true;
  }
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    port = ntohs(a->sin6_port);
    if (std::memcmp(&a->sin6_addr, kMapped, 12) == 0) {
      family = AF_INET;
      std::memcpy(out, reinterpret_cast<const unsigned char*>(&a->sin6_addr) + 12, 4);
    } else {
      family = AF_INET6;
      std::memcpy(out, &a->sin6_addr, 16);
    }
    return true;
  }
  return false;
}

// The ends of the socket at the other side of `fd`: its local end is our peer.
std::optional<Ends> peer_socket_ends(int fd) {
  sockaddr_storage ours{}, theirs{};
  socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0)
    return std::nullopt;
  Ends e;
  int ours_family = 0;
  if (!take_address(theirs, e.family, e.local, e.local_port) ||
      !take_address(ours, ours_family, e.remote, e.remote_port) || ours_family != e.family)
    return std::nullopt;
  return e;
}

// The same ends as an IPv6 socket sees an IPv4 connection.
Ends as_mapped(const Ends& v4) {
  Ends e = v4;
  e.family = AF_INET6;
  for (unsigned char* a : {e.local, e.remote}) {
    unsigned char v[4];
    std::memcpy(v, a, 4);
    std::memset(a, 0, 16);
    a[10] = a[11] = 0xff;
    std::memcpy(a + 12, v, 4);
  }
  return e;
}

struct SocketOwner {
  std::uint32_t uid = 0;
  bool held = false;  // some process still has the socket open
};

enum class Asked { answered, unavailable };

// Asks sock_diag for the TCP socket with exactly these ends.
Asked diag_lookup(const Ends& ends, std::optional<SocketOwner>& owner) {
  owner.reset();
  const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return Asked::unavailable;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = static_cast<std::uint8_t>(ends.family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  request.body.id.idiag_sport = htons(ends.local_port);
  request.body.id.idiag_dport = htons(ends.remote_port);
  std::memcpy(request.body.id.idiag_src, ends.local, ends.size());
  std::memcpy(request.body.id.idiag_dst, ends.remote, ends.size());
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof request)) {
    ::close(nl);
    return Asked::unavailable;
  }
  alignas(nlmsghdr) char reply[8192];
  ssize_t got;
  do {
    got = ::recv(nl, reply, sizeof reply, 0);
  } while (got < 0 && errno == EINTR);
  ::close(nl);
  if (got < 0) return Asked::unavailable;
  // The walk of NLMSG_OK and NLMSG_NEXT with the bytes left counted unsigned,
  // as the header's length is; a step is capped at what is left (a last
  // message need not fill its padding), so the count cannot wrap.
  char* at = reply;
  auto left = static_cast<std::size_t>(got);
  while (left >= sizeof(nlmsghdr)) {
    auto* h = reinterpret_cast<nlmsghdr*>(at);
    if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > left) break;
    const std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(h->nlmsg_len), left);
    at += step;
    left -= step;
    if (h->nlmsg_type == NLMSG_ERROR) {
      const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // No such socket is an answer; anything else means sock_diag cannot help.
      return e->error == -ENOENT ? Asked::answered : Asked::unavailable;
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    // Only the socket asked for: a look-up may fall back to a listener.
    if (m->idiag_family != ends.family || ntohs(m->id.idiag_sport) != ends.local_port ||
        ntohs(m->id.idiag_dport) != ends.remote_port || std::memcmp(m->id.idiag_src, ends.local, ends.size()) != 0 ||
        std::memcmp(m->id.idiag_dst, ends.remote, ends.size()) != 0)
      continue;
    owner = SocketOwner{m->idiag_uid, m->idiag_inode != 0};
    return Asked::answered;
  }
  return Asked::answered;
}

bool same_address(std::string_view hex, const unsigned char* want, std::size_t size) {
  unsigned char b[16] = {};
  if (hex.size() != size * 2) return false;
  for (std::size_t i = 0; i < size / 4; ++i)
    if (!hex_word_bytes(hex.substr(i * 8, 8), b + i * 4)) return false;
  return std::memcmp(b, want, size) == 0;
}

// The same look-up in the kernel's text tables.
std::optional<SocketOwner> table_lookup(const Ends& ends) {
  std::optional<SocketOwner> owner;
  scan_tcp_table(ends.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", [&](const TcpRow& r) {
    if (r.local_port != ends.local_port || r.remote_port != ends.remote_port || r.state == "0A" ||
        !same_address(r.local, ends.local, ends.size()) || !same_address(r.remote, ends.remote, ends.size()))
      return false;
    owner = SocketOwner{r.uid, r.inode != "0"};
    return true;
  });
  return owner;
}

std::optional<SocketOwner> socket_owner(const Ends& ends) {
  std::optional<SocketOwner> owner;
  if (diag_lookup(ends, owner) == Asked::unavailable) owner = table_lookup(ends);
  return owner;
}

}  // namespace

std::optional<std::int64_t> loopback_port_owner(std::uint16_t port) {
  std::vector<std::string> inodes = listening_inodes(port);
  if (inodes.empty()) return std::nullopt;
  std::vector<std::string> wanted;
  for (const std::string& i : inodes) wanted.push_back("socket:[" + i + "]");
  const unsigned me = ::getuid();
  for (const std::int64_t pid : proc_pids()) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    struct stat st {};
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != me) continue;
    for (const std::string& fd : proc_folder_names(proc / "fd")) {
      std::error_code link_ec;
      std::string target = fs::read_symlink(proc / "fd" / fd, link_ec).string();
      if (link_ec) continue;
      for (const std::string& w : wanted)
        if (target == w) return pid;
    }
  }
  return std::nullopt;
}

namespace {

std::optional<std::uint32_t> peer_uid(int fd, std::optional<SocketOwner> (*lookup)(const Ends&)) {
  const std::optional<Ends> peer = peer_socket_ends(fd);
  if (!peer) return std::nullopt;
  std::optional<SocketOwner> owner = lookup(*peer);
  // An IPv4 client may have connected from an IPv6 socket.
  if (!owner && peer->family == AF_INET) owner = lookup(as_mapped(*peer));
  // A socket no process holds any more (closed, or waiting out its end)
  // tells no owner: the kernel reports it as root's.
  if (!owner || !owner->held) return std::nullopt;
  return owner->uid;
}

}  // namespace

std::optional<std::uint32_t> tcp_peer_uid(int fd) { return peer_uid(fd, socket_owner); }

std::optional<std::uint32_t> detail::tcp_peer_uid_from_tables(int fd) { return peer_uid(fd, table_lookup); }

bool tcp_peer_is_this_user(int fd) {
  const std::optional<std::uint32_t> uid = tcp_peer_uid(fd);
  return uid && *uid == ::geteuid();
}

bool unix_peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace qm::platform
