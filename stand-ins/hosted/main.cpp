// hosted: the stand-in of the maker's hosted services (bug reports and user
// messages) on a loopback port. It checks every request's signature with the
// report signing key, as the real service does, writes each request it
// received as one JSON line into its log, and answers with the status a
// test asks for.
//
//   QM_REPORT_SIGNING_KEY=<key> hosted <port file> <request log> [status]
//
// It binds 127.0.0.1 on a free port and writes the port into the port file;
// a request whose signature does not match is answered 401 and still logged
// (with "signature_ok": false). It ends on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "platform/hmac.h"
#include "stand-ins/vudu/http_wire.h"
#include "stand-ins/vudu/request_loop.h"

namespace {}  // namespace

int main(int argc, char** argv) {
  using namespace qm;
  if (argc < 3) {
    std::fprintf(stderr, "usage: hosted <port file> <request log> [status]\n");
    return 2;
  }
  const char* key_text = std::getenv("QM_REPORT_SIGNING_KEY");
  const std::string key = key_text ? key_text : "";
  const int status = argc > 3 ? std::atoi(argv[3]) : 201;
  return standins::serve_requests(
      "hosted", argv[1], 16, [&](vudu::Connection& connection, const vudu::Request& head, const std::string& text) {
        const std::string stamp(head.header("x-bug-report-timestamp").value_or(""));
        const std::string signature(head.header("x-bug-report-signature").value_or(""));
        const bool signed_ok = !key.empty() && signature == platform::hmac_sha256_hex(key, stamp + "." + text);
        json::Value line = json::Value::object();
        line["method"] = head.method;
        line["path"] = head.target;
        line["content_type"] = std::string(head.header("content-type").value_or(""));
        line["timestamp"] = stamp;
        line["signature"] = signature;
        line["signature_ok"] = signed_ok;
        line["body"] = text;
        std::ofstream(argv[2], std::ios::app) << json::to_text(line) << "\n";
        if (!signed_ok) {
          connection.respond(401, "application/json", R"({"error":"bad signature"})");
        } else {
          connection.respond(status, "application/json",
                             status < 300 ? R"({"received":true})" : R"({"error":"refused"})");
        }
      });
}
