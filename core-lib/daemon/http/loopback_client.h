// A small HTTP/1.1 client for servers on this machine's loopback interface:
// one request, one whole reply, one time limit over connecting, sending and
// receiving. The daemon status probe asks through it; tests drive the server
// with it.
//
//   auto reply = loopback_request(port, {.target = "/status"}, std::chrono::seconds(5));
//   if (reply && reply->status == 200) ... reply->body ...
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace qm::http {

struct ClientRequest {
  std::string method = "GET";
  std::string target = "/";
  // Sent as given; Host is "<address>:<port>" unless given here.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::optional<std::string> body{};
  // The loopback address connected to.
  std::string address = "127.0.0.1";
};

struct ClientReply {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::optional<std::string> header(std::string_view lower_name) const;
};

// Fails on a refused or broken connection, a malformed reply, a reply body
// over 16 MiB, or when `timeout` passes first.
Result<ClientReply> loopback_request(std::uint16_t port, const ClientRequest& request,
                                     std::chrono::milliseconds timeout);

}  // namespace qm::http
