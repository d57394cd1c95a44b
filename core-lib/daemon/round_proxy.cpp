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
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/child_process.h"

namespace qm::daemon {
namespace {

constexpr std::string_view kProxyLog = "quillmoor::daemon::round_proxy";
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr int kHeadWaitMs = 30'000;
constexpr int kConnectWaitMs = 10'000;

using V6 = std::array<std::uint8_t, 16>;

// How an address in a special-purpose range is judged: never public, or by
// the IPv4 address it carries (from byte `v4_at` on).
struct SpecialRange {
  std::string_view prefix;  // "address/length"
  int v4_at = -1;           // -1: never public
};

// The special-purpose ranges of IANA's IPv4 and IPv6 registries, and the
// multicast and retired ones beside them: no address in one is public,
// though the registries call a few (anycast services, AS112) reachable.
// The first range an address lies in decides; an address in none is
// public in IPv4, and in IPv6 only in global unicast (2000::/3).
constexpr SpecialRange kSpecialRanges[] = {
    {"0.0.0.0/8"},            // this network
    {"10.0.0.0/8"},           // private
    {"100.64.0.0/10"},        // shared address space (carrier NAT)
    {"127.0.0.0/8"},          // loopback
    {"169.254.0.0/16"},       // link-local
    {"172.16.0.0/12"},        // private
    {"192.0.0.0/24"},         // IETF protocol assignments
    {"192.0.2.0/24"},         // documentation (TEST-NET-1)
    {"192.31.196.0/24"},      // AS112
    {"192.52.193.0/24"},      // AMT
    {"192.88.99.0/24"},       // 6to4 relay anycast (retired)
    {"192.168.0.0/16"},       // private
    {"192.175.48.0/24"},      // AS112 direct delegation
    {"198.18.0.0/15"},        // benchmarking
    {"198.51.100.0/24"},      // documentation (TEST-NET-2)
    {"203.0.113.0/24"},       // documentation (TEST-NET-3)
    {"224.0.0.0/4"},          // multicast
    {"240.0.0.0/4"},          // reserved, and the broadcast address
    {"::ffff:0:0/96", 12},    // IPv4-mapped: the IPv4 address decides
    {"::ffff:0:0:0/96", 12},  // IPv4-translated
    {"::/96"},                // unspecified, loopback, IPv4-compatible (retired)
    {"64:ff9b::/96", 12},     // IPv4/IPv6 translation, well-known prefix
    {"64:ff9b:1::/48"},       // IPv4/IPv6 translation, local use
    {"100::/64"},             // discard-only
    {"100:0:0:1::/64"},       // dummy prefix
    {"2001::/23"},            // IETF protocol assignments: Teredo, benchmarking, ORCHID, AMT, AS112
    {"2001:db8::/32"},        // documentation
    {"2002::/16", 2},         // 6to4: the IPv4 address it leads to decides
    {"2620:4f:8000::/48"},    // AS112 direct delegation
    {"3fff::/20"},            // documentation
    {"5f00::/16"},            // segment routing (SRv6) identifiers
    {"fc00::/7"},             // unique local
    {"fe80::/10"},            // link-local
    {"fec0::/10"},            // site-local (retired)
    {"ff00::/8"},             // multicast
};

struct ParsedRange {
  int family = 0;
  V6 net{};
  int bits = 0;
  int v4_at = -1;
};

ParsedRange parsed(const SpecialRange& range) {
  ParsedRange out;
  const std::size_t slash = range.prefix.find('/');
  const std::string address(range.prefix.substr(0, slash));
  std::from_chars(range.prefix.data() + slash + 1, range.prefix.data() + range.prefix.size(), out.bits);
  out.v4_at = range.v4_at;
  out.family = ::inet_pton(AF_INET, address.c_str(), out.net.data()) == 1 ? AF_INET : AF_INET6;
  if (out.family == AF_INET6 && ::inet_pton(AF_INET6, address.c_str(), out.net.data()) != 1) out.family = 0;
  return out;
}

const std::vector<ParsedRange>& special_ranges() {
  static const std::vector<ParsedRange> ranges = [] {
    std::vector<ParsedRange> out;
    for (const SpecialRange& range : kSpecialRanges) out.push_back(parsed(range));
    return out;
  }();
  return ranges;
}

bool in_range(const std::uint8_t* address, const ParsedRange& range) {
  const int whole = range.bits / 8, rest = range.bits % 8;
  if (std::memcmp(address, range.net.data(), static_cast<std::size_t>(whole)) != 0) return false;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (address[whole] & mask) == (range.net[static_cast<std::size_t>(whole)] & mask);
}

bool is_public(const std::uint8_t* address, int family) {
  for (const ParsedRange& range : special_ranges()) {
    if (range.family != family || !in_range(address, range)) continue;
    return range.v4_at >= 0 && is_public(address + range.v4_at, AF_INET);
  }
  return family == AF_INET || (address[0] & 0xe0) == 0x20;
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
  V6 bytes{};
  if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return is_public(bytes.data(), AF_INET);
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return is_public(bytes.data(), AF_INET6);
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
    const void* where = a->ai_family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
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
    out.refusal =
        fmt::format("{} resolves only to addresses a round may not reach (loopback, private or reserved)", host);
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
    log::warn(kProxyLog, "the round {}'s request to {} (port {}): the host could not be reached", rule.round, host,
              port);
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
