// The live state of agent sessions and the rounds section of a problem
// report built from it.
//
//   json::Value entry = session_progress_entry(name, screen);  // GET /dreamer/sessions
//   std::string section = round_progress_text(*tmux_session_host());
//
// The section is plain text headed "Progress": per round its cadence, map,
// what it is doing now and its last messages (each cut to the model's
// limit), "Nothing is running." when no round runs, or why the rounds could
// not be listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/integrations/agents/session_host.h"

namespace qm::agents {

// One session's live state: "session", "now" (its activity line read from
// `screen`, null without a screen), "moved_at", "transcript" and "recent".
json::Value session_progress_entry(const std::string& name, const std::optional<std::string>& screen);

// The entry of each session in order, each screen captured through `host`.
std::vector<json::Value> session_progress_entries(const std::vector<std::string>& names, SessionHost& host);

struct RoundProgressRow {
  std::string session;
  std::optional<std::string> cadence, map, now;
  bool transcript = false;
  std::vector<std::string> messages;  // oldest first, each cut to the limit
};

// The rows of the progress view from {"sessions", "parsed", "progress"};
// each message text is cut to `limit` characters.
std::vector<RoundProgressRow> round_progress_model(const json::Value& rounds, std::size_t limit);
std::string round_progress_lines(const std::vector<RoundProgressRow>& rows);

// The rounds section of a problem report.
std::string round_progress_text(SessionHost& host);

}  // namespace qm::agents
