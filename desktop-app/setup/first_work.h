// The first run's uploads and hand-over, and the facts of the engine and
// sessions screens: a recorded clip and an attached file handed to the
// daemon, whether the coding agent can run a round here, how far its
// installer's download got, the first round started, the engine switched,
// and the Sessions page's facts.
//
//   auto clip = submit_clip(bytes, "audio/webm;codecs=opus", true);   // {ok, file_path, ext}
//   json::Value gate = engine_gate();                                  // {can_run, line, needs_signin}
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core/models/account_replies.h"
#include "desktop-app/setup/setup_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// "webm", "ogg", "mp3", "m4a" or "wav" for a known audio type (the part
// before ";", trimmed, ASCII lower case); none otherwise.
std::optional<std::string> audio_extension_for_mime(std::string_view mime);
std::string unsupported_recording_message(std::string_view mime);
// "<action>: this is the made-up household, so nothing is sent" while the
// open vault is the made-up household.
std::optional<std::string> demo_nothing_sent_message(std::string_view action);

qm::Result<SubmittedClipReply> submit_clip(const std::string& bytes, std::string_view mime, bool answers_setup);
qm::Result<AttachedFileReply> attach_file(std::string_view card, std::string_view name, const std::string& bytes,
                                          std::string_view locale);

// The gate from the daemon's agent setup state and tool list (either may be
// unknown: none).
EngineGateReply engine_gate_of(const std::optional<json::Value>& setup_state, const std::optional<json::Value>& tools);
EngineGateReply engine_gate();
// The largest plain file of ~/.claude/downloads; none without one.
std::optional<std::uint64_t> engine_download_bytes();

qm::Result<std::string> start_first_work();
qm::Result<models::AgentEngineReply> change_agent_engine(std::string_view engine);

// The two plug-in lines of the edition, from the marketplace owner setting
// QM_PLUGIN_MARKETPLACE_OWNER; none without it, or for an edition other
// than this product's (6).
std::optional<std::vector<std::string>> edition_plugin_lines(unsigned edition);
SessionsPageReply sessions_page();

}  // namespace qm::desktop
