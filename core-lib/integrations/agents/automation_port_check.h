// Whether the browser on the automation port is this account's own, as the
// daemon's probe judges it (the probe lives with the daemon's checks, above
// this layer, and is registered at the daemon's start). A Codex session is
// told to trust that browser only when it is confirmed.
//
//   set_automation_port_check(+[] { return probe_automation_port().kind == PortOwner::Kind::mine; });
//   const std::string prompt = codex_prompt_with_browser(round_prompt, automation_port_confirmed());
#pragma once

#include <string>
#include <string_view>

namespace qm::agents {

// What a Codex session's prompt gains when the port is confirmed.
extern const std::string_view kCodexBrowserSection;

// True when the browser on the port is confirmed as this account's.
using AutomationPortCheck = bool (*)();

void set_automation_port_check(AutomationPortCheck check);

// Runs the registered check on a thread of its own and waits for it; false
// without a check, or when the check fails in any way.
bool automation_port_confirmed();

// The prompt with the browser section when the port is confirmed; an empty
// prompt stays empty.
std::string codex_prompt_with_browser(std::string_view prompt, bool confirmed);

}  // namespace qm::agents
