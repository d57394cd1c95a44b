#include "core-lib/daemon/verify/engine_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "core-lib/daemon/testing/standin_agent_fixture.h"
#include "core-lib/integrations/fence/agent_sandbox.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using EngineCheckTest = testing::StandinAgentTest;

json::Value as_json(const EngineCheckResult& r) {
  auto v = codec::read_from_text<json::Value>(engine_check_json(r));
  EXPECT_TRUE(v);
  return v ? *v : json::Value();
}

TEST_F(EngineCheckTest, JudgesWhatTheStandInClaudeAnswers) {
  struct Case {
    std::string out, err;
    int code;
    bool ok;
    std::string key;
    std::optional<std::string> text, error;
  };
  const std::string long_answer =
      "The sum you asked about is 4, and here is a great deal more text   than anyone needs to read";
  const Case cases[] = {
      {"The answer is 4.", "", 0, true, "verify_engine_ok", "The answer is 4.", std::nullopt},
      {"5", "", 0, false, "verify_engine_no_answer", "5", std::nullopt},
      {"4", "boom", 1, false, "verify_engine_no_answer", "4", "boom"},
      {"", "Invalid API key \xc2\xb7 Please run /login", 1, false, "verify_engine_signed_out", std::nullopt,
       "Invalid API key \xc2\xb7 Please run /login"},
      {long_answer, "", 0, true, "verify_engine_ok",
       "The sum you asked about is 4, and here is a great deal more text than anyone nee\u2026", std::nullopt},
  };
  // Claude Code has had its own first run here.
  write_file(claude_state_file(), R"({"hasCompletedOnboarding":true})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + "|" + c.err);
    answer("claude", c.out, c.err, c.code);
    EngineCheckResult r = verify_engine();
    EXPECT_EQ(r.check.ok, c.ok);
    EXPECT_FALSE(r.check.skipped);
    EXPECT_EQ(r.check.key, c.key);
    EXPECT_EQ(r.check.text, c.text);
    EXPECT_EQ(r.check.error, c.error);
    EXPECT_EQ(r.check.model, std::nullopt);  // anthropic names no model
  }
  // The question reached the agent whole, in print form.
  EXPECT_NE(agent_log("claude").find(R"({"prompt":"What is 2+2? Reply with the number only, nothing else."})"),
            std::string::npos);
  EXPECT_NE(agent_log("claude").find("\"-p\""), std::string::npos);
}

TEST_F(EngineCheckTest, APassSetsTheFlagAndCompletesClaudeOnboarding) {
  write_file(claude_state_file(),
             R"({"oauthAccount":{"emailAddress":"ada@example.org","organizationType":"claude_pro"}})");
  answer("claude", "4", "", 0);
  EngineCheckResult r = verify_engine();
  ASSERT_TRUE(r.check.ok);
  EXPECT_TRUE(engine_check_passed());
  EXPECT_EQ(r.check.message, "Asked it something trivial and got the right answer back.");
  EXPECT_EQ(r.account_email, "ada@example.org");
  EXPECT_EQ(r.account_plan, "paid");
  auto state = codec::read_from_text<json::Value>(slurp(claude_state_file()));
  ASSERT_TRUE(state);
  ASSERT_NE(state->find("hasCompletedOnboarding"), nullptr);
  EXPECT_TRUE(state->find("hasCompletedOnboarding")->as_bool());
  // The account fields come last in the reply.
  const std::string text = engine_check_json(r);
  EXPECT_TRUE(text.ends_with(R"("key":"verify_engine_ok","account_email":"ada@example.org","account_plan":"paid"})"))
      << text;
  // A later failure leaves the flag set.
  answer("claude", "5", "", 0);
  EXPECT_FALSE(verify_engine().check.ok);
  EXPECT_TRUE(engine_check_passed());
}

// A right answer from a Claude Code that was never run here is not a pass:
// no round could start with it.
TEST_F(EngineCheckTest, AnAnswerWithoutClaudeCodesOwnFirstRunIsNotAPass) {
  answer("claude", "4", "", 0);
  EngineCheckResult r = verify_engine();
  EXPECT_FALSE(r.check.ok);
  EXPECT_TRUE(r.check.skipped);
  EXPECT_EQ(r.check.key, "verify_engine_first_run_pending");
  EXPECT_NE(r.check.message.find("Run `claude` once in Terminal"), std::string::npos) << r.check.message;
  EXPECT_EQ(r.check.text, "4");
  EXPECT_FALSE(fs::exists(claude_state_file()));  // nothing made up in its place
  // Once Claude Code has run here (its state file written, the questions
  // not yet answered), the same answer passes and completes the flag.
  write_file(claude_state_file(), R"({"numStartups":1})");
  EXPECT_TRUE(verify_engine().check.ok);
}

