// Notes to rounds with real tmux and the stand-in agent: never typed into a
// pane whose agent has exited, queued instead, and typed into the round's
// live session by the drain once one runs.
#include "core-lib/integrations/agents/note_delivery.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/utils/text.h"

namespace qm::agents {
namespace {

class NoteDelivery : public testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    reload_queued_notes();
  }
  void TearDown() override {
    reload_queued_notes();
    TmuxTest::TearDown();
  }
  std::string name(std::string_view cadence, int stamp) {
    return "tf-dreamer-" + std::string(cadence) + "-" + vault_tag(vault_.string()) + "-" + std::to_string(stamp);
  }
  static std::string text(const json::Value& v, std::string_view key) {
    const json::Value* x = v.find(key);
    return x && x->is_string() ? x->as_string() : std::string();
  }
};

TEST_F(NoteDelivery, NoteForAnExitedAgentWaitsForTheNextLiveSession) {
  const std::string exited = name("weekly", 100);
  raw_session(exited, "/bin/sh");
  wait_for_pane(exited, [](const std::string& t) { return !utils::trim(t).empty(); });
  json::Value queued = trigger_round({.cadence = "weekly", .note = "  look at 'March' $HOME  "});
  EXPECT_EQ(text(queued, "outcome"), "queued") << json::to_text(queued);
  EXPECT_EQ(text(queued, "session"), exited);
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
  EXPECT_EQ(text(trigger_round({.cadence = "monthly", .period = "2025-03"}), "outcome"), "already-running");
  std::filesystem::create_directories(sessions_folder_path());
  std::ofstream(session_done_marker_path(live)) << "";

  json::Value from_queue = trigger_round({.cadence = "monthly", .period = "2025-03", .note = "n", .from_queue = true});
  EXPECT_EQ(text(from_queue, "error"), live + " is finishing (it has signalled done)");
  EXPECT_TRUE(queued_notes_snapshot().empty());
  json::Value held = trigger_round({.cadence = "monthly", .period = "2025-03", .note = "n"});
  EXPECT_EQ(text(held, "outcome"), "held") << json::to_text(held);
  ASSERT_EQ(queued_notes_snapshot().size(), 1u);
  EXPECT_EQ(queued_notes_snapshot()[0].after, live);
  EXPECT_TRUE(logged("claude", "prompt").empty());
  // The drain leaves it alone while that session is still there.
  drain_note_queue(static_cast<std::int64_t>(std::time(nullptr)) + 100);
  EXPECT_EQ(queued_notes_snapshot().size(), 1u);
  EXPECT_TRUE(logged("claude", "prompt").empty());
}

}  // namespace
}  // namespace qm::agents
