#include "desktop-app/sessions/round_permissions.h"

#include "codec/json_reader.h"
#include "desktop-app/daemon_link/daemon_calls.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kPermissionWords[] = {"perm_title",        "perm_intro",  "perm_empty",
                                                 "perm_allowed_on",   "perm_remove", "perm_could_not_ask",
                                                 "perm_remove_failed"};

}  // namespace

RoundPermissionsReply round_permissions_view(const std::optional<std::string>& reply,
                                             const decisions::TextLocale& locale) {
  RoundPermissionsReply out;
  for (std::string_view key : kPermissionWords) {
    // As stored: the page fills "{date}" and "{what}" itself.
    auto text = decisions::lookup_ui_word("sessions", key, locale);
    out.words[std::string(key)] = text ? *text : std::string(key);
  }
  if (!reply) return out;
  auto view = codec::read_from_text<models::RoundPermissionsView>(*reply);
  if (!view || !view->ok) return out;
  out.ok = true;
  out.allowed = std::move(view->allowed);
  return out;
}

RoundPermissionRemoveAnswer remove_round_permission(std::string_view card) {
  auto reply =
      daemon_post(models::routes::kRoundPermissionRemove, models::RoundPermissionRemoveBody{.card = std::string(card)});
  // The page reads only whether it was removed: a refusal is not ok.
  if (!reply) return RemoveNotOk{};
  return std::move(*reply);
}

}  // namespace qm::desktop