TEST_F(EngineCheckTest, AFailureOnAnAccountWithoutAPaidPlanNamesTheAccount) {
  write_file(claude_state_file(), R"({"oauthAccount":{"emailAddress":"ada@example.org","organizationType":"free"}})");
  answer("claude", "nope", "", 1);
  EngineCheckResult r = verify_engine();
  EXPECT_EQ(r.check.key, "verify_engine_needs_plan");
  EXPECT_EQ(r.check.message,
            "Signed in to Claude as ada@example.org, but Claude doesn't see a Pro or Max plan on that account. If your "
            "plan is on a different Claude account, sign in with that one.");
  EXPECT_EQ(r.check.params.at("email").as_string(), "ada@example.org");
  EXPECT_EQ(r.account_plan, "none");
  EXPECT_FALSE(r.check.skipped);

  // Signed out stays signed out.
  answer("claude", "", "Not logged in", 1);
  EXPECT_EQ(verify_engine().check.key, "verify_engine_signed_out");
}

TEST_F(EngineCheckTest, AUsageLimitReportsItsResetTime) {
  answer("claude", "You've hit your limit \xc2\xb7 resets 3pm (Europe/London)", "", 1);
  EngineCheckResult r = verify_engine();
  EXPECT_EQ(r.check.key, "verify_engine_usage_limit");
  EXPECT_EQ(r.check.message, "Your AI subscription has hit its usage limit. It resets 3pm (Europe/London).");
  EXPECT_EQ(r.check.params.at("reset").as_string(), "3pm (Europe/London)");

  answer("claude", "You've hit your limit, it resets soon", "", 1);
  r = verify_engine();
  EXPECT_EQ(r.check.key, "verify_engine_usage_limit_no_time");
  EXPECT_EQ(r.check.message, "Your AI subscription has hit its usage limit.");
}

TEST(UsageLimitOutcome, TheFirstResetMarkerOfTheLimitLineDecides) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"You've hit your usage limit \xc2\xb7 resets 3pm (Europe/Stockholm)", "3pm (Europe/Stockholm)"},
      {"You've hit your usage limit. Try again at 10:45 PM.", "10:45 PM"},
      {"usage limit reached, resets at 5pm, or try again at noon", std::nullopt},
      {"usage limit reached, resets tomorrow", std::nullopt},
  };
  for (const auto& [line, reset] : cases) {
    auto r = usage_limit_outcome("noise\n" + line, "m", 12, "out", "");
    ASSERT_TRUE(r) << line;
    EXPECT_EQ(r->key, reset ? "verify_engine_usage_limit" : "verify_engine_usage_limit_no_time") << line;
    EXPECT_EQ(r->params.contains("reset") ? std::optional(r->params.at("reset").as_string()) : std::nullopt, reset);
    EXPECT_EQ(r->model, "m");
    EXPECT_EQ(r->latency_ms, 12u);
    EXPECT_EQ(r->error, std::nullopt);
  }
  EXPECT_FALSE(usage_limit_outcome("all fine\n", std::nullopt, 0, "", ""));
}

TEST_F(EngineCheckTest, AnAgentThatDoesNotAnswerInTimeIsKilledAndReported) {
  answer("claude", "4", "", 0, 30000);
  EngineCheckSteps steps = default_engine_check_steps();
  steps.limit_override = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EngineCheckResult r = verify_engine(steps);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(r.check.key, "verify_engine_timeout");
  EXPECT_TRUE(r.check.skipped);
  EXPECT_EQ(r.check.message,
            "The engine didn't answer within 90 seconds. If it is waiting for a login, run `claude` once in Terminal "
            "first.");
  json::Value v = as_json(r);
  EXPECT_EQ(v.find("minutes")->as_string(), "1");
  EXPECT_EQ(v.find("seconds")->as_string(), "90");
}

