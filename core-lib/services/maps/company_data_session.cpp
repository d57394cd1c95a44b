#include "core-lib/services/maps/company_data_session.h"

#include <mutex>

#include "codec/codec.h"

namespace qm::services {

namespace {

struct State {
  std::optional<std::string> access_token;
  std::optional<std::string> workspace_id;
  std::optional<std::string> expires_at;
  std::uint64_t generation = 0;
  std::uint64_t counter = 0;
  std::optional<std::string> chosen_workspace;
  bool wants_refresh = false;
};

std::mutex& lock() {
  static std::mutex m;
  return m;
}
State& state() {
  static State s;
  return s;
}

}  // namespace

void set_company_data_session(std::string access_token, std::optional<std::string> workspace_id,
                              std::optional<std::string> expires_at) {
  std::lock_guard guard(lock());
  State& s = state();
  s.access_token = std::move(access_token);
  s.workspace_id = std::move(workspace_id);
  s.expires_at = std::move(expires_at);
  s.generation = ++s.counter;
  s.wants_refresh = false;
}

void clear_company_data_session() {
  std::lock_guard guard(lock());
  State& s = state();
  s.access_token.reset();
  s.workspace_id.reset();
  s.expires_at.reset();
  s.chosen_workspace.reset();
  s.wants_refresh = false;
}

models::DataSessionReply company_data_session() {
  std::lock_guard guard(lock());
  const State& s = state();
  return {.expires_at = s.access_token ? s.expires_at : std::nullopt,
          .has_session = s.access_token.has_value(),
          .wants_refresh = s.wants_refresh};
}

json::Value company_data_session_status() { return codec::to_json_value(company_data_session()); }

std::optional<CompanyDataSession> current_company_data_session() {
  std::lock_guard guard(lock());
  const State& s = state();
  if (!s.access_token) return std::nullopt;
  return CompanyDataSession{*s.access_token, s.workspace_id, s.expires_at, s.generation};
}

void choose_company_workspace(std::string workspace_id) {
  std::lock_guard guard(lock());
  state().chosen_workspace = std::move(workspace_id);
}

void request_company_session_refresh() {
  std::lock_guard guard(lock());
  state().wants_refresh = true;
}

std::optional<std::string> company_request_workspace() {
  std::lock_guard guard(lock());
  const State& s = state();
  if (s.chosen_workspace) return s.chosen_workspace;
  if (s.access_token) return s.workspace_id;
  return std::nullopt;
}

}  // namespace qm::services
