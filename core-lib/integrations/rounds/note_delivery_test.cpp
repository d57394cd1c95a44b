// Notes to rounds with real tmux and the stand-in agent: never typed into a
// pane whose agent has exited, queued instead, and typed into the round's
// live session by the drain once one runs.
#include "core-lib/integrations/rounds/note_delivery.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/integrations/rounds/trigger_job.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "base/text.h"

namespace qm::agents {
namespace {

class NoteDelivery : public testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    reload_queued_notes();
    // The person has let the agents work as them.
    qm::testing::accept_as_the_person(vault_);
    std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
  }
  void TearDown() override {
    reload_queued_notes();
    TmuxTest::TearDown();
  }
  std::string name(std::string_view cadence, int stamp) {
    return "tf-dreamer-" + std::string(cadence) + "-" + vault_tag(vault_.string()) + "-" + std::to_string(stamp);
  }
  static std::string outcome(const TriggerOutcome& o) { return std::string(trigger_outcome_word(o.what)); }
};

TEST_F(NoteDelivery, NoteForAnExitedAgentWaitsForTheNextLiveSession) {
  const std::string exited = name("weekly", 100);
  raw_session(exited, "/bin/sh");
  wait_for_pane(exited, [](const std::string& t) { return !base::trim(t).empty(); });
  TriggerOutcome queued = trigger_round({.cadence = "weekly", .note = "  look at 'March' $HOME  "});
  EXPECT_EQ(outcome(queued), "queued") << queued.text;
  EXPECT_EQ(queued.session.value_or(""), exited);
  EXPECT_EQ(tmux({"capture-pane", "-p", "-t", "=" + exited + ":"}).find("March"), std::string::npos);
  ASSERT_EQ(queued_notes_snapshot().size(), 1u);
  EXPECT_EQ(queued_notes_snapshot()[0].note, "look at 'March' $HOME");

  // The drain keeps it while only the exited session is there...
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  drain_note_queue(now + 20);
  ASSERT_EQ(queued_notes_snapshot().size(), 1u);
  EXPECT_EQ(queued_notes_snapshot()[0].attempts, 1u);

  // ...and types it into the round's live session once one runs.
  write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
  const std::string live = name("weekly", 200);
  raw_session(live, standin("claude"));
  wait_for_text(live, "❯");
  drain_note_queue(now + 20 + 20);
  EXPECT_EQ(wait_for_logged("claude", "prompt").at(0).as_string(), "[Note from the user] look at 'March' $HOME");
  EXPECT_TRUE(queued_notes_snapshot().empty());
  drain_note_queue(now + 1000);
  EXPECT_EQ(logged("claude", "prompt").size(), 1u) << "typed once";
}

TEST_F(NoteDelivery, FinishingSessionHoldsTheNoteForTheNextRound) {
  write_scenario("claude", R"({"state":"idle"})");
  const std::string live = name("monthly-2025-03", 100);
  raw_session(live, standin("claude"));
  wait_for_text(live, "❯");
  EXPECT_EQ(outcome(trigger_round({.cadence = "monthly", .period = "2025-03"})), "already-running");
  std::filesystem::create_directories(session_done_folder_path(live));
  std::ofstream(session_done_marker_path(live)) << "";

  TriggerOutcome from_queue =
      trigger_round({.cadence = "monthly", .period = "2025-03", .note = "n", .from_queue = true});
  EXPECT_EQ(from_queue.text, live + " is finishing (it has signalled done)");
  EXPECT_TRUE(queued_notes_snapshot().empty());
  TriggerOutcome held = trigger_round({.cadence = "monthly", .period = "2025-03", .note = "n"});
  EXPECT_EQ(outcome(held), "held") << held.text;
  ASSERT_EQ(queued_notes_snapshot().size(), 1u);
  EXPECT_EQ(queued_notes_snapshot()[0].after, live);
  EXPECT_TRUE(logged("claude", "prompt").empty());
  // The drain leaves it alone while that session is still there.
  drain_note_queue(static_cast<std::int64_t>(std::time(nullptr)) + 100);
  EXPECT_EQ(queued_notes_snapshot().size(), 1u);
  EXPECT_TRUE(logged("claude", "prompt").empty());
}

TEST_F(NoteDelivery, TriggerStartsTheRoundWithTheNoteAndALaterNoteGoesIntoIt) {
  write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
  TriggerOutcome started = trigger_round({.cadence = "weekly", .note = "  look at March  "});
  EXPECT_EQ(outcome(started), "started") << started.text;
  EXPECT_EQ(started.text, "Started a new weekly round, with your note as its instruction.");
  const auto args = wait_for_logged("claude", "argv").at(0);
  const std::string prompt = args.as_array().back().as_string();
  EXPECT_NE(prompt.find("[Note from the user] look at March\n\nThis run was started because the person wrote the "
                        "note above into the app; it is their instruction for this run."),
            std::string::npos)
      << prompt;
  const auto sessions = list_tmux_sessions();
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  wait_for_text(sessions->at(0), "❯");
  TriggerOutcome delivered = trigger_round({.cadence = "weekly", .note = "and April"});
  EXPECT_EQ(outcome(delivered), "delivered") << delivered.text;
  EXPECT_EQ(wait_for_logged("claude", "prompt").at(0).as_string(), "[Note from the user] and April");
  EXPECT_EQ(list_tmux_sessions()->size(), 1u);
}

