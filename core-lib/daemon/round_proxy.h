// The way a round reaches the internet: an HTTP proxy of the daemon's that
// tunnels (CONNECT) and forwards plain http to the host names on its list
// and nowhere else. A round has a network of its own with nothing in it but
// its bridges; this proxy, on a Unix socket bound into the round's sandbox,
// is its only way out.
//
//   ProxyRule rule{.hosts = {"api.anthropic.com"}, .round = "tf-dreamer-weekly-..."};
//   serve_proxy_connection(fd, rule);   // one client connection, to its end
//
// Rules:
// - The host must be on the list, by name (letter case and a final dot
//   aside); an address written as the host is refused unless listed.
// - The name is resolved here, and only to an address that
//   `address_allowed` lets through (public unicast addresses: never
//   loopback, private, link-local, shared, multicast or reserved ones, in
//   their IPv4 and IPv6 forms, IPv4 carried in IPv6 included); the proxy
//   connects to the address it checked, so a second lookup cannot move it.
// - Every refusal is logged with the host's name and answered 403 with the
//   reason; a host that cannot be reached is answered 502.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace qm::daemon {

// Whether `literal` (an IPv4 or IPv6 address in text form) is a public
// unicast address. False for any text that is not an address.
bool address_is_public(std::string_view literal);

// Whether `host` names one of `allowed`.
bool host_is_listed(std::string_view host, const std::vector<std::string>& allowed);

struct ProxyRule {
  std::vector<std::string> hosts;
  // Named in the log lines of refusals.
  std::string round;
  std::function<bool(std::string_view literal)> address_allowed = address_is_public;
};

// Where a request may go: the checked addresses of `host` (text form), or
// why not (the text of the refusal).
struct ProxyDestination {
  std::vector<std::string> addresses;
  std::string refusal;  // empty when allowed
};
ProxyDestination proxy_destination(std::string_view host, const ProxyRule& rule);

// Serves one client connection (the descriptor is the caller's; it is not
// closed here) until either side ends: the request head, the check, then
// the bytes both ways.
void serve_proxy_connection(int fd, const ProxyRule& rule);

// A TCP connection to `address` (text form) on `port`, within 10 seconds;
// an empty descriptor when none could be made.
platform::Fd connect_to_address(const std::string& address, std::uint16_t port);

// Copies bytes both ways between two connected stream sockets until both
// directions have ended (each end's close is passed on as a half close).
void splice_both_ways(int a, int b);

}  // namespace qm::daemon
