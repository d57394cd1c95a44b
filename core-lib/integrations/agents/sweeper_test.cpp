// The sweeper against real tmux sessions running the stand-in agent, with
// the clock in the test's hands: a pass "ten minutes later" is the same
// screen seen with the clock moved on.
#include "core-lib/integrations/agents/sweeper.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <ctime>

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/held_rounds.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/integrations/fence/vault_supervisor.h"

namespace qm::agents {
namespace {

class Sweeper : public testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    reload_held_rounds();
    // A clock that moves only when the test moves it.
    options_.clock = [this, base = static_cast<std::int64_t>(std::time(nullptr))] { return base + offset_; };
    options_.pause = [](std::chrono::milliseconds) {};
    options_.has_open_card = [this](std::string_view) { return open_card_; };
  }
  void TearDown() override {
    reload_held_rounds();
    TmuxTest::TearDown();
  }

  // A round session of this vault running the stand-in with `scenario`.
  std::string round(std::string_view cadence, std::string_view scenario) {
    write_scenario("claude", scenario);
    std::string name =
        "tf-dreamer-" + std::string(cadence) + "-" + vault_tag(vault_.string()) + "-" + std::to_string(++stamp_);
    raw_session(name, standin("claude"));
    wait_for_logged("claude", "argv", ++started_);
    return name;
  }
  bool alive(const std::string& name) {
    auto names = list_tmux_sessions();
    return names && std::find(names->begin(), names->end(), name) != names->end();
  }
  std::optional<CompletedSession> ended(const std::string& name) {
    for (const CompletedSession& c : ended_sessions_snapshot())
      if (c.session == name) return c;
    return std::nullopt;
  }
  std::optional<HeldRound> held(std::string_view cadence) {
    for (const HeldRound& h : held_rounds_snapshot())
      if (h.cadence == cadence) return h;
    return std::nullopt;
  }

  SweeperOptions options_;
  std::int64_t offset_ = 0;
  bool open_card_ = false;
  int stamp_ = 1'700'000'000;
  std::size_t started_ = 0;
};

// A round can write only its own done folder: a done file it plants where
// another session's used to lie, in another session's folder, or as a link
// or FIFO in the session's own place, ends nothing.
TEST_F(Sweeper, OnlyARegularDoneFileInTheSessionsOwnFolderEndsIt) {
  namespace fs = std::filesystem;
  SessionSweeper sweeper(options_);
  const std::string yours = round("yours", R"({"state":"idle"})");
  const std::string other = round("other", R"({"state":"idle"})");
  fs::create_directories(session_done_folder_path(other));
  std::ofstream(done_files_folder_path() / (yours + ".done")) << "";
  std::ofstream(session_done_folder_path(other) / (yours + ".done")) << "";
  fs::create_directories(session_done_folder_path(yours));
  fs::create_symlink(session_done_folder_path(other) / (yours + ".done"), session_done_marker_path(yours));
  offset_ = 100;
  sweeper.sweep();
  EXPECT_TRUE(alive(yours));
  EXPECT_FALSE(ended(yours));
  fs::remove(session_done_marker_path(yours));
  ASSERT_EQ(::mkfifo(session_done_marker_path(yours).c_str(), 0600), 0);
  sweeper.sweep();
  EXPECT_TRUE(alive(yours));
  EXPECT_FALSE(session_completed(yours));

  fs::remove(session_done_marker_path(yours));
  std::ofstream(session_done_marker_path(yours)) << "";
  sweeper.sweep();
  EXPECT_FALSE(alive(yours));
  EXPECT_EQ(ended(yours)->reason, "sentinel");
  EXPECT_FALSE(fs::exists(session_done_folder_path(yours)));
  EXPECT_TRUE(alive(other));
}

// A pass with no server asks no tmux and knows no session runs; a round
// started after it is swept by the next pass.
TEST_F(Sweeper, ARoundStartedAfterAPassWithNoServerIsSweptByTheNext) {
  SessionSweeper sweeper(options_);
  sweeper.sweep();
  EXPECT_TRUE(sweeper.first_pass_done());
  const std::string done = round("done", R"({"state":"idle"})");
  std::filesystem::create_directories(session_done_folder_path(done));
  std::ofstream(session_done_marker_path(done)) << "";
  sweeper.sweep();
  EXPECT_FALSE(alive(done));
  ASSERT_TRUE(ended(done));
  EXPECT_EQ(ended(done)->reason, "sentinel");
}

