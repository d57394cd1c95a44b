// The onboarding browser check (POST /verify/browser): can the person's
// coding agent drive a browser on this computer? It makes sure a
// Chromium-family browser and Node.js are there (watching their installs),
// refuses a browser of another account on the automation port, needs the
// agent installed and signed in and a vault, then lets an unattended agent
// session repair and exercise browser automation. The agent's report only
// says it has finished: a pass counts when this account's browser then
// answers on the automation port.
//
//   models::CheckResult r = verify_browser(body);   // blocking, minutes
//
// Progress goes to the process-wide record of browser_check_progress.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/daemon/verify/automation_port.h"
#include "core-lib/integrations/node_runtime.h"
#include "core/models/check_result.h"
#include "platform/error.h"

namespace qm::daemon {

// What an install task ended with. `kind` is the installer's error kind
// (download, unverified or checksum, setup) when it failed.
struct InstallTaskResult {
  enum class Kind { ok, download, unverified, checksum, setup };
  Kind kind = Kind::ok;
  std::string error;
  std::optional<integrations::NodeRuntime> node;
};

struct BrowserCheckTiming {
  std::chrono::milliseconds install_tick{std::chrono::seconds(1)};
  std::chrono::milliseconds install_stall{std::chrono::seconds(180)};
  std::chrono::milliseconds install_limit{std::chrono::seconds(300)};
  std::chrono::milliseconds session_poll{std::chrono::seconds(2)};
  std::chrono::milliseconds still_screen{std::chrono::seconds(90)};
  // The session's time: `session_budget` minus the check's time so far,
  // clamped to [session_min, session_max].
  std::chrono::milliseconds session_budget{std::chrono::seconds(580)};
  std::chrono::milliseconds session_min{std::chrono::seconds(240)};
  std::chrono::milliseconds session_max{std::chrono::seconds(420)};
};

struct BrowserSessionSteps {
  // Starts the agent's session (agent program, prompt, vault); its name.
  std::function<Result<std::string>(const std::string& agent, const std::string& prompt,
                                    const std::filesystem::path& vault)>
      start;
  // Why Claude Code cannot start unattended yet (never run, questions open).
  std::function<std::optional<std::string>()> first_run_reason;
  std::function<Result<std::string>(const std::string& session)> capture;
  std::function<std::optional<std::string>(const std::string& session)> last_line;
  // The sweeper's reason when it found the session signed out.
  std::function<std::optional<std::string>(const std::string& session)> signed_out_reason;
  std::function<void(std::string_view kind)> reap_earlier;
  std::function<void(const std::string& session)> kill;
  std::function<void(std::string_view address)> open_page;
};

struct BrowserCheckSteps {
  std::function<bool()> chrome_installed;
  std::function<InstallTaskResult()> install_chrome;
  std::function<InstallTaskResult()> ensure_node;
  std::function<PortOwner()> probe_port;
  std::function<bool()> codex;
  std::function<std::optional<std::string>()> find_agent;
  std::function<bool(bool codex)> signed_in;
  std::function<bool()> engine_passed;
  std::function<std::string()> vault_root;
  BrowserSessionSteps session;
  BrowserCheckTiming timing;
};

BrowserCheckSteps default_browser_check_steps();

models::CheckResult verify_browser(std::string_view body,
                                   const BrowserCheckSteps& steps = default_browser_check_steps());

// The session's time for a check that has run `elapsed` so far.
std::chrono::milliseconds browser_session_time(const BrowserCheckTiming& timing, std::chrono::milliseconds elapsed);

// Drops install tasks left running by earlier checks (tests).
void forget_browser_installs();

}  // namespace qm::daemon
