#include "core-lib/daemon/round_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core-lib/utils/log.h"
#include "platform/child_process.h"

namespace qm::daemon {
namespace {

constexpr std::string_view kProxyLog = "quillmoor::daemon::round_proxy";
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr int kHeadWaitMs = 30'000;
constexpr int kConnectWaitMs = 10'000;

using V4 = std::array<std::uint8_t, 4>;

bool v4_in(const V4& a, std::uint8_t b0, std::uint8_t b1, int prefix) {
  const std::uint32_t value = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
  const std::uint32_t net = (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16);
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (value & mask) == (net & mask);
}

bool v4_is_public(const V4& a) {
  // This network, private, shared (carrier NAT), loopback, link-local,
  // protocol assignments, documentation, benchmarking, multicast, reserved
  // and broadcast.
  if (v4_in(a, 0, 0, 8) || v4_in(a, 10, 0, 8) || v4_in(a, 100, 64, 10) || v4_in(a, 127, 0, 8) ||
      v4_in(a, 169, 254, 16) || v4_in(a, 172, 16, 12) || v4_in(a, 192, 168, 16) || v4_in(a, 198, 18, 15) ||
      v4_in(a, 224, 0, 4) || v4_in(a, 240, 0, 4))
    return false;
  const auto in24 = [&](std::uint8_t x, std::uint8_t y, std::uint8_t z) { return a[0] == x && a[1] == y && a[2] == z; };
  return !(in24(192, 0, 0) || in24(192, 0, 2) || in24(198, 51, 100) || in24(203, 0, 113));
}

bool v6_is_public(const std::array<std::uint8_t, 16>& a) {
  const auto zero = [&](std::size_t from, std::size_t to) {
    return std::all_of(a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t b) { return b == 0; });
  };
  const auto embedded_v4 = [&](std::size_t at) { return V4{a[at], a[at + 1], a[at + 2], a[at + 3]}; };
  // ::, ::1 and the old IPv4-compatible form ::a.b.c.d.
  if (zero(0, 12)) return false;
  // IPv4 carried in IPv6: mapped (::ffff:a.b.c.d), translated (::ffff:0:a.b.c.d)
  // and the well-known NAT64 prefix (64:ff9b::a.b.c.d): the IPv4 address decides.
  if (zero(0, 10) && a[10] == 0xff && a[11] == 0xff) return v4_is_public(embedded_v4(12));
  if (zero(0, 8) && a[8] == 0xff && a[9] == 0xff && a[10] == 0 && a[11] == 0) return v4_is_public(embedded_v4(12));
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b) return zero(4, 12) && v4_is_public(embedded_v4(12));
  // 6to4 (2002:a.b.c.d::): the IPv4 address it leads to decides.
  if (a[0] == 0x20 && a[1] == 0x02) return v4_is_public(embedded_v4(2));
  if ((a[0] & 0xfe) == 0xfc) return false;                   // unique local fc00::/7
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;   // link-local fe80::/10
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return false;   // site-local fec0::/10
  if (a[0] == 0xff) return false;                            // multicast
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) return false;  // documentation
  if (a[0] == 0x01 && a[1] == 0x00 && zero(2, 8)) return false;                    // discard 100::/64
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x00 && a[3] == 0x00) return false;  // Teredo 2001::/32
  // Only the global unicast range is assigned for use.
  return (a[0] & 0xe0) == 0x20;
}

std::string lower_host(std::string_view host) {
  std::string out(host);
  while (!out.empty() && out.back() == '.') out.pop_back();
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void answer(int fd, unsigned status, std::string_view reason, std::string_view text) {
  std::string body(text);
  body += '\n';
  write_all(fd, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
                            "Connection: close\r\n\r\n{}",
                            status, reason, body.size(), body));
}

// The request's head (through the blank line) and what came after it.
std::optional<std::pair<std::string, std::string>> read_head(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    if (const std::size_t end = got.find("\r\n\r\n"); end != std::string::npos)
      return std::pair{got.substr(0, end + 4), got.substr(end + 4)};
    if (got.size() > kHeadLimit) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kHeadWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// "host:port", "[v6]:port" or, with a default port, "host".
std::optional<std::pair<std::string, std::uint16_t>> split_authority(std::string_view text,
                                                                     std::optional<std::uint16_t> default_port) {
  std::string_view host = text, port_text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port_text = rest.substr(1);
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  std::uint16_t port = 0;
  if (port_text.empty()) {
    if (!default_port) return std::nullopt;
    port = *default_port;
  } else {
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || port == 0) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  return std::pair{std::string(host), port};
}

}  // namespace

