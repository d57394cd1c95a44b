#include "desktop-app/life/round_triggers.h"

#include "core-lib/codec/json_reader.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/utils/text.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/life/story_months.h"

namespace qm::desktop {

namespace {

// The round reply check: only an object whose `ok` is the boolean true.
std::expected<json::Value, std::string> round_reply(std::string_view route, const json::Value& body,
                                                    std::string_view refused) {
  auto sent = daemon_post_json(route, body);
  if (!sent) return std::unexpected(sent.error());
  auto reply = json::parse(*sent);
  if (!reply) return std::unexpected(reply.error().display());
  if (reply->is_object()) {
    const json::Value* ok = reply->find("ok");
    if (ok && ok->is_bool() && ok->as_bool()) return json::Value();
    const json::Value* error = reply->find("error");
    if (error && error->is_string()) return std::unexpected(std::string(error->as_string().view()));
  }
  return std::unexpected(std::string(refused));
}

}  // namespace

std::expected<json::Value, std::string> round_trigger_body(std::string_view cadence, const json::Value* era,
                                                           const std::optional<std::string>& period,
                                                           const std::optional<std::string>& note, bool after_captions) {
  json::Value body = json::Value::object();
  body["cadence"] = json::Value(cadence);
  if (after_captions) body["after_captions"] = json::Value(true);
  if (note) {
    const std::string_view trimmed = utils::trim(*note);
    if (!trimmed.empty()) body["note"] = json::Value(trimmed);
  }
  if (period) {
    auto checked = check_piece_period(*period);
    if (!checked) return std::unexpected(checked.error());
    if (*checked == "life" || checked->starts_with("era-")) {
      return std::unexpected(*checked + " is written from the pieces inside it");
    }
    body["period"] = json::Value(*checked);
  }
  if (era && !era->is_null()) {
    json::Value selected = json::Value::object();
    for (std::string_view key : {"slug", "name", "date_start", "date_end", "top_places", "top_people"}) {
      const json::Value* value = era->is_object() ? era->find(key) : nullptr;
      selected[key] = value ? *value : json::Value();
    }
    body["selected_era"] = std::move(selected);
  }
  return body;
}

std::expected<json::Value, std::string> trigger_round(const json::Value& body) {
  return round_reply("/dreamer/trigger", body, "Dreamer trigger failed");
}

std::expected<json::Value, std::string> message_round(std::string_view text, std::string_view cadence) {
  if (utils::trim(text).empty()) return std::unexpected(std::string("nothing was typed"));
  json::Value body = json::Value::object();
  body["text"] = json::Value(text);
  body["cadence"] = json::Value(cadence);
  return round_reply("/dreamer/message", body, "No active session to message");
}

std::expected<json::Value, std::string> kill_round(std::string_view name) {
  if (!name.starts_with(std::string(agents::kSessionPrefix) + "dreamer-")) {
    return std::unexpected(std::string(name) + " is not one of this app's dreamer sessions");
  }
  json::Value body = json::Value::object();
  body["name"] = json::Value(name);
  return round_reply("/dreamer/sessions/kill", body, "Kill session failed");
}

}  // namespace qm::desktop
