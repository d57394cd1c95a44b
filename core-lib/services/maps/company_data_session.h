// The signed-in access to the hosted company register: the desktop app hands
// the daemon the person's token (with their firm and its expiry) and takes
// it back on sign-out. It lives in this process's memory only, behind one
// lock, and is never written to disk.
//
//   set_company_data_session("tok", "firm-1", "2026-05-01T10:00:00Z");
//   company_data_session_status();   // {"expires_at":..., "has_session":true, ...}
//   company_request_workspace();     // the firm for X-Workspace-Id
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/json_value.h"
#include "core/models/account_replies.h"

namespace qm::services {

struct CompanyDataSession {
  std::string access_token;
  std::optional<std::string> workspace_id;
  std::optional<std::string> expires_at;
  std::uint64_t generation = 0;
};

// Stores a new session (a firm chosen earlier stays); the generation grows
// by one and the refresh wish is cleared.
void set_company_data_session(std::string access_token, std::optional<std::string> workspace_id,
                              std::optional<std::string> expires_at);
// Forgets the session and the chosen firm, and clears the refresh wish.
void clear_company_data_session();
// `reads_company_db`, `has_session`, `wants_refresh`, `expires_at`.
models::DataSessionReply company_data_session();
json::Value company_data_session_status();
// A copy of the session in force; none when signed out.
std::optional<CompanyDataSession> current_company_data_session();
// The firm the person chose when the register asked which one to use.
void choose_company_workspace(std::string workspace_id);
// The register refused the token: the app is asked for a fresh session.
void request_company_session_refresh();
// The chosen firm, else the session's own, else none.
std::optional<std::string> company_request_workspace();

}  // namespace qm::services
