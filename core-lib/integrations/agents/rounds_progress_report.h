// The rounds section of a problem report: for each running round session,
// when it started and when its screen last moved (local time), what it says
// it is doing now and its last transcript messages.
//
//   std::string text = rounds_progress_text(round_progress_now(*tmux_session_host()));
//   // "Progress\n\ntf-narrative-...\nStarted 2025-03-01 13:05:09 +0100\nNow: Reading notes\n..."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/integrations/agents/session_host.h"
#include "decisions/maps/record_forms.h"

namespace qm::agents {

struct RoundProgress {
  std::string session;
  std::optional<std::int64_t> spawned_at;  // Unix seconds
  std::optional<std::int64_t> moved_at;    // Unix seconds
  std::optional<std::string> now;
  bool transcript = false;
  std::vector<decisions::maps::Message> recent;
};

// "Started <a> · last moved <b>", "Started <a>", "Last moved <b>", or empty.
std::string round_times_line(std::optional<std::int64_t> spawned_at, std::optional<std::int64_t> moved_at);
// "› <text>" for a tool call, the text alone otherwise.
std::string transcript_message_line(const decisions::maps::Message& message);

std::string rounds_progress_text(const std::vector<RoundProgress>& rounds);

// One entry per running round session of `host`, in its order; none when the
// sessions cannot be listed.
std::vector<RoundProgress> round_progress_now(SessionHost& host);

}  // namespace qm::agents
