#include "desktop-app/terminal/step_sessions.h"

#include <thread>
#include <vector>

#include "core-lib/codec/json_value.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/utils/text.h"
#include "desktop-app/daemon_link/app_log.h"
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
  std::string text = utils::lossy_utf8(bytes);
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

}  // namespace

bool pane_shows_prompt(std::string_view pane) {
  const std::string text = utils::lossy_utf8(pane);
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

qm::Result<void> step_start(std::string_view name, std::string_view line,
                                            const std::optional<std::string>& workspace, const StepTiming& timing) {
  if (auto ok = terminal_session_name(name); !ok) return ok;
  auto folder = step_session_folder(workspace);
  if (!folder) return qm::fail(folder.error());
  prepare_agent(timing);
  (void)agents::run_system_tmux({"kill-session", "-t", exact(name)});
  auto made = agents::run_system_tmux({"new-session", "-d", "-s", std::string(name), "-c", *folder, "-e",
                                       "PS1=" + std::string(kStepPrompt), "bash", "--noprofile", "--norc", "-i"});
  if (!made) return qm::fail(made.error().display());
  if (!made->status.success()) return qm::fail("psmux new-session: " + trimmed_error(made->err));
  // set-option names a pane: the session's own, so that the status line of
  // that session alone is hidden.
  (void)agents::run_system_tmux({"set-option", "-t", exact(name, ":"), "status", "off"});
  bool prompt = false;
  for (int attempt = 0; attempt < timing.prompt_attempts && !prompt; ++attempt) {
    auto pane = agents::run_system_tmux({"capture-pane", "-p", "-J", "-t", exact(name, ":")});
    prompt = pane && pane_shows_prompt(pane->out);
    if (!prompt) std::this_thread::sleep_for(timing.prompt_poll);
  }
  if (!prompt) append_app_log(kStepLog, std::string(name) + ": no prompt after 45 s; typing anyway");
  auto typed = agents::run_system_tmux({"send-keys", "-t", exact(name, ":"), "-l", "--", std::string(line) + "; exit"});
  if (!typed) return qm::fail(typed.error().display());
  if (!typed->status.success()) return qm::fail("psmux send-keys: " + trimmed_error(typed->err));
  (void)agents::run_system_tmux({"send-keys", "-t", exact(name, ":"), "Enter"});
  append_app_log(kStepLog, std::string(name) + " started in " + *folder);
  return {};
}

qm::Result<void> step_end(std::string_view name) {
  if (auto ok = terminal_session_name(name); !ok) return ok;
  (void)agents::run_system_tmux({"kill-session", "-t", exact(name)});
  append_app_log(kStepLog, std::string(name) + " ended");
  return {};
}

}  // namespace qm::desktop
