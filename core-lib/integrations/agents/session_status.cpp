#include "core-lib/integrations/agents/session_status.h"

#include <signal.h>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/session_names.h"
#include "base/log.h"
#include "base/text.h"
#include "decisions/text_rules.h"

namespace qm::agents {
namespace {

constexpr std::string_view kSessionStatusLog = "quillmoor::integrations::agents::session_status";

}  // namespace

Result<void> end_agent_session(const std::string& session) {
  if (!is_own_session_name(session)) return fail(session + " is none of this app's sessions");
  // The pane's program is the session's sandbox (bubblewrap): killed first,
  // it takes every process inside with it at once; the session goes after.
  if (auto program = tmux_binary()) {
    auto cmd = tmux_command(*program, session, {"list-panes", "-t", session_target(session), "-F", "#{pane_pid}"});
    if (auto listed = run_tmux(cmd); listed && listed->status.success()) {
      for (std::string_view line : decisions::split_lines(listed->out)) {
        const auto pid = parse_session_integer(base::trim(line));
        if (pid && *pid > 1) ::kill(static_cast<pid_t>(*pid), SIGKILL);
      }
    }
  }
  return kill_tmux_session(session);
}

void show_in_status_line(const std::string& session, const std::string& words) {
  if (!is_own_session_name(session)) return;
  auto program = tmux_binary();
  if (!program) return;
  // tmux reads "#" as the start of a format.
  std::string text;
  for (char c : words) text += c == '#' ? std::string("##") : std::string(1, c);
  // An option's -t names a pane: the session's current one, whose session
  // the option is set on. No words: the line goes back to tmux's own.
  const std::string target = pane_target(session);
  auto cmd = text.empty()
                 ? tmux_command(*program, session, {"set-option", "-u", "-t", target, "status-right"})
                 : tmux_command(*program, session,
                                {"set-option", "-t", target, "status-right-length", std::to_string(kStatusColumns), ";",
                                 "set-option", "-t", target, "status-right", text});
  if (auto told = run_tmux(cmd); !told || !told->status.success())
    log::warn(kSessionStatusLog, "session {} could not be told in its status line: {}", session,
              told ? base::trim(told->err) : told.error().display());
}

}  // namespace qm::agents
