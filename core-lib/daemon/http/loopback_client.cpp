#include "core-lib/daemon/http/loopback_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace qm::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;

std::optional<std::string> ClientReply::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

Result<ClientReply> loopback_request(std::uint16_t port, const ClientRequest& request,
                                     std::chrono::milliseconds timeout) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  bhttp::request<bhttp::string_body> req;
  req.method_string(request.method);
  req.target(request.target);
  req.version(11);
  bool has_host = false;
  for (const auto& [name, value] : request.headers) {
    req.insert(name, value);
    if (beast::iequals(name, "host")) has_host = true;
  }
  if (!has_host) req.set(bhttp::field::host, request.address + ":" + std::to_string(port));
  if (request.body) {
    req.body() = *request.body;
    req.prepare_payload();
  }
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(16 * 1024 * 1024);
  if (request.method == "HEAD") parser.skip(true);
  beast::error_code failure;

  stream.expires_after(timeout);
  beast::error_code bad_address;
  const auto address = asio::ip::make_address_v4(request.address, bad_address);
  if (bad_address) return qm::fail("not an address: " + request.address);
  stream.async_connect(tcp::endpoint(address, port), [&](beast::error_code ec) {
    if (ec) {
      failure = ec;
      return;
    }
    bhttp::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
      if (ec) {
        failure = ec;
        return;
      }
      bhttp::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) { failure = ec; });
    });
  });
  io.run();
  if (failure) {
    if (failure == beast::error::timeout) return qm::fail("operation timed out");
    return qm::fail(failure.message());
  }
  ClientReply out;
  auto& res = parser.get();
  out.status = res.result_int();
  for (const auto& field : res) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers.emplace_back(std::move(name), std::string(field.value()));
  }
  out.body = std::move(res.body());
  return out;
}

}  // namespace qm::http