// A round's home stays while it runs; once it has ended its refreshed
// sign-in goes back into the shared folder and its home goes. A home left
// by a round nobody saw end (the daemon was down) goes too.
TEST_F(Sweeper, AnEndedRoundsHomeGivesBackItsSignInAndGoes) {
  namespace fs = std::filesystem;
  SessionSweeper sweeper(options_);
  const fs::path shared = *shared_agent_home(AgentHome::claude);
  fs::create_directories(shared);
  std::ofstream(shared / ".credentials.json") << R"({"claudeAiOauth":{"accessToken":"old"}})";
  const std::string live = round("live", R"({"state":"idle"})");
  auto home = make_round_agent_home_for(live, AgentHome::claude);
  ASSERT_TRUE(home) << home.error().display();
  const std::string refreshed = R"({"claudeAiOauth":{"accessToken":"new","expiresAt":9}})";
  std::ofstream(*home / ".credentials.json", std::ios::trunc) << refreshed;
  const std::string gone = "tf-dreamer-gone-" + vault_tag(vault_.string()) + "-2";
  auto left = make_round_agent_home_for(gone, AgentHome::claude);
  ASSERT_TRUE(left);
  std::ofstream(*left / "history.jsonl") << "x";
  fs::last_write_time(left->parent_path(), fs::file_time_type::clock::now() - std::chrono::minutes(11));
  // An agent run outside tmux (a slow engine check) holds its home.
  auto check = make_round_agent_home_for("engine-check-1", AgentHome::claude);
  ASSERT_TRUE(check);
  fs::last_write_time(check->parent_path(), fs::file_time_type::clock::now() - std::chrono::minutes(11));
  auto in_use = std::make_optional<RoundAgentHomeInUse>("engine-check-1");

  sweeper.sweep();
  EXPECT_TRUE(alive(live));
  EXPECT_TRUE(fs::exists(*home / ".credentials.json"));
  EXPECT_FALSE(fs::exists(left->parent_path()));
  EXPECT_TRUE(fs::exists(*check));
  in_use.reset();
  EXPECT_EQ(qm::testing::TempDir::read(shared / ".credentials.json"), R"({"claudeAiOauth":{"accessToken":"old"}})");

  ASSERT_TRUE(kill_tmux_session(live));
  sweeper.sweep();
  EXPECT_EQ(qm::testing::TempDir::read(shared / ".credentials.json"), refreshed);
  EXPECT_FALSE(fs::exists(home->parent_path()));
  EXPECT_FALSE(fs::exists(check->parent_path()));
}

// The supervisor's end record a daemon left behind goes with its session:
// kept while tmux runs the session, swept once it is gone.
TEST_F(Sweeper, AnEndRecordGoesWithItsSession) {
  namespace fs = std::filesystem;
  SessionSweeper sweeper(options_);
  const std::string live = round("live", R"({"state":"idle"})");
  const std::string gone = "tf-dreamer-gone-" + vault_tag(vault_.string()) + "-2";
  const FenceHost host = agents_fence_host();
  fs::create_directories(host.sessions_folder_path());
  for (const std::string& session : {live, gone}) std::ofstream(supervisor_end_record(session, host)) << "x";
  sweeper.sweep();
  EXPECT_TRUE(alive(live));
  EXPECT_TRUE(fs::exists(supervisor_end_record(live, host)));
  EXPECT_FALSE(fs::exists(supervisor_end_record(gone, host)));
  ASSERT_TRUE(kill_tmux_session(live));
  sweeper.sweep();
  EXPECT_FALSE(fs::exists(supervisor_end_record(live, host)));
}

TEST_F(Sweeper, EndsFinishedSignedOutAndDeadSessions) {
  SessionSweeper sweeper(options_);
  const std::string finished = round("finished", R"({"state":"idle"})");
  std::filesystem::create_directories(session_done_folder_path(finished));
  std::ofstream(session_done_marker_path(finished)) << "";
  const std::string signed_out = round("signed", R"({"state":"login"})");
  wait_for_text(signed_out, "/login");
  // The agent died: the pane is back at its shell.
  const std::string dead = "tf-dreamer-dead-" + vault_tag(vault_.string()) + "-5";
  raw_session(dead, "/bin/sh");
  const std::string scratch = "scratch";
  raw_session(scratch, "/bin/sh");

  offset_ = 100;  // every session is past the 90 s a start may take
  sweeper.sweep();
  EXPECT_TRUE(sweeper.first_pass_done());
  EXPECT_FALSE(alive(finished));
  EXPECT_EQ(ended(finished)->reason, "sentinel");
  EXPECT_FALSE(std::filesystem::exists(session_done_marker_path(finished)));

  EXPECT_FALSE(alive(signed_out));
  EXPECT_EQ(ended(signed_out)->reason, "signed-out");
  EXPECT_EQ(held("signed")->reason, "signed_out");
  ASSERT_EQ(sweeper.swept_sessions_snapshot().size(), 1u);
  EXPECT_EQ(sweeper.swept_sessions_snapshot()[0].second, "Invalid API key · Please run /login");

  EXPECT_FALSE(alive(dead));
  EXPECT_EQ(ended(dead)->reason, "did-not-start");
  EXPECT_EQ(held("dead")->reason, "did_not_start");
  // Not a session of ours: never touched.
  EXPECT_NE(tmux({"list-sessions", "-F", "#{session_name}"}).find("scratch\n"), std::string::npos);
}

