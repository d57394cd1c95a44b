// The routes that tell the desktop application about the coding agents:
// installed, signed in, past their first-run screens, which one runs the
// rounds, signing it out, the vault's consent state and the model settings
// that suit a machine. The agents' own files are read directly; the vendors
// are never contacted. Every reply is a JSON object with status 200.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/config_settings.h"
#include "core/models/settings_bodies.h"

namespace qm::daemon {

inline constexpr std::string_view kEngineSwitchRefused = "End this vault's running sessions before changing AI engine";
inline constexpr std::chrono::seconds kSignOutLimit{20};

json::Value handle_claude_prepare();
json::Value handle_agent_engines();
json::Value handle_agent_account();
json::Value handle_agent_setup_state();
json::Value handle_consent();
// Runs the agent's logout command and waits at most `limit` for it.
json::Value handle_agent_sign_out(std::chrono::milliseconds limit = kSignOutLimit);
json::Value handle_agent_engine(models::AgentHarnessKind requested);
json::Value handle_defaults_recommend(const models::DefaultsRecommendBody& body);

std::span<const RouteRow> agent_account_routes();

}  // namespace qm::daemon
