#include "core-lib/daemon/verify/browser_check.h"

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "core-lib/daemon/verify/browser_check_progress.h"
#include "core-lib/daemon/verify/browser_repair.h"
#include "core-lib/daemon/verify/engine_check.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "core-lib/integrations/download_counters.h"
#include "core-lib/services/chrome_install.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/files.h"
#include "platform/system.h"
#include "core/models/agent_launch.h"

namespace qm::daemon {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using models::CheckResult;
using Kind = InstallTaskResult::Kind;

constexpr std::string_view kBrowserVerifyTarget = "quillmoor::daemon::verify";
constexpr std::uint64_t kMiB = 1'048'576;
// A result file is a few lines; a bigger one is not read whole.
constexpr std::uint64_t kResultFileLimit = 1 << 20;
constexpr std::string_view kStartFailed = "Could not start the setup session";

// One installer watched at a time; a task handed back after the overall
// limit is adopted by the next check.
struct InstallSlot {
  std::mutex mutex;
  std::optional<std::shared_future<InstallTaskResult>> task;
};
InstallSlot& chrome_slot() {
  static InstallSlot s;
  return s;
}
InstallSlot& node_slot() {
  static InstallSlot s;
  return s;
}

// Runs the install on a thread of its own: it survives the request when the
// check gives up waiting. A task that throws ends as a setup failure.
std::shared_future<InstallTaskResult> spawn_install(std::function<InstallTaskResult()> install) {
  auto promise = std::make_shared<std::promise<InstallTaskResult>>();
  std::shared_future<InstallTaskResult> future = promise->get_future().share();
  std::thread([promise, install = std::move(install)] {
    try {
      promise->set_value(install());
    } catch (const std::exception& e) {
      promise->set_value({Kind::setup, e.what(), std::nullopt});
    } catch (...) {
      promise->set_value({Kind::setup, "the install task failed", std::nullopt});
    }
  }).detach();
  return future;
}

struct WatchEnd {
  enum class How { finished, stalled, over_limit };
  How how = How::finished;
  InstallTaskResult result;
};

struct DownloadStage {
  std::string_view key;
  std::string_view format;  // "{}" is the megabytes so far
};

WatchEnd watch_install(InstallSlot& slot, const std::function<InstallTaskResult()>& install,
                       const std::atomic<std::uint64_t>& counter, const std::atomic<bool>& in_flight,
                       DownloadStage stage, const BrowserCheckTiming& timing) {
  std::lock_guard lock(slot.mutex);
  std::shared_future<InstallTaskResult> task =
      slot.task ? std::exchange(slot.task, std::nullopt).value() : spawn_install(install);
  const auto started = Clock::now();
  std::uint64_t last = counter.load(std::memory_order_relaxed);
  auto last_progress = started;
  while (true) {
    if (task.wait_for(timing.install_tick) == std::future_status::ready) return {WatchEnd::How::finished, task.get()};
    const std::uint64_t now_bytes = counter.load(std::memory_order_relaxed);
    // Time without new bytes counts only while a download is in flight.
    if (now_bytes != last || !in_flight.load(std::memory_order_relaxed)) {
      last = now_bytes;
      last_progress = Clock::now();
    }
    if (now_bytes >= kMiB) {
      const std::string mb = std::to_string(now_bytes / kMiB);
      set_browser_stage_with_args(stage.key, fmt::format(fmt::runtime(stage.format), mb), {{"mb", mb}});
    }
    const auto now = Clock::now();
    // The thread cannot be stopped; its result is dropped.
    if (now - last_progress >= timing.install_stall) return {WatchEnd::How::stalled, {}};
    if (now - started >= timing.install_limit) {
      slot.task = std::move(task);
      return {WatchEnd::How::over_limit, {}};
    }
  }
}

CheckResult finished(CheckResult r, Clock::time_point start) {
  finish_browser_progress();
  r.latency_ms = ms_since(start);
  return r;
}

CheckResult chrome_failure(const InstallTaskResult& failed) {
  CheckResult r;
  if (failed.kind == Kind::download)
    r = check_outcome(
        "verify_browser_chrome_download_failed",
        "I couldn't download Google Chrome, the browser I work in. Check the internet connection, then try "
        "again.");
  else if (failed.kind == Kind::unverified)
    r = check_outcome("verify_browser_chrome_unverified",
                      "The Google Chrome download wasn't signed by Google, so I didn't install it. Try again.");
  else
    r = check_outcome(
        "verify_browser_chrome_failed",
        "I couldn't install Google Chrome, the browser I work in. Try again; if it fails again, send a problem "
        "report.");
  r.error = failed.error;
  return r;
}

CheckResult node_failure(const InstallTaskResult& failed) {
  CheckResult r;
  if (failed.kind == Kind::download)
    r = check_outcome(
        "verify_browser_node_download_failed",
        "I couldn't download Node.js, which the browser helper needs. Check the internet connection, then try "
        "again.");
  else if (failed.kind == Kind::checksum)
    r = check_outcome("verify_browser_node_checksum",
                      "The Node.js download didn't match its published checksum, so I didn't use it. Try again.");
  else
    r = check_outcome("verify_browser_node_failed",
                      "I couldn't set up Node.js, which the browser helper needs. Try again; if it fails again, send a "
                      "problem report.");
  r.error = failed.error;
  return r;
}

std::optional<std::string> text_of(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  auto it = o.find(key);
  if (it == o.end() || !it->second.is_string()) return std::nullopt;
  return it->second.as_string();
}

bool reported_ok(const json::Value& value) {
  if (!value.is_object()) return false;
  auto it = value.as_object().find("ok");
  return it != value.as_object().end() && it->second.is_bool() && it->second.as_bool();
}

CheckResult signed_out(bool codex) {
  return codex ? check_outcome("verify_browser_signed_out_codex",
                               "Codex is signed out on this Mac \u2014 sign in, then run this check again.")
               : check_outcome("verify_browser_signed_out",
                               "Claude Code is signed out on this Mac \u2014 sign in, then run this check again.");
}

std::string run_id() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  return fmt::format("{}-{}", ::getpid(), ns);
}

