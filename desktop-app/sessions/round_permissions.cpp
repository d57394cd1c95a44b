#include "desktop-app/sessions/round_permissions.h"

#include "core-lib/codec/json_reader.h"
#include "desktop-app/daemon_link/daemon_calls.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kPermissionWords[] = {"perm_title",  "perm_intro",         "perm_empty",        "perm_allowed_on",
                                                 "perm_remove", "perm_could_not_ask", "perm_remove_failed"};

json::Value not_ok() {
  json::Value out = json::Value::object();
  out["ok"] = json::Value(false);
  return out;
}

}  // namespace

json::Value round_permissions_view(const std::optional<std::string>& reply, const decisions::TextLocale& locale) {
  json::Value words = json::Value::object();
  for (std::string_view key : kPermissionWords) {
    // As stored: the page fills "{date}" and "{what}" itself.
    auto text = decisions::lookup_ui_word("sessions", key, locale);
    words[key] = json::Value(text ? *text : std::string(key));
  }
  json::Value out = json::Value::object();
  out["words"] = std::move(words);
  out["ok"] = json::Value(false);
  out["allowed"] = json::Value::array();
  if (!reply) return out;
  auto view = codec::read_from_text<models::RoundPermissionsView>(*reply);
  if (!view || !view->ok) return out;
  out["ok"] = json::Value(true);
  json::Value allowed = json::Value::array();
  for (json::Value& entry : view->allowed) allowed.push_back(std::move(entry));
  out["allowed"] = std::move(allowed);
  return out;
}

json::Value remove_round_permission(std::string_view card) {
  auto reply =
      daemon_post(models::routes::kRoundPermissionRemove, models::RoundPermissionRemoveBody{.card = std::string(card)});
  // The page reads only whether it was removed: a refusal is not ok.
  if (!reply) return not_ok();
  return codec::to_json_value(*reply);
}

}  // namespace qm::desktop
