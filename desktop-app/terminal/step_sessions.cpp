#include "desktop-app/terminal/step_sessions.h"

#include <thread>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "base/text.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/session_folders.h"
#include "desktop-app/terminal/terminal_pane.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kStepLog = "step";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string trimmed_error(const std::string& bytes) {
  std::string text = base::lossy_utf8(bytes);
  std::string_view view = trim_end(text);
  while (!view.empty() && is_blank(view.front())) view.remove_prefix(1);
  return std::string(view);
}

// The session named exactly so ("=name"), or its current pane ("=name:").
std::string exact(std::string_view name, std::string_view suffix = "") {
  std::string target(1, '=');
  target.append(name);
  target.append(suffix);
  return target;
}

// Asks the daemon to pre-answer the agent's first-run questions, three tries.
void prepare_agent(const StepTiming& timing) {
  std::string last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt) std::this_thread::sleep_for(timing.prepare_gap);
    auto reply = daemon_post(models::routes::kClaudePrepare, models::NoBody{});
    if (reply) return;
    last = reply.error().display();
  }
  append_app_log(kStepLog, "could not pre-answer Claude's prompts after 3 tries: " + last);
}

// The session option that names the vault whose window made a step session.
constexpr std::string_view kStepVaultOption = "@tallyfern_step_vault";

std::string own_vault_text() { return vault_root_dir().string(); }

// Whether a session of that exact name exists, and whether this vault made it.
struct StepSessionFound {
  bool exists = false;
  bool ours = false;
};

StepSessionFound find_step_session(const std::string& session) {
  auto has = agents::system_tmux_has_session(exact(session));
  if (!has || !*has) return {};
  auto mark = agents::run_system_tmux({"show-options", "-v", "-t", exact(session, ":"), std::string(kStepVaultOption)});
  const bool ours = mark && mark->status.success() && trim_end(mark->out) == own_vault_text();
  return {true, ours};
}

}  // namespace

std::string vault_step_session(std::string_view name) {
  const std::string tail = "-" + agents::vault_tag(own_vault_text());
  if (name.ends_with(tail)) return std::string(name);
  return std::string(name) + tail;
}

bool pane_shows_prompt(std::string_view pane) {
  const std::string text = base::lossy_utf8(pane);
  std::string_view rest = text;
  std::vector<std::string_view> lines;
  while (true) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view line = trim_end(*it);
    if (line.empty()) continue;
    return line.find("PS ") != std::string_view::npos && line.back() == '>';
  }
  return false;
}

namespace {

// A session of this name left by this vault's last step goes; one that
// another vault's window or the person made stays, and the step does not start.
qm::Result<void> clear_step_session(const std::string& session) {
  const StepSessionFound found = find_step_session(session);
  if (found.exists && !found.ours) {
    return qm::fail("a tmux session named " + session +
                    " is running that this vault's window did not make; it was left alone");
  }
  if (found.exists) (void)agents::run_system_tmux({"kill-session", "-t", exact(session)});
  return {};
}

qm::Result<void> wait_and_type(const std::string& session, std::string_view line, const StepTiming& timing) {
  bool prompt = false;
  for (int attempt = 0; attempt < timing.prompt_attempts && !prompt; ++attempt) {
    auto pane = agents::run_system_tmux({"capture-pane", "-p", "-J", "-t", exact(session, ":")});
    prompt = pane && pane_shows_prompt(pane->out);
    if (!prompt) std::this_thread::sleep_for(timing.prompt_poll);
  }
  if (!prompt) append_app_log(kStepLog, session + ": no prompt after 45 s; typing anyway");
  auto typed =
      agents::run_system_tmux({"send-keys", "-t", exact(session, ":"), "-l", "--", std::string(line) + "; exit"});
  if (!typed) return qm::fail(typed.error().display());
  if (!typed->status.success()) return qm::fail("psmux send-keys: " + trimmed_error(typed->err));
  (void)agents::run_system_tmux({"send-keys", "-t", exact(session, ":"), "Enter"});
  return {};
}

}  // namespace

qm::Result<std::string> step_start(std::string_view name, std::string_view line,
                                   const std::optional<std::string>& workspace, const StepTiming& timing) {
  if (auto ok = terminal_session_name(name); !ok) return qm::fail(ok.error());
  const std::string session = vault_step_session(name);
  if (auto ok = terminal_session_name(session); !ok) return qm::fail(ok.error());
  auto folder = step_session_folder(workspace);
  if (!folder) return qm::fail(folder.error());
  prepare_agent(timing);
  if (auto cleared = clear_step_session(session); !cleared) return qm::fail(cleared.error());
  auto made = agents::run_system_tmux({"new-session", "-d", "-s", session, "-c", *folder, "-e",
                                       "PS1=" + std::string(kStepPrompt), "bash", "--noprofile", "--norc", "-i"});
  if (!made) return qm::fail(made.error().display());
  if (!made->status.success()) return qm::fail("psmux new-session: " + trimmed_error(made->err));
  (void)agents::run_system_tmux(
      {"set-option", "-t", exact(session, ":"), std::string(kStepVaultOption), own_vault_text()});
  // set-option names a pane: the session's own, so that the status line of
  // that session alone is hidden.
  (void)agents::run_system_tmux({"set-option", "-t", exact(session, ":"), "status", "off"});
  if (auto typed = wait_and_type(session, line, timing); !typed) return qm::fail(typed.error());
  append_app_log(kStepLog, session + " started in " + *folder);
  return session;
}

qm::Result<void> step_end(std::string_view name) {
  if (auto ok = terminal_session_name(name); !ok) return ok;
  const std::string session = vault_step_session(name);
  const StepSessionFound found = find_step_session(session);
  if (!found.ours) return {};  // gone already, or another's: nothing of this vault to end
  (void)agents::run_system_tmux({"kill-session", "-t", exact(session)});
  append_app_log(kStepLog, session + " ended");
  return {};
}

qm::Result<bool> step_alive(std::string_view name) {
  if (auto ok = terminal_session_name(name); !ok) return qm::fail(ok.error());
  return psmux_has_session(vault_step_session(name));
}

}  // namespace qm::desktop