struct SessionInput {
  Clock::time_point start;
  bool codex = false;
  std::string agent;
  fs::path vault;
  std::optional<std::string> language;
  integrations::NodeRuntime node;
};

// Kills the session when the phase ends, unless disarmed after a time-out.
struct SessionKill {
  const BrowserSessionSteps& steps;
  std::optional<std::string> name;
  ~SessionKill() {
    if (!name) return;
    log::info(kBrowserVerifyTarget, "browser verify: reaping session {}", *name);
    steps.kill(*name);
  }
};

CheckResult verdict(const json::Value& value, const SessionInput& in, const std::string& session,
                    const BrowserCheckSteps& steps) {
  CheckResult r;
  if (reported_ok(value)) {
    const PortOwner owner = steps.probe_port();
    switch (owner.kind) {
      case PortOwner::Kind::mine:
        if (in.codex) steps.session.open_page(browser_check_page().address);
        r = check_outcome("verify_browser_works", text_of(value, "message").value_or("Browser automation is working"));
        r.ok = true;
        r.text = text_of(value, "detail");
        r.model = text_of(value, "cli_version");
        r.error = text_of(value, "error");
        return r;
      case PortOwner::Kind::free:
        r = check_outcome(
            "verify_browser_port_free",
            "It reported success, but nothing is listening on the automation port \u2014 no browser is running "
            "to have done it.");
        r.error = "nothing is answering on the automation port after a pass";
        return r;
      case PortOwner::Kind::foreign:
        r = check_outcome(
            "verify_browser_foreign_chrome",
            "It reported success, but the browser it drove was not one this account started \u2014 on a "
            "shared Mac that means another user's Chrome, and nothing happened in yours. Quit Chrome there, "
            "then run this check again.");
        r.error = "a CDP browser this account did not start is answering on the automation port";
        return r;
      case PortOwner::Kind::unknown:
        r = check_outcome(
            "verify_browser_port_unknown",
            "It reported success, but I could not find out which browser it drove: the browser helper did "
            "not answer when I asked. Run this check again.");
        r.error = "browser-automation port did not answer after a pass";
        return r;
    }
  }
  const auto message = text_of(value, "message");
  r.message = message.value_or("Browser automation could not be verified");
  if (!message) r.key = "verify_browser_not_verified";
  r.error = text_of(value, "error");
  r.model = text_of(value, "cli_version");
  auto screen = steps.session.capture(session);
  if (screen && !base::trim(*screen).empty())
    r.text = *screen;
  else
    r.text = text_of(value, "detail");
  return r;
}

