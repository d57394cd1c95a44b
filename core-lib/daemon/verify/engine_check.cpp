#include "core-lib/daemon/verify/engine_check.h"

#include <fmt/core.h>

#include <atomic>
#include <exception>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "platform/system.h"
#include "core-lib/daemon/verify/photos_check.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/codex_command.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/fence/round_fence.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/home_guard/session_rules.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/models/agent_launch.h"
#include "core/models/model_defaults.h"
#include "core/models/vault_layout.h"

namespace qm::daemon {

namespace {

using Clock = std::chrono::steady_clock;
using models::CheckResult;

std::atomic<bool> g_engine_check_passed{false};

constexpr std::size_t kTextLimit = 80;
constexpr std::size_t kErrorLimit = 400;
constexpr std::string_view kSessionName = "verify-engine";

constexpr std::string_view kOk = "Asked it something trivial and got the right answer back.";
constexpr std::string_view kCodexMissing =
    "Codex isn't installed yet \u2014 finish the install step first, then re-run this check.";
constexpr std::string_view kClaudeMissing =
    "The engine isn't installed yet \u2014 finish the install step first, then re-run this check.";
constexpr std::string_view kCodexSignedOut =
    "Codex is installed but not signed in. Run `codex login` and sign in with your ChatGPT account, then re-run this "
    "check.";
constexpr std::string_view kClaudeSignedOut =
    "The engine is installed but not signed in. Run `claude` once in Terminal and log in, then re-run this check.";

constexpr std::string_view kClaudeFirstRunPending =
    "The engine answers, but Claude Code's own first run on this Mac is not done, so no round can start yet. Run "
    "`claude` once in Terminal and answer its questions, then re-run this check.";

std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool is_local(models::ClaudeBackend backend) {
  return backend == models::ClaudeBackend::ollama_local || backend == models::ClaudeBackend::swiftlm_local;
}

// The text after the first of the reset phrases, up to a line break, "|" or
// "·", without trailing full stops; none unless it holds a digit.
std::optional<std::string> reset_text(std::string_view joined) {
  const std::string lower = base::ascii_lower(joined);
  for (std::string_view phrase : {"try again at ", "resets at ", "resets "}) {
    const std::size_t at = lower.find(phrase);
    if (at == std::string::npos) continue;
    std::string_view rest = joined.substr(at + phrase.size());
    std::size_t end = rest.find_first_of("\n|");
    if (std::size_t dot = rest.find("\u00b7"); dot < end) end = dot;
    rest = base::trim(rest.substr(0, end == std::string_view::npos ? rest.size() : end));
    while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
    rest = base::trim(rest);
    if (rest.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
    return std::string(rest);
  }
  return std::nullopt;
}

struct Judged {
  CheckResult result;
  bool passed = false;
};

// The verdict on one run of the agent.
Judged judge_run(bool codex, models::ClaudeBackend backend, const std::optional<std::string>& model,
                 std::chrono::seconds limit, Clock::time_point start, const Result<platform::CapturedRun>& run,
                 std::optional<std::string> worker_failure) {
  auto with_model = [&](CheckResult r) {
    r.model = model;
    r.latency_ms = elapsed_ms(start);
    return r;
  };
  if (worker_failure) {
    CheckResult r = check_outcome("verify_engine_failed_to_start", "Engine check failed to start");
    r.error = std::move(worker_failure);
    return {with_model(std::move(r))};
  }
  if (!run) {
    CheckResult r = check_outcome("verify_engine_could_not_run", "Could not run the engine");
    r.error = run.error().message();
    return {with_model(std::move(r))};
  }
  if (run->timed_out) {
    const auto secs = limit.count();
    CheckResult r;
    if (!codex && is_local(backend)) {
      r = check_outcome(
          "verify_engine_local_timeout",
          fmt::format("The model on this Mac didn't finish an answer within {} minutes. That is longer than "
                      "any Mac we have measured takes, so something is stuck rather than slow.",
                      secs / 60),
          true);
    } else {
      r = check_outcome(
          "verify_engine_timeout",
          codex ? fmt::format("The engine didn't answer within {} seconds.", secs)
                : fmt::format("The engine didn't answer within {} seconds. If it is waiting for a login, run "
                              "`claude` once in Terminal first.",
                              secs),
          true);
    }
    r.params["minutes"] = std::to_string(secs / 60);
    r.params["seconds"] = std::to_string(secs);
    return {with_model(std::move(r))};
  }
  const std::string out(base::trim(base::lossy_utf8(run->out)));
  const std::string err(base::trim(base::lossy_utf8(run->err)));
  if (run->status.success() && out.find('4') != std::string::npos) {
    CheckResult r = check_outcome("verify_engine_ok", std::string(kOk));
    r.ok = true;
    r.text = text_preview(out, kTextLimit);
    return {with_model(std::move(r)), true};
  }
  const std::string joined = out + "\n" + err;
  if (auto limited = usage_limit_outcome(joined, model, elapsed_ms(start), out, err)) return {*limited};
  const agents::AgentHarness& harness = codex ? agents::codex_harness() : agents::claude_code_harness();
  CheckResult r = harness.needs_login(joined)
                      ? (codex ? check_outcome("codex_verify_engine_signed_out", std::string(kCodexSignedOut))
                               : check_outcome("verify_engine_signed_out", std::string(kClaudeSignedOut)))
                      : check_outcome("verify_engine_no_answer", "The engine didn't answer.");
  r.text = text_preview(out, kTextLimit);
  r.error = text_preview(err, kErrorLimit);
  return {with_model(std::move(r))};
}

// Without a Codex configuration folder nobody can tell; only a folder without
// a sign-in is a definite no.
bool codex_definitely_signed_out() {
  auto home = agents::codex_home_dir();
  std::error_code ec;
  if (!home || !std::filesystem::is_directory(*home, ec)) return false;
  return agents::codex_signed_in() == agents::SignInState::signed_out;
}

// Runs the line, turning an escaping exception into the worker's failure.
Judged run_and_judge(const EngineCheckSteps& steps, const std::string& line, bool codex, models::ClaudeBackend backend,
                     const std::optional<std::string>& model, Clock::time_point start) {
  const std::chrono::seconds limit = engine_time_limit(codex, backend);
  const std::chrono::milliseconds wait = steps.limit_override.value_or(limit);
  try {
    auto run = steps.run(line, wait);
    return judge_run(codex, backend, model, limit, start, run, std::nullopt);
  } catch (const std::exception& e) {
    return judge_run(codex, backend, model, limit, start, platform::CapturedRun{}, std::string(e.what()));
  }
}

EngineCheckResult verify_codex(const EngineCheckSteps& steps, Clock::time_point start) {
  EngineCheckResult out;
  auto program = agents::resolve_program("codex");
  if (!program) {
    out.check = check_outcome("verify_engine_not_installed", std::string(kCodexMissing), true);
    out.check.latency_ms = elapsed_ms(start);
  } else if (codex_definitely_signed_out()) {
    out.check = check_outcome("codex_verify_engine_signed_out", std::string(kCodexSignedOut));
    out.check.latency_ms = elapsed_ms(start);
  } else {
    const std::string line = agents::codex_exec_command(*program, kEngineQuestion, "read-only", false);
    Judged judged = run_and_judge(steps, line, true, models::ClaudeBackend::anthropic, std::nullopt, start);
    if (judged.passed) g_engine_check_passed = true;
    out.check = std::move(judged.result);
  }
  if (auto account = agents::read_codex_account()) {
    out.account_email = account->email;
    out.account_plan = agents::codex_plan_tier(*account);
  }
  return out;
}

EngineCheckResult verify_claude(const EngineCheckSteps& steps, Clock::time_point start) {
  EngineCheckResult out;
  auto program = agents::find_claude_cli();
  if (!program) {
    out.check = check_outcome("verify_engine_not_installed", std::string(kClaudeMissing), true);
    out.check.latency_ms = elapsed_ms(start);
  } else {
    const models::AppConfig config = config::load_config().value_or(models::default_app_config());
    const models::ClaudeBackend backend = config.claude_backend;
    std::optional<std::string> model;
    if (backend != models::ClaudeBackend::anthropic) model = config.claude_ollama_model;
    const std::string local_model(base::trim(config.claude_ollama_model));
    if (backend == models::ClaudeBackend::ollama_local && local_model.empty()) {
      out.check = check_outcome("verify_engine_no_local_model",
                                "No local model is set for this Mac, so there is nothing here to run. This Mac may not "
                                "have enough memory for one.");
      out.check.params["model"] = std::string();
    } else if (backend == models::ClaudeBackend::ollama_local && models::is_ollama_cloud_model(local_model)) {
      out.check =
          check_outcome("verify_engine_cloud_model",
                        "'" + local_model +
                            "' runs on Ollama's cloud, not on this Mac \u2014 refusing to run it under a choice that "
                            "says nothing leaves the machine.");
      out.check.params["model"] = local_model;
    }
    if (out.check.key) {
      out.check.model = model;
      out.check.latency_ms = elapsed_ms(start);
    } else {
      models::AgentLaunch launch = models::agent_launch_for(config);
      launch.prompt = std::string(kEngineQuestion);
      launch.agent_program = *program;
      launch.local_base_url = agents::round_local_model_url();
      if (auto ollama = integrations::ollama::locate_ollama_binary())
        launch.ollama_program = base::lossy_utf8(ollama->string());
      launch.ollama_port = integrations::ollama::ollama_port();
      launch.extra_args =
          agents::write_session_settings(kSessionName, services::home_guard::home_guard_session_rules());
      Judged judged = run_and_judge(steps, models::agent_print_command(launch), false, backend, model, start);
      if (judged.passed) agents::complete_claude_onboarding_in_home();
      // An answer alone is not enough: a round refuses to start while Claude
      // Code's own first run is not done here (its theme picker would wait
      // unseen in the round's pane), so the check holds the same rule.
      if (judged.passed && agents::claude_onboarding_gap()) {
        CheckResult r = check_outcome("verify_engine_first_run_pending", std::string(kClaudeFirstRunPending), true);
        r.text = judged.result.text;
        r.model = judged.result.model;
        r.latency_ms = judged.result.latency_ms;
        judged = {std::move(r)};
      }
      if (judged.passed) g_engine_check_passed = true;
      out.check = std::move(judged.result);
    }
  }
  std::optional<agents::ClaudeAccount> account;
  auto again = config::load_config();
  if (!again || again->claude_backend == models::ClaudeBackend::anthropic) account = agents::read_claude_account();
  return attach_claude_account(std::move(out), account);
}

Result<platform::CapturedRun> run_shell_line(const std::string& line, std::chrono::milliseconds limit) {
  // The agent runs in the same fence as every round.
  const bool codex = agents::agent_harness() == models::AgentHarnessKind::codex;
  const std::filesystem::path folder = base::agent_cwd_dir();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Named as its settings file is: of the sessions folder a run sees only
  // the files written under its own name.
  return agents::run_fenced_line(kSessionName, folder, codex ? agents::AgentHome::codex : agents::AgentHome::claude,
                                 line, folder, limit, agents::agents_fence_host());
}

}  // namespace

CheckResult check_outcome(std::string_view key, std::string message, bool skipped) {
  CheckResult r;
  r.skipped = skipped;
  r.key = std::string(key);
  r.message = std::move(message);
  return r;
}

std::string engine_check_json(const EngineCheckResult& result) {
  std::string text = codec::to_json_text(result.check);
  if (!result.account_email && !result.account_plan) return text;
  text.pop_back();  // the closing brace
  auto add = [&](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    text += ",\"" + std::string(key) + "\":" + json::to_text(json::Value(*value));
  };
  add("account_email", result.account_email);
  add("account_plan", result.account_plan);
  return text + "}";
}

bool engine_check_passed() { return g_engine_check_passed.load(); }

std::chrono::seconds engine_time_limit(bool codex, models::ClaudeBackend backend) {
  if (!codex && is_local(backend)) return std::chrono::seconds(1200);
  return std::chrono::seconds(90);
}

std::optional<CheckResult> usage_limit_outcome(std::string_view joined, const std::optional<std::string>& model,
                                               std::uint64_t latency_ms, std::string_view out, std::string_view err) {
  auto notice = agents::claude_usage_limit(joined);
  if (!notice) notice = agents::codex_usage_limit(joined);
  if (!notice) return std::nullopt;
  CheckResult r;
  if (auto reset = reset_text(notice->notice)) {
    r = check_outcome("verify_engine_usage_limit",
                      "Your AI subscription has hit its usage limit. It resets " + *reset + ".");
    r.params["reset"] = *reset;
  } else {
    r = check_outcome("verify_engine_usage_limit_no_time", "Your AI subscription has hit its usage limit.");
  }
  r.text = text_preview(out, kTextLimit);
  r.error = text_preview(err, kErrorLimit);
  r.model = model;
  r.latency_ms = latency_ms;
  return r;
}

EngineCheckResult attach_claude_account(EngineCheckResult result, const std::optional<agents::ClaudeAccount>& account) {
  if (!account) return result;
  result.account_email = account->email;
  const auto* other = account->plan ? std::get_if<agents::OtherPlan>(&*account->plan) : nullptr;
  if (account->plan) result.account_plan = other ? "none" : "paid";
  const std::string key = result.check.key.value_or("");
  if (!result.check.ok && account->email && other && key != "verify_engine_signed_out" &&
      key != "verify_engine_not_installed" && key != "codex_verify_engine_signed_out") {
    result.check.key = "verify_engine_needs_plan";
    result.check.message = "Signed in to Claude as " + *account->email +
                           ", but Claude doesn't see a Pro or Max plan on that account. If your plan is on a "
                           "different Claude account, sign in with that one.";
    result.check.params.clear();
    result.check.params["email"] = *account->email;
  }
  return result;
}

EngineCheckSteps default_engine_check_steps() {
  EngineCheckSteps steps;
  steps.run = run_shell_line;
  return steps;
}

EngineCheckResult verify_engine(const EngineCheckSteps& steps) {
  const auto start = Clock::now();
  return agents::agent_harness() == models::AgentHarnessKind::codex ? verify_codex(steps, start)
                                                                    : verify_claude(steps, start);
}

http::Reply engine_check_reply(const EngineCheckSteps& steps) {
  EngineCheckResult result = verify_engine(steps);
  record_check_result("engine", result.check);
  return http::Reply::json(engine_check_json(result));
}

}  // namespace qm::daemon
