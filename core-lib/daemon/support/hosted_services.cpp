#include "core-lib/daemon/support/hosted_services.h"

#include <fmt/core.h>

#include <cstdlib>

#include "base/http_client.h"
#include "base/secure_url.h"
#include "platform/hmac.h"

namespace qm::daemon {

namespace {

std::string setting(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

std::uint64_t now_ms() {
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

// A report carries log tails: it travels encrypted, or stays on this machine.
bool is_allowed_base(std::string_view base) { return base::is_https_or_loopback_http(base); }

}  // namespace

std::string sign_bug_report(std::uint64_t timestamp_ms, std::string_view body, std::string_view key) {
  return platform::hmac_sha256_hex(key, fmt::format("{}.{}", timestamp_ms, body));
}

Result<HostedReply> post_signed_json(std::string_view path, const std::string& body) {
  std::string base = setting(kHostedServicesUrlVariable);
  const std::string key = setting(kReportSigningKeyVariable);
  if (base.empty())
    return fail(fmt::format("no address of the hosted services is set ({})", kHostedServicesUrlVariable));
  if (key.empty()) return fail(fmt::format("no report signing key is set ({})", kReportSigningKeyVariable));
  if (!is_allowed_base(base))
    return fail(fmt::format("the hosted services address must be https (plain http only on this machine): {}", base));
  while (base.ends_with('/')) base.pop_back();
  const std::uint64_t stamp = now_ms();
  base::HttpRequest request = base::HttpRequest::json("POST", base + std::string(path), body);
  request.headers.push_back({"X-Bug-Report-Signature", sign_bug_report(stamp, body, key)});
  request.headers.push_back({"X-Bug-Report-Timestamp", std::to_string(stamp)});
  base::HttpClient client({.connect_timeout = std::nullopt, .timeout = kHostedServiceTimeout});
  auto sent = client.send(request);
  if (!sent) return fail(sent.error().display());
  return HostedReply{sent->status(), sent->text().value_or(std::string())};
}

}  // namespace qm::daemon
