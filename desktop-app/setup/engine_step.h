// The first run's engine step: whether the tools the coding agent needs are
// installed and whether it is signed in, as one of five kinds with the
// sentences, the install command and the sign-in line the screen shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/json_value.h"
#include "core/models/account_replies.h"
#include "core/models/status_replies.h"
#include "decisions/text_tables.h"
#include "desktop-app/setup/setup_replies.h"

namespace qm::desktop {

struct ToolRecord {
  std::string id, label, status, install_hint;
};

struct AgentSetupState {
  bool file_present = false;
  bool onboarding_complete = false;
  bool oauth_present = false;
};

// The daemon's /prerequisites reply as tool records; none unless it is an
// object with a `tools` list.
// The daemon's replies as the step reads them; a reply that is not the
// record (or its text) is none.
std::vector<ToolRecord> tools_of(const models::PrerequisitesReply& reply);
AgentSetupState setup_state_of(const models::AgentSetupStateReply& reply);
std::optional<std::vector<ToolRecord>> read_tools(std::string_view reply);
// The daemon's /agent/setup-state reply; none unless its three flags are
// all booleans.
std::optional<AgentSetupState> read_setup_state(std::string_view reply);

// The reply without its `login_command`, engine words already written for
// the chosen agent.
EngineStepReply engine_step_reply(const std::optional<std::vector<ToolRecord>>& tools,
                                  const std::optional<AgentSetupState>& state, bool codex,
                                  const decisions::TextLocale& locale);

}  // namespace qm::desktop
