#include "desktop-app/terminal/session_relays.h"

#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/error.h"

namespace qm::desktop {

qm::Result<std::string> started_session_of(std::string_view text) {
  auto reply = codec::read_from_text<models::OwnSessionReply>(text);
  if (reply && reply->ok) return std::move(reply->session);
  return qm::fail(refusal_words(text).value_or("Could not start a session"));
}

qm::Result<json::Value> skill_seeds_of(std::string_view text) {
  auto reply = codec::read_from_text<models::SkillSeedsView>(text);
  if (!reply) return qm::fail(refusal_words(text).value_or(reply.error().display()));
  if (!reply->ok) return qm::fail(refusal_words(text).value_or("could not read the skills"));
  // The page takes the seeds as the daemon wrote them.
  json::Value seeds = json::Value::array();
  for (json::Value& seed : reply->seeds) seeds.push_back(std::move(seed));
  return seeds;
}

qm::Result<std::string> start_own_session() {
  // The route's own limit gives it its two minutes.
  auto reply = daemon_post_for_text(models::routes::kOwnSessionStart, models::OwnSessionBody{});
  if (!reply) return qm::fail(std::move(reply.error()));
  return started_session_of(*reply);
}

qm::Result<json::Value> skill_seeds() {
  auto reply = get_from_daemon(models::routes::kSkillSeedsView.path);
  if (!reply) return qm::fail(reply.error());
  return skill_seeds_of(*reply);
}

}  // namespace qm::desktop
