#include "desktop-app/terminal/session_relays.h"

#include "core-lib/codec/json_reader.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

bool ok_true(const json::Value& reply) {
  const json::Value* ok = reply.is_object() ? reply.find("ok") : nullptr;
  return ok && ok->is_bool() && ok->as_bool();
}

std::string error_or(const json::Value& reply, std::string_view otherwise) {
  const json::Value* error = reply.is_object() ? reply.find("error") : nullptr;
  return error && error->is_string() ? std::string(error->as_string()) : std::string(otherwise);
}

}  // namespace

qm::Result<std::string> started_session_of(std::string_view text) {
  auto reply = json::parse(text);
  if (!reply) return qm::fail(reply.error().display());
  const json::Value* session = reply->is_object() ? reply->find("session") : nullptr;
  if (ok_true(*reply) && session && session->is_string()) return std::string(session->as_string());
  return qm::fail(error_or(*reply, "Could not start a session"));
}

qm::Result<json::Value> skill_seeds_of(std::string_view text) {
  auto reply = json::parse(text);
  if (!reply) return qm::fail(reply.error().display());
  if (!ok_true(*reply)) return qm::fail(error_or(*reply, "could not read the skills"));
  const json::Value* seeds = reply->find("seeds");
  return seeds ? *seeds : json::Value::array();
}

qm::Result<std::string> start_own_session() {
  // post_time_limit gives this route its two minutes.
  auto reply = daemon_post(models::routes::kOwnSessionStart, models::OwnSessionBody{});
  if (!reply) return qm::fail(reply.error());
  return started_session_of(json::to_text(*reply));
}

qm::Result<json::Value> skill_seeds() {
  auto reply = get_from_daemon(models::routes::kSkillSeedsView.path);
  if (!reply) return qm::fail(reply.error());
  return skill_seeds_of(*reply);
}

}  // namespace qm::desktop