platform::Fd connect_to_address(const std::string& address, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return {};
  }
  platform::Fd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS) return {};
    pollfd p{fd.get(), POLLOUT, 0};
    int ready = 0;
    do ready = ::poll(&p, 1, kConnectWaitMs);
    while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    if (ready <= 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return {};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {

// The head with its request line in origin form and without the headers
// meant for the proxy.
std::string origin_form_head(std::string_view head, std::string_view method, std::string_view path,
                             std::string_view version) {
  std::string out = fmt::format("{} {} {}\r\n", method, path, version);
  std::string_view rest = head.substr(head.find("\r\n") + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const std::string name = lower_host(line.substr(0, line.find(':')));
    if (name == "proxy-connection" || name == "proxy-authorization") continue;
    out.append(line);
    out += "\r\n";
  }
  return out;
}

}  // namespace

bool address_is_public(std::string_view literal) {
  const std::string text(literal);
  std::array<std::uint8_t, 16> bytes{};
  if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return v4_is_public(V4{bytes[0], bytes[1], bytes[2], bytes[3]});
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return v6_is_public(bytes);
  return false;
}

bool host_is_listed(std::string_view host, const std::vector<std::string>& allowed) {
  const std::string wanted = lower_host(host);
  if (wanted.empty()) return false;
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& h) { return lower_host(h) == wanted; });
}

ProxyDestination proxy_destination(std::string_view host, const ProxyRule& rule) {
  ProxyDestination out;
  if (!host_is_listed(host, rule.hosts)) {
    out.refusal = fmt::format("{} is not a host a round may reach", host);
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string name = lower_host(host);
  if (const int failed = ::getaddrinfo(name.c_str(), nullptr, &hints, &found); failed != 0) {
    out.refusal = fmt::format("{} could not be resolved: {}", host, ::gai_strerror(failed));
    return out;
  }
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    if (!::inet_ntop(a->ai_family, where, text, sizeof text)) continue;
    const std::string address(text);
    if (rule.address_allowed(address) &&
        std::find(out.addresses.begin(), out.addresses.end(), address) == out.addresses.end())
      out.addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (out.addresses.empty())
    out.refusal = fmt::format("{} resolves only to addresses a round may not reach (loopback, private or reserved)", host);
  return out;
}

void splice_both_ways(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  bool open[2] = {true, true};
  char buffer[64 * 1024];
  while (open[0] || open[1]) {
    for (int i = 0; i < 2; ++i) fds[i].events = open[i] ? POLLIN : 0;
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int to = i == 0 ? b : a;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        open[i] = false;
        ::shutdown(to, SHUT_WR);
        if (n < 0) return;  // reset: nothing more goes either way
        continue;
      }
      if (!write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

void serve_proxy_connection(int fd, const ProxyRule& rule) {
  auto got = read_head(fd);
  if (!got) return;
  const auto& [head, early] = *got;
  const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  const std::size_t first = line.find(' '), second = line.rfind(' ');
  if (first == std::string_view::npos || second == first) {
    answer(fd, 400, "Bad Request", "the proxy could not read the request line");
    return;
  }
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  const bool tunnel = method == "CONNECT";
  std::optional<std::pair<std::string, std::uint16_t>> authority;
  std::string path = "/";
  if (tunnel) {
    authority = split_authority(target, std::nullopt);
  } else if (target.size() > 7 && lower_host(target.substr(0, 7)) == "http://") {
    std::string_view rest = target.substr(7);
    const std::size_t slash = rest.find_first_of("/?");
    if (slash != std::string_view::npos) {
      path = std::string(rest.substr(slash));
      if (path.front() == '?') path.insert(path.begin(), '/');
    }
    std::string_view host_part = rest.substr(0, slash);
    if (host_part.find('@') != std::string_view::npos) host_part = {};  // no user names in a proxied address
    authority = split_authority(host_part, 80);
  }
  if (!authority) {
    answer(fd, 400, "Bad Request", "the proxy takes CONNECT host:port or an absolute http:// address");
    return;
  }
  const auto& [host, port] = *authority;
  const ProxyDestination destination = proxy_destination(host, rule);
  if (!destination.refusal.empty()) {
    log::warn(kProxyLog, "refused the round {}'s request to {} (port {}): {}", rule.round, host, port,
              destination.refusal);
    answer(fd, 403, "Forbidden", destination.refusal);
    return;
  }
  platform::Fd upstream;
  for (const std::string& address : destination.addresses)
    if ((upstream = connect_to_address(address, port))) break;
  if (!upstream) {
    log::warn(kProxyLog, "the round {}'s request to {} (port {}): the host could not be reached", rule.round, host, port);
    answer(fd, 502, "Bad Gateway", fmt::format("{} could not be reached", host));
    return;
  }
  if (tunnel) {
    if (!write_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) return;
  } else if (!write_all(upstream.get(), origin_form_head(head, method, path, version))) {
    return;
  }
  if (!early.empty() && !write_all(upstream.get(), early)) return;
  splice_both_ways(fd, upstream.get());
}

}  // namespace qm::daemon