TEST_F(NoteDelivery, TriggerRefusalsStartNothing) {
  struct Case {
    RoundTrigger trigger;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{.cadence = "growth-round", .map = "nope"},
       "There is no map `nope` (Notes/lurewell/maps/nope/map.md). Create it first with `tool create_map`, then "
       "trigger its round."},
      {{.cadence = "monthly", .map = "Shop"},
       "`Shop` is not a map's slug: give the folder name under Notes/lurewell/maps/ (lowercase letters, digits and "
       "dashes)."},
      {{.cadence = "studio", .map = "  "},
       "A studio session needs `map`: the studio's name (its folder under Notes/lurewell/studios/)."},
      {{.cadence = "workstream", .map = "garden"}, "Tallyfern does not run workstreams."},
      {{.cadence = "fortnightly"}, "The fortnightly round did not start: unknown dreamer cadence fortnightly"},
  };
  for (const Case& c : cases) {
    TriggerOutcome reply = trigger_round(c.trigger);
    EXPECT_EQ(reply.ok(), false);
    EXPECT_EQ(reply.text, c.error) << reply.text;
  }
  // Without the person's consent nothing starts, whatever the request.
  std::filesystem::remove(services::acceptance_record_path(vault_));
  TriggerOutcome refused = trigger_round({.cadence = "weekly", .note = "look at March"});
  EXPECT_EQ(refused.what, TriggerOutcome::What::consent_pending) << refused.text;
  const auto sessions = list_tmux_sessions();
  EXPECT_TRUE(!sessions || sessions->empty());
  EXPECT_TRUE(logged("claude", "argv").empty());
}

// A note stored for a cadence that no round has (written by an older build,
// or by hand) leaves the queue at its first try instead of waiting for good.
TEST_F(NoteDelivery, DrainDropsANoteForNoRoundsCadence) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  enqueue_note({.cadence = "#{pane_pid}", .note = "n", .from = "message"}, now);
  // Not due yet: it stays, and starts nothing here.
  enqueue_note({.cadence = "Weekly", .note = "kept", .from = "message"}, now + 1000);
  ASSERT_EQ(queued_notes_snapshot().size(), 2u);
  drain_note_queue(now + 100);
  const auto left = queued_notes_snapshot();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].cadence, "Weekly");
}

TEST_F(NoteDelivery, SlowStartAnswersStartingAndTheRoundStillStarts) {
  write_scenario("claude", R"({"state":"idle"})");
  TriggerOutcome starting =
      trigger_round({.cadence = "monthly", .period = "2025-03", .answer_within = std::chrono::milliseconds(0)});
  EXPECT_EQ(outcome(starting), "starting") << starting.text;
  EXPECT_EQ(starting.text, "A new monthly round is still starting; `round_status` shows it once it runs.");
  wait_for_logged("claude", "argv");
  const auto sessions = list_tmux_sessions();
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ(parse_round_session_name(sessions->at(0))->period, "2025-03");
}

TEST_F(NoteDelivery, TriggerJobTypesTheNoteIntoTheRoundItFoundRunning) {
  write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
  const std::string live = name("weekly", 100);
  raw_session(live, standin("claude"));
  wait_for_text(live, "❯");
  std::vector<std::string> events;
  auto emit = [&](std::string_view event, json::Value payload) {
    events.push_back(std::string(event) + " " + json::to_text(payload));
  };
  auto answer = rounds::run_trigger_job(
      {.request = {.vault = vault_, .agent_program = standin("claude"), .cadence = "weekly", .emit = emit},
       .note = "look at March"});
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->said(), "Already running: " + live);
  EXPECT_EQ(wait_for_logged("claude", "prompt").at(0).as_string(), "[Note from the user] look at March");
  EXPECT_EQ(events,
            (std::vector<std::string>{
                R"(dreamer-trigger-started {"cadence":"weekly"})",
                R"(dreamer-trigger-complete {"cadence":"weekly","message":"Already running: )" + live + "\"}"}));
  events.clear();
  auto unknown = rounds::run_trigger_job(
      {.request = {.vault = vault_, .agent_program = standin("claude"), .cadence = "fortnightly", .emit = emit}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(events,
            (std::vector<std::string>{
                R"(dreamer-trigger-started {"cadence":"fortnightly"})",
                R"(dreamer-trigger-error {"cadence":"fortnightly","error":"unknown dreamer cadence fortnightly"})"}));
}

}  // namespace
}  // namespace qm::agents
