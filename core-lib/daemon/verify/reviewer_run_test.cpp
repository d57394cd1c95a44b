// The pre-send reviewer's one-shot run with the stand-in agents (beside the
// engine check, the other one-shot run): which agent, how its answer is
// read, and the failures it reports.
#include "core-lib/integrations/rounds/reviewer_run.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core-lib/daemon/testing/standin_agent_fixture.h"

namespace qm::daemon {
namespace {

class ReviewerRun : public testing::StandinAgentTest {
 protected:
  Result<std::string> review(std::chrono::milliseconds limit = rounds::kReviewerTimeLimit) {
    auto line = rounds::reviewer_command_line("Review Notes/x.md");
    if (!line) return std::unexpected(line.error());
    return rounds::run_reviewer(*line, vault(), limit);
  }
  std::filesystem::path vault() const { return dir_.path() / "vault"; }
};

TEST_F(ReviewerRun, TheAnswerIsStandardOutputWhateverTheExitUnlessThereIsNone) {
  answer("claude", "{\"checked\": []}\n", "warning\n", 3);
  auto reviewed = review();
  ASSERT_TRUE(reviewed) << reviewed.error().display();
  EXPECT_EQ(*reviewed, "{\"checked\": []}\n");
  const std::string log = agent_log("claude");
  EXPECT_NE(log.find("\"prompt\":\"Review Notes/x.md\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"--permission-mode\",\"auto\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"cwd\":\"" + vault().string() + "\""), std::string::npos) << log;

  answer("claude", " \n", "  out of credit \n", 2);
  auto failed = review();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "the review pass failed: out of credit");

  answer("claude", "late", "", 0, 3000);
  auto slow = review(std::chrono::milliseconds(300));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().display(), "the review pass took more than 15 minutes");
}

TEST_F(ReviewerRun, CodexReviewsReadOnlyAndAMissingAgentFailsBeforeAnythingStarts) {
  configure(models::AgentHarnessKind::codex, models::ClaudeBackend::anthropic, "");
  answer("codex", "{\"doubts\": []}", "", 0);
  auto reviewed = review();
  ASSERT_TRUE(reviewed) << reviewed.error().display();
  EXPECT_EQ(*reviewed, "{\"doubts\": []}");
  EXPECT_NE(agent_log("codex").find("read-only"), std::string::npos) << agent_log("codex");

  env_.set("PATH", "/usr/bin:/bin");
  auto missing = review();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), rounds::kCodexReviewerMissing);
  configure(models::AgentHarnessKind::claude, models::ClaudeBackend::anthropic, "");
  missing = review();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), rounds::kClaudeReviewerMissing);
}

TEST_F(ReviewerRun, ALaunchThatCannotStartOrThrowsSaysSo) {
  auto cannot = rounds::run_reviewer(
      "x", vault(), rounds::kReviewerTimeLimit,
      [](const std::string&, const std::filesystem::path&, std::chrono::milliseconds) -> Result<platform::CapturedRun> {
        return qm::fail("No such file");
      });
  ASSERT_FALSE(cannot);
  EXPECT_EQ(cannot.error().display(), "the review pass could not start: No such file");
  auto thrown = rounds::run_reviewer(
      "x", vault(), rounds::kReviewerTimeLimit,
      [](const std::string&, const std::filesystem::path&, std::chrono::milliseconds) -> Result<platform::CapturedRun> {
        throw std::runtime_error("worker lost");
      });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().display(), "the review pass stopped: worker lost");
}

}  // namespace
}  // namespace qm::daemon
