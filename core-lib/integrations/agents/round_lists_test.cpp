// The persisted lists of rounds (queued notes, held rounds) and the
// permission answers of rounds nobody watches.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/integrations/agents/held_rounds.h"
#include "core-lib/integrations/agents/queued_notes.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/integrations/agents/unattended.h"
#include "base/testing/log_capture.h"
#include "platform/testing/stuck_fifo.h"

namespace qm::agents {
namespace {

// Each test gets its own vault, so its own cache folder and list files.
class RoundLists : public testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    reload_queued_notes();
    reload_held_rounds();
  }
  void TearDown() override {
    reload_queued_notes();
    reload_held_rounds();
    TmuxTest::TearDown();
  }
};

TEST_F(RoundLists, NotesOfOneRoundLeaveOldestFirstOnePerRound) {
  constexpr std::int64_t T = 1'700'000'000;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    auto r = enqueue_note(
        {.cadence = "weekly", .note = "note " + std::to_string(i), .from = "person", .period = "2025-W10"}, T);
    EXPECT_EQ(r.ahead, i);
    ids.push_back(r.id);
  }
  // Ids are unique even when queued within one microsecond.
  EXPECT_NE(ids[0], ids[1]);
  // "map_scan" and "growth-round" are one round; a blank period is none.
  EXPECT_EQ(enqueue_note({.cadence = "map_scan", .note = "a", .from = "x", .period = "   ", .map = "rovu"}, T).ahead,
            0u);
  EXPECT_EQ(enqueue_note({.cadence = "growth-round", .note = "b", .from = "x", .map = "rovu"}, T).ahead, 1u);
  EXPECT_EQ(queued_notes_snapshot().at(3).period, std::nullopt);

  EXPECT_TRUE(due_notes(T + 19).empty());
  auto due = due_notes(T + 20);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, ids[0]);
  EXPECT_EQ(due[1].note, "a");
  remove_note(ids[0]);
  EXPECT_EQ(due_notes(T + 20).at(0).id, ids[1]);

  // The list survives a restart: what is read back is what was written.
  auto before = queued_notes_snapshot();
  reload_queued_notes();
  EXPECT_EQ(queued_notes_snapshot(), before);
}

TEST_F(RoundLists, FailedDeliveriesBackOffAndKeepTheNote) {
  auto id = enqueue_note({.cadence = "weekly", .note = "n", .from = "p"}, 0).id;
  std::int64_t at = 1000;
  for (std::int64_t wait : {20, 60, 60, 300, 300}) {
    note_failed(id, std::string(500, 'e'), at);
    auto q = queued_notes_snapshot().at(0);
    EXPECT_EQ(q.next_try, at + wait);
    EXPECT_EQ(q.last_error->size(), 200u);
    EXPECT_TRUE(due_notes(at + wait - 1).empty());
    EXPECT_EQ(due_notes(at + wait).size(), 1u);
    at += 1000;
  }
  clear_note_error(id);
  EXPECT_EQ(queued_notes_snapshot().at(0).last_error, std::nullopt);
  EXPECT_EQ(queued_notes_snapshot().at(0).attempts, 5u);
}