CheckResult session_phase(const SessionInput& in, const BrowserCheckSteps& steps) {
  const BrowserSessionSteps& s = steps.session;
  const BrowserCheckTiming& t = steps.timing;
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec) / "quillmoor-sessions";
  fs::create_directories(folder, ec);
  const fs::path result_file = folder / fmt::format("browser-verify-{}.json", run_id());
  fs::remove(result_file, ec);
  s.reap_earlier("abandoned");
  if (in.codex)
    set_browser_stage("verify_stage_starting_codex", "Starting a Codex session to try it\u2026", std::nullopt, true);
  else
    set_browser_stage("verify_stage_starting", "Starting a Claude Code session to try it\u2026", std::nullopt, true);
  const std::string prompt = browser_check_prompt(result_file.string(), in.language, in.node, in.codex);
  auto done = [&](CheckResult r) { return finished(std::move(r), in.start); };

  Result<std::string> started = std::string();
  try {
    started = s.start(in.agent, prompt, in.vault);
  } catch (const std::exception& e) {
    CheckResult r = check_outcome("verify_browser_session_failed", std::string(kStartFailed));
    r.error = e.what();
    return done(std::move(r));
  }
  if (!started) {
    const std::string text = started.error().display();
    const bool blank = base::trim(text).empty();
    CheckResult r;
    r.message = blank ? std::string(kStartFailed) : text;
    r.error = text;
    if (!in.codex && s.first_run_reason())
      r.key = "verify_browser_claude_onboarding";
    else if (blank)
      r.key = "verify_browser_session_failed";
    return done(std::move(r));
  }
  const std::string session = *started;
  SessionKill guard{s, session};
  set_browser_stage("verify_stage_driving", "It's driving the browser now \u2014 you can watch it.", session, true);

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - in.start);
  const auto deadline = Clock::now() + browser_session_time(t, elapsed);
  std::optional<std::string> last_screen;
  auto last_change = Clock::now();
  std::optional<std::string> previous_text;
  const agents::AgentHarness& harness = in.codex ? agents::codex_harness() : agents::claude_code_harness();

  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(t.session_poll);
    set_browser_last_line(s.last_line(session));
    if (auto reason = s.signed_out_reason(session)) {
      log::warn(kBrowserVerifyTarget, "browser verify: session {} is signed out ({}) \u2014 killing it", session,
                *reason);
      fs::remove(result_file, ec);
      finish_browser_progress();
      CheckResult r = signed_out(in.codex);
      if (auto screen = s.capture(session)) r.text = *screen;
      r.error = *reason;
      return done(std::move(r));
    }
    if (!fs::exists(result_file, ec)) {
      auto screen = s.capture(session);
      std::optional<std::string> now_screen = screen ? std::optional<std::string>(*screen) : std::nullopt;
      if (!screen || now_screen != last_screen) {
        last_screen = std::move(now_screen);
        last_change = Clock::now();
      } else if (Clock::now() - last_change >= t.still_screen) {
        const std::string lower = base::ascii_lower(*screen);
        const bool login = harness.needs_login(*screen) || lower.find("/login") != std::string::npos ||
                           lower.find("log in") != std::string::npos || lower.find("login") != std::string::npos;
        const std::string_view reason = login ? "it mentions signing in" : "idle";
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - last_change).count();
        log::warn(kBrowserVerifyTarget,
                  "browser verify: session {} has shown the same screen for {}s with no verdict ({}) \u2014 ending "
                  "the check",
                  session, seconds, reason);
        CheckResult r =
            login ? signed_out(in.codex) : check_outcome("verify_browser_session_failed", std::string(kStartFailed));
        r.text = *screen;
        return done(std::move(r));
      }
    }
    auto text = platform::read_regular_file(result_file, kResultFileLimit);
    if (!text) continue;
    RepairRead read = classify_result_file(*text, previous_text);
    json::Value value;
    if (auto* parsed = std::get_if<RepairParsed>(&read)) {
      value = std::move(parsed->value);
    } else if (auto* settled = std::get_if<RepairSettled>(&read)) {
      log::warn(kBrowserVerifyTarget,
                "browser verify: the session's result file is not JSON and has stopped changing \u2014 taking it as "
                "finished: {}",
                first_characters(*text, 200));
      value = std::move(settled->value);
    } else {
      previous_text = std::move(*text);
      continue;
    }
    fs::remove(result_file, ec);
    finish_browser_progress();
    return done(verdict(value, in, session, steps));
  }
  // The person can attach to the session, so it keeps running.
  guard.name.reset();
  return done(check_outcome("verify_browser_timed_out",
                            "The setup session didn't report back in time. It may still be working \u2014 attach to it "
                            "from AI Integrations, or re-run this check."));
}

