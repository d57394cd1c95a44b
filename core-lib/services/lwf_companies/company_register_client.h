// The one place that talks to the hosted company register: its base
// address, one request sent with the person's data session, a single wait
// for a fresh session when the register refuses the token, a single retry
// after a short "busy" answer, and a fixed text for every other outcome.
//
//   const std::string base = company_db_base_url();          // once per lookup
//   auto rows = company_db_request(base, CompanyRequest::post("/v1/search", body));
//   if (!rows) answer["why"] = company_db_error_text(rows.error());
//
// Rules a caller must know:
// - Nothing is sent without a data session (NotSignedIn); the token travels
//   only in the Authorization header and is never logged or written.
// - The address must be https, or plain http to this machine only: the
//   bearer token never crosses the network in the clear.
// - Blocking: a request may wait up to 15 seconds for a fresh session and up
//   to 20 seconds for a busy register, on top of the 30-second time-out.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/maps/company_keys.h"
#include "platform/error.h"

namespace qm::services::lwf_companies {

using decisions::maps::CompanyDbError;

inline constexpr std::string_view kCompanyDbUrlVariable = "LWF_COMPANY_DB_URL";
inline constexpr std::string_view kDefaultCompanyDbUrl = "https://companies.tallyfern.com";

inline constexpr std::string_view kNotSignedInText =
    "not signed in: the person signs in to the app (Account), and the database is then searched";
inline constexpr std::string_view kWorkspaceAmbiguousText =
    "the person belongs to several firms with the data layer: ask which one by card, then call again with "
    "`workspace_id`";

// The variable's value when it is set and not empty, else the default.
std::string company_db_base_url();

struct CompanyRequest {
  std::string method;  // "GET" or "POST"
  std::string path;
  json::Value body;  // POST only

  static CompanyRequest get(std::string path) { return {"GET", std::move(path), {}}; }
  static CompanyRequest post(std::string path, json::Value body) { return {"POST", std::move(path), std::move(body)}; }
};

// The waits of one request; tests shorten them.
struct CompanyDbWaits {
  std::chrono::milliseconds fresh_session_limit{15000};
  std::chrono::milliseconds session_poll{250};
  std::chrono::seconds longest_busy_retry{20};
  std::chrono::seconds request_timeout{30};
  std::function<void(std::chrono::milliseconds)> sleep;  // the thread's sleep when empty
};

// The register's answer as JSON (a body that is not JSON reads as null), or
// the failure.
using CompanyDbResult = std::expected<json::Value, CompanyDbError>;
CompanyDbResult company_db_request(const std::string& base, const CompanyRequest& request,
                                   const CompanyDbWaits& waits = {});

// The text the agent reads under `why`.
std::string company_db_error_text(const CompanyDbError& error);

// Every byte outside A-Z, a-z, 0-9 and "-._~" as "%XX".
std::string percent_encode_component(std::string_view text);

}  // namespace qm::services::lwf_companies