TEST_F(EngineCheckTest, LocalBackEndsAreJudgedByTheirOwnRules) {
  // A back-end whose model runs here waits 20 minutes and says so.
  configure(models::AgentHarnessKind::claude, models::ClaudeBackend::swiftlm_local, "qwen3:8b");
  std::string ran;
  std::chrono::milliseconds waited{0};
  EngineCheckSteps steps;
  steps.run = [&](const std::string& line, std::chrono::milliseconds limit) -> Result<platform::CapturedRun> {
    ran = line;
    waited = limit;
    platform::CapturedRun run;
    run.timed_out = true;
    return run;
  };
  EngineCheckResult r = verify_engine(steps);
  EXPECT_EQ(waited, 1200s);
  EXPECT_EQ(r.check.key, "verify_engine_local_timeout");
  EXPECT_EQ(r.check.message,
            "The model on this Mac didn't finish an answer within 20 minutes. That is longer than any Mac we have "
            "measured takes, so something is stuck rather than slow.");
  EXPECT_EQ(r.check.params.at("minutes").as_string(), "20");
  EXPECT_EQ(r.check.params.at("seconds").as_string(), "1200");
  EXPECT_EQ(r.check.model, "qwen3:8b");
  EXPECT_NE(ran.find("http://127.0.0.1:5413"), std::string::npos);

  // ollama_local refuses a blank or a cloud model without running anything.
  ran.clear();
  configure(models::AgentHarnessKind::claude, models::ClaudeBackend::ollama_local, "  ");
  r = verify_engine(steps);
  EXPECT_EQ(r.check.key, "verify_engine_no_local_model");
  EXPECT_EQ(r.check.params.at("model").as_string(), "");
  configure(models::AgentHarnessKind::claude, models::ClaudeBackend::ollama_local, "gpt-oss:120b-cloud");
  r = verify_engine(steps);
  EXPECT_EQ(r.check.key, "verify_engine_cloud_model");
  EXPECT_EQ(r.check.message,
            "'gpt-oss:120b-cloud' runs on Ollama's cloud, not on this Mac \u2014 refusing to run it under a choice "
            "that says nothing leaves the machine.");
  EXPECT_EQ(r.check.model, "gpt-oss:120b-cloud");
  EXPECT_TRUE(ran.empty());

  // A model name cannot break out of the command line.
  configure(models::AgentHarnessKind::claude, models::ClaudeBackend::ollama_cloud, "x'; touch pwned; '");
  r = verify_engine(steps);
  EXPECT_NE(ran.find("'x'\\''; touch pwned; '\\'''"), std::string::npos) << ran;
}

TEST_F(EngineCheckTest, CodexIsRunReadOnlyAndMissingProgramsAreSkipped) {
  configure(models::AgentHarnessKind::codex, models::ClaudeBackend::anthropic, "");
  answer("codex", "4", "", 0);
  EngineCheckResult r = verify_engine();
  EXPECT_TRUE(r.check.ok);
  EXPECT_EQ(r.check.key, "verify_engine_ok");
  EXPECT_NE(agent_log("codex").find(R"("read-only")"), std::string::npos);
  // A Codex folder without a sign-in is a definite no; the agent is not run.
  fs::create_directories(home() / ".codex");
  EXPECT_EQ(verify_engine().check.key, "codex_verify_engine_signed_out");

  env_.set("PATH", "/usr/bin:/bin");
  r = verify_engine();
  EXPECT_EQ(r.check.key, "verify_engine_not_installed");
  EXPECT_TRUE(r.check.skipped);
  EXPECT_EQ(r.check.message, "Codex isn't installed yet \u2014 finish the install step first, then re-run this check.");
  configure(models::AgentHarnessKind::claude, models::ClaudeBackend::anthropic, "");
  r = verify_engine();
  EXPECT_EQ(r.check.key, "verify_engine_not_installed");
  EXPECT_EQ(r.check.message,
            "The engine isn't installed yet \u2014 finish the install step first, then re-run this check.");
  EXPECT_EQ(engine_check_json(r).find("\"text\""), std::string::npos);
}

TEST_F(EngineCheckTest, WithoutTheFenceTheAgentIsNotRun) {
  answer("claude", "4", "", 0);
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  fs::create_symlink("/bin/sh", bin / "sh");
  env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":" + bin.string());
  EngineCheckResult r = verify_engine();
  EXPECT_EQ(r.check.key, "verify_engine_could_not_run");
  EXPECT_EQ(r.check.error, std::string(agents::kRoundsPausedText));
  EXPECT_EQ(agent_log("claude"), "");
}

}  // namespace
}  // namespace qm::daemon