InstallTaskResult chrome_task() {
  auto found = services::install_chrome();
  if (found) return {};
  const auto& e = found.error();
  const Kind kind = e.kind == services::ChromeInstallError::Kind::download     ? Kind::download
                    : e.kind == services::ChromeInstallError::Kind::unverified ? Kind::unverified
                                                                               : Kind::setup;
  return {kind, e.text(), std::nullopt};
}

InstallTaskResult node_task() {
  auto runtime = integrations::ensure_node_runtime();
  if (runtime) return {Kind::ok, {}, *runtime};
  const auto& e = runtime.error();
  const Kind kind = e.kind == integrations::NodeRuntimeError::Kind::download   ? Kind::download
                    : e.kind == integrations::NodeRuntimeError::Kind::checksum ? Kind::checksum
                                                                               : Kind::setup;
  return {kind, e.text(), std::nullopt};
}

}  // namespace

std::chrono::milliseconds browser_session_time(const BrowserCheckTiming& timing, std::chrono::milliseconds elapsed) {
  // Whole seconds of the check so far count.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  return std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(timing.session_budget - whole),
                    timing.session_min, timing.session_max);
}

void forget_browser_installs() {
  for (InstallSlot* slot : {&chrome_slot(), &node_slot()}) {
    std::lock_guard lock(slot->mutex);
    slot->task.reset();
  }
}

BrowserCheckSteps default_browser_check_steps() {
  BrowserCheckSteps steps;
  steps.chrome_installed = chrome_is_installed;
  steps.install_chrome = chrome_task;
  steps.ensure_node = node_task;
  steps.probe_port = [] { return probe_automation_port(); };
  steps.codex = [] { return agents::agent_harness() == models::AgentHarnessKind::codex; };
  steps.find_agent = agents::find_agent_cli;
  steps.signed_in = [](bool codex) {
    return codex ? agents::codex_signed_in() == agents::SignInState::signed_in : agents::claude_signed_in();
  };
  steps.engine_passed = engine_check_passed;
  steps.vault_root = [] { return config::load_config().value_or(models::default_app_config()).quillmoor_path; };
  BrowserSessionSteps& s = steps.session;
  s.start = [](const std::string& agent, const std::string& prompt, const fs::path& vault) {
    return agents::tmux_session_host()->start_session(
        agent,
        agents::RoundRequest{.kind = std::string(kRepairRoundKind), .vault_folder = vault.string(), .prompt = prompt});
  };
  s.first_run_reason = agents::claude_onboarding_gap;
  s.capture = [](const std::string& session) { return agents::tmux_session_host()->capture_pane(session); };
  s.last_line = [](const std::string& session) { return browser_session_last_line(session); };
  s.signed_out_reason = [](const std::string& session) -> std::optional<std::string> {
    for (auto& [name, reason] : agents::swept_sessions_snapshot()) {
      if (name == session) return reason;
    }
    return std::nullopt;
  };
  s.reap_earlier = reap_browser_sessions;
  s.kill = [](const std::string& session) { (void)agents::tmux_session_host()->kill_session(session); };
  s.open_page = open_in_chrome;
  return steps;
}

