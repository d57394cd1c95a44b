#include "core-lib/daemon/support/problem_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codec/json_writer.h"
#include "core-lib/daemon/testing/standin_agent_fixture.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PlainTextSummary, DropsMarkdownLineByLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"## Cause\n- the **photo** importer `crashed`", "Cause\n\u2022 the photo importer crashed"},
      {"   indented   \r\nnext\n", "   indented\nnext"},
      {"***", "*"},
      {"  * item\n+ other\n__bold__", "\u2022 item\n\u2022 other\nbold"},
      {"####", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(plain_text_summary(in), out) << in;
}

class ProblemSummaryTest : public testing::StandinAgentTest {
 protected:
  void answer(const std::string& out, const std::string& err, int code, int delay_ms = 0) {
    StandinAgentTest::answer("claude", out, err, code, delay_ms);
  }
  void use(models::AgentHarnessKind harness) { configure(harness, models::ClaudeBackend::anthropic, ""); }
  std::string agent_log() const { return StandinAgentTest::agent_log("claude"); }
};

TEST_F(ProblemSummaryTest, TheAgentReadsBothLogsAndItsAnswerComesBackAsPlainText) {
  answer("## Cause\nThe **importer** stopped.\n", "", 0);
  json::Value reply = summarise_problem_from_logs({.prompt_preamble = "   "});
  ASSERT_TRUE(reply.find("ok")->as_bool()) << json::to_text(reply);
  EXPECT_EQ(reply.find("summary")->as_string(), "Cause\nThe importer stopped.");
  EXPECT_TRUE(reply.find("took_ms")->is_number());
  const std::string log = agent_log();
  EXPECT_NE(log.find(R"(["--print","--permission-mode","plan",)"), std::string::npos) << log;
  EXPECT_NE(log.find("(the user did not describe the problem)"), std::string::npos);
  EXPECT_NE(log.find("(NO LOG FILE at "), std::string::npos);
  EXPECT_NE(log.find("daemon.log"), std::string::npos);
  // The logs hold what rounds wrote: the agent reads them inside the fence.
  EXPECT_NE(log.find(R"("QM_SANDBOXED":"1")"), std::string::npos) << log;
}

TEST_F(ProblemSummaryTest, EveryFailureIsAReplyWithItsReason) {
  struct Case {
    std::string out, err;
    int code;
    std::string reason, error;
  };
  const Case cases[] = {
      {"", "", 0, "empty", "Claude Code returned nothing."},
      {"###", "", 0, "empty", "Claude Code returned nothing."},
      {"", "", 1, "failed", "Claude Code exited with an error."},
      {"", "  quota exceeded \n", 1, "failed", "quota exceeded"},
  };
  for (const Case& c : cases) {
    answer(c.out, c.err, c.code);
    json::Value reply = summarise_problem_from_logs({.prompt_preamble = "It froze"});
    EXPECT_FALSE(reply.find("ok")->as_bool());
    EXPECT_EQ(reply.find("reason")->as_string(), c.reason) << c.out << c.err;
    EXPECT_EQ(reply.find("error")->as_string(), c.error);
  }
  EXPECT_NE(agent_log().find("It froze"), std::string::npos);

  answer("4", "", 0, 30000);
  SummarySteps steps = default_summary_steps();
  steps.limit = 300ms;
  json::Value slow = summarise_problem_from_logs({}, steps);
  EXPECT_EQ(slow.find("reason")->as_string(), "timeout");
  EXPECT_EQ(slow.find("error")->as_string(), "Claude Code did not answer within 90 seconds.");

  use(models::AgentHarnessKind::codex);
  env_.set("PATH", "/usr/bin:/bin");
  json::Value missing = summarise_problem_from_logs({});
  EXPECT_EQ(missing.find("reason")->as_string(), "missing");
  EXPECT_EQ(missing.find("error")->as_string(), "Codex is not installed.");
}

}  // namespace
}  // namespace qm::daemon
