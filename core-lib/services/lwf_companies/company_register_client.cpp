#include "core-lib/services/lwf_companies/company_register_client.h"

#include <fmt/core.h>

#include <cstdlib>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/maps/company_data_session.h"
#include "base/http_client.h"
#include "base/secure_url.h"
#include "base/text.h"

namespace qm::services::lwf_companies {

namespace {

namespace db = decisions::maps::company_db;
using Clock = std::chrono::steady_clock;

db::Other unreachable(const Error& error) {
  return db::Other{0, "the company database is not reachable: " + error.display()};
}

void pause(const CompanyDbWaits& waits, std::chrono::milliseconds how_long) {
  if (waits.sleep)
    waits.sleep(how_long);
  else
    std::this_thread::sleep_for(how_long);
}

base::HttpRequest build_request(const std::string& base, const CompanyRequest& request, const std::string& token,
                                std::chrono::seconds timeout) {
  base::HttpRequest r = request.method == "POST"
                            ? base::HttpRequest::json("POST", base + request.path, json::to_text(request.body))
                            : base::HttpRequest::get(base + request.path);
  r.headers.push_back({"Authorization", "Bearer " + token});
  if (auto workspace = company_request_workspace()) r.headers.push_back({"X-Workspace-Id", *workspace});
  r.timeout = timeout;
  return r;
}

// A fresh session handed in after `generation`, waiting at most the limit.
std::optional<CompanyDataSession> wait_for_fresh_session(std::uint64_t generation, const CompanyDbWaits& waits) {
  request_company_session_refresh();
  const auto noted = Clock::now();
  while (true) {
    if (Clock::now() - noted >= waits.fresh_session_limit) return std::nullopt;
    if (auto session = current_company_data_session(); session && session->generation > generation) return session;
    pause(waits, waits.session_poll);
  }
}

}  // namespace

std::string company_db_base_url() {
  const char* value = std::getenv(std::string(kCompanyDbUrlVariable).c_str());
  if (value && *value && base::is_valid_utf8(value)) return value;
  return std::string(kDefaultCompanyDbUrl);
}

std::string percent_encode_component(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                       u == '.' || u == '_' || u == '~';
    if (plain)
      out.push_back(c);
    else
      out += fmt::format("%{:02X}", u);
  }
  return out;
}

CompanyDbResult company_db_request(const std::string& base, const CompanyRequest& request,
                                   const CompanyDbWaits& waits) {
  // The token is the person's: it goes nowhere but an https address or this
  // machine.
  if (!base::is_https_or_loopback_http(base)) {
    return std::unexpected(
        db::Other{0, "the company database address must be https (plain http only on this machine): " + base});
  }
  base::HttpClient client({.connect_timeout = waits.request_timeout, .timeout = waits.request_timeout});
  std::optional<CompanyDataSession> session = current_company_data_session();
  if (!session) return std::unexpected(db::NotSignedIn{});
  bool refreshed = false;
  bool retried_busy = false;
  while (true) {
    auto reply = client.send(build_request(base, request, session->access_token, waits.request_timeout));
    if (!reply) return std::unexpected(unreachable(reply.error()));
    if (!base::is_https_or_loopback_http(reply->url())) {
      return std::unexpected(
          db::Other{0, "the company database redirected to an address that is not https: " + reply->url()});
    }
    const int status = reply->status();
    std::string body = reply->text().value_or(std::string());
    auto refused = decisions::maps::company_db_error(static_cast<std::uint16_t>(status), body, refreshed);
    if (!refused) return json::parse(body).value_or(json::Value());
    if (std::holds_alternative<db::SessionRefused>(*refused)) {
      auto fresh = wait_for_fresh_session(session->generation, waits);
      if (!fresh) return std::unexpected(db::NotSignedIn{});
      session = std::move(fresh);
      refreshed = true;
      continue;
    }
    if (const auto* busy = std::get_if<db::RateLimited>(&*refused);
        busy && busy->retry_after &&
        *busy->retry_after <= static_cast<std::uint64_t>(waits.longest_busy_retry.count()) && !retried_busy) {
      retried_busy = true;
      pause(waits, std::chrono::seconds(*busy->retry_after));
      continue;
    }
    // Built in place rather than through a std::unexpected: GCC 12 warns
    // falsely that the moved-from temporary's string may be uninitialised.
    return CompanyDbResult(std::unexpect, std::move(*refused));
  }
}

std::string company_db_error_text(const CompanyDbError& error) {
  struct Text {
    std::string operator()(const db::SessionRefused&) const { return std::string(kNotSignedInText); }
    std::string operator()(const db::NotSignedIn&) const { return std::string(kNotSignedInText); }
    std::string operator()(const db::Forbidden& e) const { return "not allowed (403): " + e.message; }
    std::string operator()(const db::WhichWorkspace&) const { return std::string(kWorkspaceAmbiguousText); }
    std::string operator()(const db::NotFound&) const { return {}; }
    std::string operator()(const db::MarketNotCovered& e) const { return "market not covered yet: " + e.message; }
    std::string operator()(const db::RateLimited& e) const {
      return fmt::format("busy (429); try again in {} seconds",
                         e.retry_after ? std::to_string(*e.retry_after) : std::string("a few"));
    }
    std::string operator()(const db::Other& e) const { return fmt::format("failed ({}): {}", e.status, e.message); }
  };
  return std::visit(Text{}, error);
}

}  // namespace qm::services::lwf_companies
