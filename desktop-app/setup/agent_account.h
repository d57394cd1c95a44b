// Which coding-agent account the vault's sessions use: the sessions
// screen's account card (signed in or not, as whom, how to sign in or switch
// accounts) and the first run's hint of which agent is already signed in.
// Both only read the daemon's view of the accounts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core/models/account_replies.h"
#include "decisions/text_tables.h"
#include "desktop-app/setup/setup_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// The account card from the daemon's GET /agent/account reply (none: the
// request failed, or its reply is not the record). `codex`: the configured
// agent is Codex; `sign_in_line`: the shell line that signs the agent in.
AgentAccountCard claude_account_view(const std::optional<models::AgentAccountReply>& reply, bool codex,
                                     const std::string& sign_in_line, const decisions::TextLocale& locale);

// The daemon's GET /agent/engines reply with `choice` ("claude", "codex",
// "ask" or "waiting") and `engine` set; the JSON reader's text when the body
// is not JSON.
qm::Result<models::AgentEnginesReply> agent_engine_choice_of(std::string_view reply, bool codex);

// The two as JSON, for the sessions screen's commands.
AgentAccountCard claude_account(const std::optional<std::string>& locale);
qm::Result<models::AgentEnginesReply> agent_engine_choice();

}  // namespace qm::desktop