TEST_F(RoundLists, ABadNoteEntryCostsOnlyItselfAndTheFileIsKeptAside) {
  namespace fs = std::filesystem;
  qm::testing::LogCapture logs;
  const fs::path file = queued_notes_path();
  const fs::path aside = file.string() + ".bad";
  fs::create_directories(file.parent_path());
  // The middle entry lacks `queued_at`; the others are the person's notes.
  const std::string damaged = R"([
    {"id": "1-0", "cadence": "weekly", "note": "first", "queued_at": "2025-03-01T10:00:00+01:00"},
    {"id": "2-0", "cadence": "weekly", "note": "broken"},
    {"id": "3-0", "cadence": "weekly", "note": "third", "queued_at": "2025-03-01T10:05:00+01:00"}])";
  std::ofstream(file) << damaged;
  reload_queued_notes();
  std::vector<std::string> kept;
  for (const QueuedNote& n : queued_notes_snapshot()) kept.push_back(n.note);
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(qm::testing::TempDir::read(aside), damaged);
  EXPECT_EQ(logs.count(file.string() + ": 1 of 3 entries could not be read and are left out (missing field "
                                       "`queued_at`"),
            1);
  EXPECT_EQ(logs.count("the file as it was is kept as " + aside.string()), 1);

  // The next queueing writes the good ones and the new one; the copy stays.
  enqueue_note({.cadence = "weekly", .note = "new", .from = "p"}, 0);
  auto back = codec::read_from_text<std::vector<QueuedNote>>(qm::testing::TempDir::read(file));
  ASSERT_TRUE(back) << back.error().display();
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ(back->at(2).note, "new");
  EXPECT_EQ(qm::testing::TempDir::read(aside), damaged);

  // A later damaged file gets a name of its own; the same one met again none.
  const std::string truncated = "[{\"id\": \"1-0\"";
  std::ofstream(file) << truncated;
  reload_queued_notes();
  EXPECT_TRUE(queued_notes_snapshot().empty());
  EXPECT_EQ(qm::testing::TempDir::read(file.string() + ".bad.2"), truncated);
  reload_queued_notes();
  EXPECT_TRUE(queued_notes_snapshot().empty());
  EXPECT_FALSE(fs::exists(file.string() + ".bad.3"));
  EXPECT_EQ(logs.count("does not read as a list"), 2);
  EXPECT_EQ(qm::testing::TempDir::read(aside), damaged);

  // What cannot be read at all is moved aside, not replaced by the next save.
  fs::remove(file);
  fs::create_directories(file / "inside");
  reload_queued_notes();
  EXPECT_TRUE(queued_notes_snapshot().empty());
  EXPECT_TRUE(fs::is_directory(file.string() + ".bad.3/inside"));
  enqueue_note({.cadence = "weekly", .note = "after", .from = "p"}, 0);
  EXPECT_TRUE(fs::is_regular_file(file));

  // A FIFO planted there neither hangs the first use nor is written through.
  {
    fs::create_directories(held_rounds_path().parent_path());
    qm::testing::StuckFifo fifo(held_rounds_path());
    const auto began = std::chrono::steady_clock::now();
    reload_held_rounds();
    EXPECT_TRUE(held_rounds_snapshot().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(fs::status(held_rounds_path().string() + ".bad").type(), fs::file_type::fifo);
  }
}

TEST_F(RoundLists, DescribeQueuedNote) {
  QueuedNote n;
  n.cadence = "growth-round";
  n.map = "rovu-growth";
  n.queued_at = "2025-03-01T10:00:00+01:00";
  n.attempts = 2;
  n.last_error = "session busy";
  n.note = std::string(100, 'x');
  EXPECT_EQ(describe_queued_note(n),
            "- growth-round · map `rovu-growth` · queued 2025-03-01T10:00:00+01:00, tried 2× "
            "(session busy) · \"" +
                std::string(80, 'x') + "…\"");
  QueuedNote bare;
  bare.cadence = "weekly";
  bare.queued_at = "t";
  bare.note = "hi";
  bare.after = "the nightly";
  EXPECT_EQ(describe_queued_note(bare), "- weekly · no map · queued t, after the nightly ends · \"hi\"");
}

