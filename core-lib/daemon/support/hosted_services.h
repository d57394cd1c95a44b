// The maker's hosted services (bug reports, user messages) as this program
// reaches them: their address and the report signing key are settings of
// the machine, given in the environment, never in the vault, config.json or
// the program; every request is signed and bounded in time.
//
//   QM_HOSTED_SERVICES_URL=https://support.example   (or http://127.0.0.1:port for a stand-in)
//   QM_REPORT_SIGNING_KEY=<64 hexadecimal characters>
//
//   auto sent = post_signed_json("/api/bug-reports", body_text);
//   if (!sent) ...;                       // the client's error text
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::string_view kHostedServicesUrlVariable = "QM_HOSTED_SERVICES_URL";
inline constexpr std::string_view kReportSigningKeyVariable = "QM_REPORT_SIGNING_KEY";
inline constexpr std::chrono::seconds kHostedServiceTimeout{30};

// HMAC-SHA256 of the time stamp's decimal text, ".", and the body, under the
// key's characters, as 64 lower-case hexadecimal digits.
std::string sign_bug_report(std::uint64_t timestamp_ms, std::string_view body, std::string_view key);

struct HostedReply {
  int status = 0;
  std::string body;
};

// POSTs the JSON body to the path of the hosted services with the signature
// headers, within 30 seconds; the error text when it cannot be sent (no
// address or key set, no connection, no answer in time).
Result<HostedReply> post_signed_json(std::string_view path, const std::string& body);

}  // namespace qm::daemon