TEST_F(Sweeper, VanishedPeriodRoundIsRecordedOnTheRunThatStillSaysRunning) {
  SessionSweeper sweeper(options_);
  const std::filesystem::path run = vault_ / "Notes/bookkeeping/2025-03/run.md";
  std::filesystem::create_directories(run.parent_path());
  std::ofstream(run) << "---\nkind: period_close_run\nstatus: running\n---\n# March\n";
  const std::filesystem::path done = vault_ / "Notes/bookkeeping/2025-04/run.md";
  std::filesystem::create_directories(done.parent_path());
  std::ofstream(done) << "---\nkind: period_close_run\nstatus: done\n---\n";
  const std::string march = round("period-close-2025-03", R"({"state":"idle"})");
  const std::string april = round("period-close-2025-04", R"({"state":"idle"})");
  sweeper.sweep();  // the first pass only learns the sessions
  ASSERT_EQ(qm::testing::TempDir::read(run).find("interruptions"), std::string::npos);
  tmux({"kill-session", "-t", "=" + march});
  tmux({"kill-session", "-t", "=" + april});
  offset_ = 30;
  sweeper.sweep();
  const std::string recorded = qm::testing::TempDir::read(run);
  EXPECT_NE(recorded.find("interruptions: [{started: \""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("+00:00\", stopped: \""), std::string::npos) << recorded;
  EXPECT_TRUE(recorded.ends_with("---\n# March\n"));
  EXPECT_EQ(qm::testing::TempDir::read(done).find("interruptions"), std::string::npos);
}

TEST_F(Sweeper, YoungShellIsLeftToStart) {
  SessionSweeper sweeper(options_);
  const std::string starting = "tf-dreamer-young-" + vault_tag(vault_.string()) + "-5";
  raw_session(starting, "/bin/sh");
  offset_ = 80;
  sweeper.sweep();
  EXPECT_TRUE(alive(starting));
}

TEST_F(Sweeper, UsageLimitParksThenResumesAfterTheReset) {
  SessionSweeper sweeper(options_);
  const std::string name = round("limited", R"({"state":"usage_limit","reset":"whenever","after_prompt":"idle"})");
  wait_for_text(name, "hit your limit");
  sweeper.sweep();
  auto parked = sweeper.usage_parked_sessions_snapshot();
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].resets_at, std::nullopt);
  // Stalled for hours while parked: no nudge, no end.
  offset_ = 3000;
  sweeper.sweep();
  EXPECT_TRUE(logged("claude", "prompt").empty());
  // An hour after it was seen (no reset time on screen), the resume text.
  offset_ = 3601 + 2;
  sweeper.sweep();
  auto typed = wait_for_logged("claude", "prompt");
  EXPECT_EQ(typed.at(0).as_string(), kClaudeResumeText);
  EXPECT_TRUE(sweeper.usage_parked_sessions_snapshot().empty());
  EXPECT_TRUE(alive(name));
}

TEST_F(Sweeper, StalledSessionIsNudgedThreeTimesThenStopped) {
  SessionSweeper sweeper(options_);
  const std::string name = round("stuck", R"({"state":"idle","after_prompt":"idle"})");
  wait_for_text(name, "❯");
  sweeper.sweep();  // watched from now on
  for (std::size_t nudge = 1; nudge <= 3; ++nudge) {
    offset_ += 599;
    sweeper.sweep();
    EXPECT_EQ(logged("claude", "prompt").size(), nudge - 1) << "nudged before ten minutes";
    offset_ += 1;
    sweeper.sweep();
    EXPECT_EQ(wait_for_logged("claude", "prompt", nudge).at(nudge - 1).as_string(), kStallNudgeText);
    // The screen changed with the nudge; see it as the new still state.
    sweeper.sweep();
  }
  offset_ += 600;
  sweeper.sweep();
  EXPECT_FALSE(alive(name));
  EXPECT_EQ(ended(name)->reason, "stalled");
  EXPECT_EQ(held("stuck")->reason, "stalled");
}

