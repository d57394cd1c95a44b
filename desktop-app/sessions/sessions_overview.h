// The sessions screen's model: whether the coding agent can run at all (the
// engine health), what runs now (the daemon's sessions and the desktop's own
// setup steps), and, when nothing runs, which period-close runs claim to be
// working with nothing behind them. It only reads.
//
//   SessionsOverviewReply view = sessions_overview(std::nullopt);   // never fails
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "decisions/text_tables.h"
#include "desktop-app/sessions/sessions_replies.h"
#include "desktop-app/setup/engine_step.h"

namespace qm::desktop {

// "setup_title_engine_install", "setup_title_browser_verify",
// "setup_title_signin", "setup_title_claude_firstrun", or none.
std::optional<std::string> step_title_key(std::string_view name);

// The daemon's /agent/setup-state: signed in, not signed in, or none when
// it cannot be told.
std::optional<bool> signed_in_of(std::string_view reply);

// What the daemon's /status says stops the rounds: the folder
// ("rounds_blocked") and whether it lies deeper than the system can follow
// ("rounds_blocked_why"), rather than being closed to its owner.
struct BlockedRoundsFacts {
  std::string folder;
  bool too_deep = false;
};

struct OverviewFacts {
  RunningSessions running;  // running_sessions_list()
  std::optional<std::vector<ToolRecord>> tools;
  std::optional<bool> signed_in;
  std::vector<std::string> live_steps;  // the step sessions that exist, install first
  bool codex = false;
  std::string sign_in_line;  // the shell line that signs the agent in
  // The daemon's /period-close/runs reply, asked only when it matters.
  std::function<std::optional<std::string>()> runs;
  // The display name of a set of books, when the vault lists it.
  std::function<std::optional<std::string>(std::string_view)> books_name;
  // The folder for which the daemon starts no round, when one stops them.
  std::optional<BlockedRoundsFacts> rounds_blocked;
  // What the watch moved out of the notes during the person's own session
  // and that is not put back, newest first (the Processing screen's list).
  std::vector<agents::QuarantinedEntry> own_moves;
  // The person's own session the daemon's watch ended past its memory
  // ceiling, and that ceiling in bytes, until it starts again.
  std::optional<std::pair<std::string, std::uint64_t>> memory_ended;
};

// What the daemon's /status says stops the rounds, when it names a folder.
std::optional<BlockedRoundsFacts> rounds_blocked_of(std::string_view reply);
// What it says of the person's own session ended past its memory ceiling.
std::optional<std::pair<std::string, std::uint64_t>> memory_ended_of(std::string_view reply);

SessionsOverviewReply sessions_overview_model(const OverviewFacts& facts, const decisions::TextLocale& locale);

// Why nothing can run, as the screen's engine block says it (the agent is
// missing or not signed in); none while it is ready or its state is not
// known. `engine_blocked_now` asks the open vault's daemon.
std::optional<std::string> engine_blocked_title(const OverviewFacts& facts, const decisions::TextLocale& locale);
std::optional<std::string> engine_blocked_now(const std::optional<std::string>& locale);

// The moves of the Processing screen's list (the newest few) made during
// the person's own session and not put back, newest first; noted as shown.
std::vector<agents::QuarantinedEntry> own_session_moves(const std::filesystem::path& vault);

// The model over the open vault's daemon, tmux and books folder.
SessionsOverviewReply sessions_overview(const std::optional<std::string>& locale);

}  // namespace qm::desktop
