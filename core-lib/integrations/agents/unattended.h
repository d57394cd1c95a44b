// Rounds nobody watches: a permission the agent asks for there can get no
// yes from a person, so every such request is refused at once, the agent is
// told why, and the refusal is recorded for a card that asks the person
// later. A prompt that shows on such a screen anyway is answered with the
// menu's refusing option.
//
//   std::string settings = add_unattended_permission_hook(home_guard_session_rules());
//   if (is_unattended_session(name)) if (auto keys = unattended_permission_keys(screen)) ...
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents {

extern const std::string_view kUnattendedRefusalMessage;

// The settings text with a PermissionRequest hook that runs this program's
// `round-refused-hook` and then prints a fixed deny decision; a settings
// text that is JSON but no object is handed back unchanged.
std::string add_unattended_permission_hook(std::string_view settings_text);
// The same with the program the hook runs given (none: the hook only denies).
std::string add_unattended_permission_hook_for(std::string_view settings_text,
                                               const std::optional<std::string>& program);

// False for the person's own sessions ("yours") and troubleshooting sessions.
bool is_unattended_session(std::string_view name);

// The position of the menu option that refuses without ending the agent.
std::optional<std::size_t> pick_refusing_option(const std::vector<std::string>& options);
// The keys that choose the refusing option of a permission prompt on screen.
std::optional<std::vector<std::string>> unattended_permission_keys(std::string_view screen);

}  // namespace qm::agents
