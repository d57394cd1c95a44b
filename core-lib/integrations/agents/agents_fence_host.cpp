#include "core-lib/integrations/agents/agents_fence_host.h"

#include <string>
#include <vector>

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_status.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/config/config_service.h"
#include "base/text.h"
#include "decisions/language.h"
#include "decisions/text_rules.h"

namespace qm::agents {

namespace {

// The only pane's process of the session, as tmux says it.
std::optional<std::int64_t> only_pane_process(const std::string& session) {
  auto program = tmux_binary();
  if (!program) return std::nullopt;
  auto run = run_tmux(
      tmux_command(*program, session, {"list-panes", "-s", "-t", session_target(session), "-F", "#{pane_pid}"}));
  if (!run || !run->status.success()) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::string_view line : decisions::split_lines(run->out))
    if (!base::trim(line).empty()) lines.push_back(base::trim(line));
  if (lines.size() != 1) return std::nullopt;
  const auto pid = parse_session_integer(lines.front());
  if (!pid || *pid <= 1) return std::nullopt;
  return pid;
}

std::string_view ended_reason(SessionEndedBy why) {
  switch (why) {
    case SessionEndedBy::keeper_gone:
      return kEndedKeeperGone;
    case SessionEndedBy::restart:
      return kEndedWithRestart;
    case SessionEndedBy::unwatched:
      return kEndedUnwatched;
  }
  return kEndedUnwatched;
}

FenceHost make_host() {
  FenceHost host;
  host.session_panes = [] { return list_round_session_panes(); };
  host.only_pane_process = only_pane_process;
  host.own_session = [](std::string_view session) { return is_own_session_name(session); };
  host.of_this_vault = [](std::string_view session) {
    return !sessions_of_vault({std::string(session)}, current_vault_tag()).empty();
  };
  host.end_session = [](const std::string& session) { return end_agent_session(session); };
  host.record_ended = [](std::string_view session, SessionEndedBy why, std::optional<std::string> at) {
    if (at)
      record_ended_session(session, ended_reason(why), std::move(*at));
    else
      record_ended_session(session, ended_reason(why));
  };
  host.show_in_status_line = [](const std::string& session, const std::string& words) {
    show_in_status_line(session, words);
  };
  host.tell = [](std::string_view name, json::Value told) { runtime::emit_event(name, std::move(told)); };
  host.locale = [] {
    decisions::TextLocale locale{"en", std::nullopt};
    if (auto config = config::load_config()) locale = decisions::text_locale_of_setting(config->locale);
    return locale;
  };
  host.sessions_folder_path = [] { return sessions_folder_path(); };
  host.sessions_folder = []() -> std::optional<std::filesystem::path> {
    auto folder = sessions_folder();
    if (!folder) return std::nullopt;
    return *folder;
  };
  return host;
}

}  // namespace

const FenceHost& agents_fence_host() {
  static const FenceHost host = make_host();
  return host;
}

}  // namespace qm::agents