TEST_F(RoundLists, SessionHoldsFollowTheRetrySchedule) {
  constexpr std::int64_t T = 1'700'000'000;
  const std::string stalled = "tf-dreamer-weekly-2025-W10-v0a1b2c3d-100";
  const std::string signed_out = "tf-dreamer-growth-round--rovu-v0a1b2c3d-100";
  EXPECT_FALSE(hold_round_for_session("tf-yours-v0a1b2c3d-1", "stalled", "x", T));
  ASSERT_TRUE(hold_round_for_session(stalled, "stalled", "stopped moving", T));
  ASSERT_TRUE(hold_round_for_session(signed_out, "signed_out", "signed out", T));
  EXPECT_TRUE(due_held_rounds(T + 59).empty());

  // Each retry fails and renews the hold, as the sweeper does.
  std::int64_t now = T + 60;
  for (std::uint32_t attempt = 1; attempt <= 4; ++attempt) {
    auto due = due_held_rounds(now);
    ASSERT_EQ(due.size(), 2u) << attempt;
    EXPECT_EQ(due[0].attempts, attempt);
    EXPECT_EQ(due[0].next_try, now + retry_delay(attempt));
    hold_round_for_session(stalled, "stalled", "stopped moving", now);
    hold_round_for_session(signed_out, "signed_out", "signed out", now);
    now += retry_delay(attempt);
  }
  // After four tries a stalled round is given up; a signed-out one waits
  // for the person to sign in, hourly.
  auto due = due_held_rounds(now + 3600);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].map, "rovu");
  EXPECT_EQ(due[0].next_try, now + 3600 + 3600);
  clear_hold_for_session(signed_out);
  EXPECT_TRUE(held_rounds_snapshot().empty());
}

TEST_F(RoundLists, CaptionsHoldVerdicts) {
  constexpr std::int64_t T = 1'700'000'000;
  // `since` is the wall clock; the checks run relative to it.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  hold_round("monthly", "2025-03", {40, 50, now});
  hold_round("monthly", "2025-03", {40, 50, now});
  EXPECT_EQ(held_rounds_snapshot().size(), 1u);
  EXPECT_EQ(check_captions_hold("monthly", "2025-02", {35, 50, now}), CaptionsHoldVerdict::not_held);
  EXPECT_EQ(check_captions_hold("monthly", "2025-03", {35, 50, now + 300}), CaptionsHoldVerdict::progressing);
  EXPECT_EQ(held_rounds_snapshot().at(0).line, "35 of 50 photos not described yet");
  EXPECT_EQ(check_captions_hold("monthly", "2025-03", {35, 50, now + 600}), CaptionsHoldVerdict::still_held);
  EXPECT_EQ(check_captions_hold("monthly", "2025-03", {35, 50, now + 950}), CaptionsHoldVerdict::gave_up);
  // Held for more than half an hour: a few seconds past it, since the hold
  // takes its own reading of the clock, which may be a second or two later.
  hold_round("monthly", "2025-03", {40, 50, now});
  EXPECT_EQ(check_captions_hold("monthly", "2025-03", {30, 50, now + 1810}), CaptionsHoldVerdict::gave_up);
  hold_round("monthly", "2025-03", {40, 50, now});
  EXPECT_EQ(check_captions_hold("monthly", "2025-03", {0, 50, now + 10}), CaptionsHoldVerdict::all_described);
  // A captions hold is never due for a retry.
  hold_round("monthly", "2025-03", {40, 50, T});
  EXPECT_TRUE(due_held_rounds(T + 100000).empty());
  release_held_round("monthly", "2025-03");
  EXPECT_TRUE(held_rounds_snapshot().empty());
}

TEST_F(RoundLists, HeldRoundFileForms) {
  std::filesystem::create_directories(held_rounds_path().parent_path());
  std::ofstream(held_rounds_path()) << R"([{"cadence":"weekly","period":null,"map":null,"reason":"stalled",
      "line":"l","since":"2025-03-01T10:00:00+01:00","attempts":1,"next_try":5}])";
  reload_held_rounds();
  ASSERT_EQ(held_rounds_snapshot().size(), 1u);
  EXPECT_EQ(held_rounds_snapshot()[0].left, std::nullopt);
  // The optional counts are left out of the file, the period and map not.
  hold_round_for_session("tf-dreamer-weekly-v0a1b2c3d-100", "stalled", "again", 10);
  std::string text = qm::testing::TempDir::read(held_rounds_path());
  EXPECT_NE(text.find("\"period\": null"), std::string::npos) << text;
  EXPECT_EQ(text.find("left"), std::string::npos) << text;

  // A held entry without `since` is left out; the one beside it stays.
  std::ofstream(held_rounds_path()) << R"([{"cadence":"weekly","reason":"stalled","line":"l","attempts":1,"next_try":5},
      {"cadence":"monthly","reason":"stalled","line":"l","since":"s","attempts":1,"next_try":5}])";
  reload_held_rounds();
  ASSERT_EQ(held_rounds_snapshot().size(), 1u);
  EXPECT_EQ(held_rounds_snapshot()[0].cadence, "monthly");
  EXPECT_TRUE(std::filesystem::exists(held_rounds_path().string() + ".bad"));
}

