#include "core-lib/integrations/agents/session_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <thread>

#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/round_start.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_start.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/runtime/background.h"

namespace qm::agents {
namespace {

constexpr std::string_view kSessionHostLog = "quillmoor::integrations::claude::host";

class TmuxSessionHost final : public SessionHost {
 public:
  std::string name() const override { return "psmux"; }
  Result<std::string> start_session(std::string_view agent_program, const SessionRequest& request) override {
    if (const auto* interactive = std::get_if<InteractiveRequest>(&request))
      return start_interactive_session(agent_program, interactive->vault_folder);
    const auto& round = std::get<RoundRequest>(request);
    return start_round_session(agent_program, round.kind, round.prompt, round.vault_folder, std::nullopt,
                               round.ready_client.get());
  }
  Result<std::vector<std::string>> list_sessions() override { return list_tmux_sessions(); }
  Result<std::vector<std::string>> list_round_sessions() override { return agents::list_round_sessions(); }
  SendOutcome send_text(std::string_view session, std::string_view text) override {
    if (auto sent = agents::send_text(session, text); !sent) return Failed{sent.error()};
    // A text typed through the host is the person's: the stall watch waits
    // for the session to react to it.
    note_typed_into_session(session, static_cast<std::int64_t>(std::time(nullptr)));
    return Delivered{};
  }
  Result<void> kill_session(std::string_view session) override { return kill_tmux_session(session); }
  Result<std::string> capture_pane(std::string_view session) override { return agents::capture_pane(session); }
};

bool pane_runs_agent(std::string_view program, std::string_view name) {
  auto running = pane_current_command(program, name);
  return running && !running->empty() && !is_bare_shell(*running);
}

}  // namespace

std::unique_ptr<SessionHost> tmux_session_host() { return std::make_unique<TmuxSessionHost>(); }

bool session_host_found() { return tmux_binary().has_value(); }

bool is_app_session_name(std::string_view name) {
  if (name.empty() || name.size() > 199) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

Result<platform::SpawnOptions> attach_client_command(std::string_view session) {
  if (!is_app_session_name(session)) return fail(fmt::format("{} is not one of this app's sessions", session));
  auto program = tmux_binary();
  if (!program) return std::unexpected(program.error());
  return tmux_command(*program, session, {"attach-session", "-t", session_target(session)});
}

Result<platform::CapturedRun> run_system_tmux(std::vector<std::string> args) {
  auto program = tmux_binary();
  if (!program) return std::unexpected(program.error());
  return run_tmux(tmux_command(*program, "", std::move(args)));
}

namespace {

// Whether no socket of the system's server lies where a tmux client looks
// for it. Anything there but certain absence counts as a server.
bool system_tmux_socket_absent() {
  struct stat st {};
  return ::lstat(tmux_server_socket().c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

Result<bool> system_tmux_has_session(std::string_view target) {
  if (system_tmux_socket_absent()) return false;
  auto run = run_system_tmux({"has-session", "-t", std::string(target)});
  if (!run) return std::unexpected(run.error());
  return run->status.success();
}

std::string session_pane_text(std::string_view session) {
  auto tmux = tmux_binary();
  return tmux ? capture_pane_text(*tmux, session) : std::string();
}

void press_session_key(std::string_view session, std::string_view key) {
  if (auto tmux = tmux_binary()) (void)press_key(*tmux, session, key);
}

Result<void> type_into_session(std::string_view session, std::string_view text) { return send_text(session, text); }

std::string text_as_typed(std::string_view text) { return strip_control_characters(text); }

void deliver_review_note(const std::string& session, const std::string& message) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < until) {
    std::string screen = capture_pane(session).value_or("");
    if (claude_prompt_ready(screen) && !claude_screen_busy(screen)) {
      if (auto sent = send_text(session, message); sent)
        log::info(kSessionHostLog, "review note: delivered into {}", session);
      else
        log::warn(kSessionHostLog, "review note: could not type into {}: {}", session, sent.error().display());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  log::warn(kSessionHostLog, "review note: {} did not show Claude Code's input box within 90 s; the note was not typed",
            session);
}

Result<std::string> open_interactive_session(std::string_view agent_program, const std::filesystem::path& vault,
                                             std::string_view message, bool reuse) {
  std::vector<std::string> candidates;
  if (reuse) {
    auto names = list_round_sessions();
    if (names)
      for (const std::string& n : *names)
        if (is_interactive_session_name(n)) candidates.push_back(n);
    std::sort(candidates.begin(), candidates.end());
  }
  auto tmux = tmux_binary();
  if (!tmux) return fail(tmux.error());
  std::optional<std::string> chosen;
  // A session whose keeper is gone or stopped can write nothing in the
  // vault's folders: a new one is started instead.
  for (auto it = candidates.rbegin(); it != candidates.rend() && !chosen; ++it)
    if (pane_runs_agent(*tmux, *it) && keepers_serve_session(*it, agents_fence_host())) chosen = *it;
  if (!chosen) {
    auto started = start_interactive_session(agent_program, vault);
    if (!started) return fail(started.error());
    chosen = *started;
  }
  try {
    runtime::start_guarded_thread("the typing of a review note", [session = *chosen, text = std::string(message)] {
      deliver_review_note(session, text);
    });
  } catch (const std::system_error& e) {
    return fail(Error(e.what()).context("could not start the thread that types the message"));
  }
  return *chosen;
}

}  // namespace qm::agents