CheckResult verify_browser(std::string_view body, const BrowserCheckSteps& steps) {
  const auto start = Clock::now();
  const std::optional<std::string> language = read_browser_check_language(body);
  set_browser_stage("verify_stage_looking", "Looking at what this Mac has\u2026", std::nullopt, true);

  if (!steps.chrome_installed()) {
    set_browser_stage("verify_stage_chrome", "Installing Google Chrome, the browser I work in\u2026", std::nullopt,
                      true);
    const WatchEnd end = watch_install(chrome_slot(), steps.install_chrome, integrations::browser_download_bytes,
                                       integrations::browser_download_active,
                                       {"verify_stage_chrome_downloading",
                                        "Downloading Google Chrome, the browser I work in \u2014 {} MB so far\u2026"},
                                       steps.timing);
    if (end.how == WatchEnd::How::stalled) return install_stalled_result(start, "Google Chrome");
    if (end.how == WatchEnd::How::over_limit) return install_still_running_result(start);
    if (end.result.kind != Kind::ok) {
      finish_browser_progress();
      log::warn(kBrowserVerifyTarget, "browser verify: Google Chrome could not be installed: {}", end.result.error);
      return finished(chrome_failure(end.result), start);
    }
    set_browser_stage("verify_stage_looking", "Looking at what this Mac has\u2026", std::nullopt, true);
  }

  if (const PortOwner owner = steps.probe_port(); owner.kind == PortOwner::Kind::foreign) {
    CheckResult r = check_outcome(
        "verify_browser_port_taken",
        fmt::format("Something else on this computer is already running Chrome for automation on port {}, and this "
                    "account didn't start it \u2014 usually another {} user who is still logged in. Anything I did "
                    "would happen in THEIR browser, not yours. Quit Chrome there, or log that account out, then run "
                    "this again.",
                    owner.port, platform::kOsWord));
    r.error = "a CDP browser this account did not start is answering on the automation port";
    r.params["port"] = std::to_string(owner.port);
    return finished(std::move(r), start);
  }

  const bool codex = steps.codex();
  const std::optional<std::string> agent = steps.find_agent();
  if (!agent) {
    return finished(
        codex
            ? check_outcome("verify_browser_engine_missing_codex",
                            "Codex isn't installed yet \u2014 finish the engine step first, then re-run this check.",
                            true)
            : check_outcome(
                  "verify_browser_engine_missing",
                  "Claude Code isn't installed yet \u2014 finish the engine step first, then re-run this check.", true),
        start);
  }
  if (!steps.signed_in(codex) && !steps.engine_passed()) {
    return finished(
        check_outcome("verify_browser_waiting_signin",
                      "Waiting for the sign-in \u2014 the moment the engine check passes I'll try the browser "
                      "again myself.",
                      true),
        start);
  }
  const std::string vault = steps.vault_root();
  std::error_code ec;
  if (vault.empty() || !fs::exists(vault, ec)) {
    return finished(
        check_outcome("verify_browser_no_vault", "No data folder configured yet \u2014 finish onboarding first.", true),
        start);
  }

  set_browser_stage("verify_stage_node", "Getting Node.js ready for the browser helper\u2026", std::nullopt, true);
  const WatchEnd node = watch_install(
      node_slot(), steps.ensure_node, integrations::node_download_bytes, integrations::node_download_active,
      {"verify_stage_node_downloading", "Downloading Node.js for the browser helper \u2014 {} MB so far\u2026"},
      steps.timing);
  if (node.how == WatchEnd::How::stalled) return install_stalled_result(start, "Node.js");
  if (node.how == WatchEnd::How::over_limit) return install_still_running_result(start);
  if (node.result.kind != Kind::ok || !node.result.node) {
    finish_browser_progress();
    log::warn(kBrowserVerifyTarget, "browser verify: Node.js could not be made available: {}", node.result.error);
    return finished(node_failure(node.result), start);
  }
  const integrations::NodeRuntime& runtime = *node.result.node;
  log::info(kBrowserVerifyTarget, "browser verify: Node.js {} ({})", runtime.version, runtime.text());
  return session_phase({start, codex, *agent, fs::path(vault), language, runtime}, steps);
}

}  // namespace qm::daemon