TEST(UnattendedRounds, PermissionHookRefusesAndRecords) {
  auto parse = [](const std::string& text) { return *codec::read_from_text<json::Value>(text); };
  json::Value with = parse(add_unattended_permission_hook_for(
      R"({"zeta":1,"hooks":{"PreToolUse":[]},"autoMode":{"allow":[]}})", std::string("/opt/app/tallyfernd")));
  EXPECT_EQ(with.find("hooks")->find("PreToolUse"), nullptr);
  EXPECT_EQ(with.find("crossSessionInbound")->as_string(), "accept");
  EXPECT_NE(with.find("zeta"), nullptr);
  const json::Value& hook =
      with.find("hooks")->find("PermissionRequest")->as_array().at(0).find("hooks")->as_array().at(0);
  const std::string command = hook.find("command")->as_string();
  EXPECT_TRUE(command.starts_with("'/opt/app/tallyfernd' round-refused-hook; echo '{\"hookSpecificOutput\":"))
      << command;
  EXPECT_NE(command.find(std::string(kUnattendedRefusalMessage)), std::string::npos);
  EXPECT_EQ(kUnattendedRefusalMessage.size(), 343u);

  // A program path that cannot be quoted only refuses; odd input is kept.
  EXPECT_TRUE(parse(add_unattended_permission_hook_for("", std::string("/o'dd/p")))
                  .find("hooks")
                  ->find("PermissionRequest")
                  ->as_array()
                  .at(0)
                  .find("hooks")
                  ->as_array()
                  .at(0)
                  .find("command")
                  ->as_string()
                  .starts_with("echo '"));
  EXPECT_EQ(add_unattended_permission_hook_for("[]", std::nullopt), "[]");
  EXPECT_EQ(parse(add_unattended_permission_hook_for("not json", std::nullopt)).as_object().size(), 2u);
}

TEST(UnattendedRounds, WhoWatchesAndWhichOptionRefuses) {
  for (auto [name, unattended] : std::vector<std::pair<std::string, bool>>{{"tf-yours-1", false},
                                                                           {"yours", false},
                                                                           {"qm-troubleshoot", false},
                                                                           {"troubleshoot-2", false},
                                                                           {"tf-dreamer-daily-x", true},
                                                                           {"yoursmith", true},
                                                                           {"tf-qm-yours", true}})
    EXPECT_EQ(is_unattended_session(name), unattended) << name;

  EXPECT_EQ(pick_refusing_option(
                {"1. Yes", "2. Yes, and don't ask again", "3. No, and tell Claude what to do differently (esc)"}),
            2u);
  EXPECT_EQ(pick_refusing_option({"Yes", "No, exit", "No, block"}), 2u);
  EXPECT_EQ(pick_refusing_option({"Yes", "Always"}), std::nullopt);
  auto keys = unattended_permission_keys(
      "Do you want to proceed?\n❯ 1. Yes\n  2. Yes, and don't ask again\n  3. No, and tell Claude what to do\n");
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::string>{"3", "Enter"}));
  EXPECT_EQ(unattended_permission_keys("❯ 1. Yes\n  2. No\n"), std::nullopt);
}

}  // namespace
}  // namespace qm::agents