TEST_F(Sweeper, UnansweredNoteEndsTheSessionUnlessItWaitsOnACard) {
  SessionSweeper sweeper(options_);
  const std::string name = round("noted", R"({"state":"idle"})");
  wait_for_text(name, "❯");
  sweeper.sweep();
  const std::int64_t t = options_.clock();
  sweeper.note_typed_into_session(name, t);
  open_card_ = true;
  offset_ += 180;
  sweeper.sweep();
  EXPECT_TRUE(alive(name)) << "a round waiting on a card is spared";

  sweeper.note_typed_into_session(name, options_.clock());
  open_card_ = false;
  offset_ += 179;
  sweeper.sweep();
  EXPECT_TRUE(alive(name));
  offset_ += 1;
  sweeper.sweep();
  EXPECT_FALSE(alive(name));
  EXPECT_EQ(ended(name)->reason, "no_answer");
  EXPECT_EQ(held("noted")->reason, "no_answer");
}

TEST_F(Sweeper, PermissionDialogNobodySeesIsRefusedAfterThirtySeconds) {
  SessionSweeper sweeper(options_);
  const std::string name = round("asking", R"({"state":"proceed_menu"})");
  wait_for_text(name, "Do you want to proceed?");
  sweeper.sweep();
  offset_ += 29;
  sweeper.sweep();
  EXPECT_TRUE(logged("claude", "answer").empty());
  offset_ += 1;
  sweeper.sweep();
  auto answers = wait_for_logged("claude", "answer");
  EXPECT_TRUE(answers.at(0).as_string().starts_with("3. No")) << answers.at(0).as_string();
}

TEST_F(Sweeper, SettingsErrorRepairsOnlyTheAgentsOwnFiles) {
  SessionSweeper sweeper(options_);
  // A settings file elsewhere that the screen names: never rewritten.
  const auto elsewhere = tmp_.path() / "elsewhere.json";
  std::ofstream(elsewhere) << R"({"permissions":{"allow":null}})";
  const std::string foreign =
      round("foreign", R"({"state":"settings_error","settings_file":")" + elsewhere.string() + R"("})");
  wait_for_text(foreign, "Settings Error");
  const auto own = home_ / ".claude" / "settings.json";
  std::filesystem::create_directories(own.parent_path());
  std::ofstream(own) << R"({"zeta":1,"permissions":{"allow":null,"deny":null,"ask":["x"]}})";
  const std::string mine = round("mine", R"({"state":"settings_error"})");
  wait_for_text(mine, "Settings Error");
  sweeper.sweep();
  EXPECT_EQ(qm::testing::TempDir::read(elsewhere), R"({"permissions":{"allow":null}})");
  auto repaired = codec::read_from_text<json::Value>(qm::testing::TempDir::read(own));
  ASSERT_TRUE(repaired);
  EXPECT_EQ(json::to_text(*repaired), R"({"permissions":{"ask":["x"]},"zeta":1})");
}

// A run outside tmux is named for the process that runs it, so that the
// sweeper of another daemon of this user leaves its home alone.
TEST(FencedRunName, NamesItsProcessAndOnlyThatFormReadsAsOne) {
  const std::string name = fenced_run_name("lwf-review");
  EXPECT_TRUE(name.starts_with("lwf-review-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_NE(fenced_run_name("lwf-review"), name);
  EXPECT_EQ(fenced_run_process(name), ::getpid());
  for (const char* other : {"lwf-review", "tf-yours-ab12", "x-12", "a-0-3", "a-12-", "a--3", "a-1234567890-1"})
    EXPECT_EQ(fenced_run_process(other), std::nullopt) << other;
  EXPECT_EQ(fenced_run_process("tf-20261229-0412"), 20261229);  // a date reads as one: its home is only kept longer
}

TEST(StallDuration, Text) {
  EXPECT_EQ(stall_duration_text(65), "65 s");
  EXPECT_EQ(stall_duration_text(119), "119 s");
  EXPECT_EQ(stall_duration_text(120), "2 min");
  EXPECT_EQ(stall_duration_text(600), "10 min");
}

}  // namespace
}  // namespace qm::agents
