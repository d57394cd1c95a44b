#include "core-lib/vault/setup_answer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/log_capture.h"
#include "decisions/card_frontmatter.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault {
namespace {
namespace fs = std::filesystem;

class AnswerClips : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(registry_ / "me" / "voice"); }
  fs::path card(std::string_view name, std::string_view text) {
    const fs::path path = registry_ / "me" / "questions" / (std::string(name) + ".md");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  fs::path note(std::string_view name, std::string_view status, std::string_view words = "") {
    const fs::path path = registry_ / "me" / "voice" / (std::string(name) + ".md");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "---\nstatus: " << status << "\naudio_status: " << status << "\n---\n\n## Transcription\n\n"
        << words << "\n";
    return path;
  }
  static std::string read(const fs::path& p) { return qm::testing::TempDir::read(p); }
  static std::optional<std::string> field(const fs::path& p, std::string_view key) {
    return decisions::frontmatter_field(read(p), key);
  }

  qm::testing::TempDir tmp_;
  fs::path registry_ = tmp_ / "vault" / "Registry";
};

TEST_F(AnswerClips, RelativePathsBelowTheRegistry) {
  EXPECT_EQ(registry_relative_path(registry_ / "me" / "voice" / "a.md", registry_), "me/voice/a.md");
  EXPECT_EQ(registry_relative_path(registry_, registry_), "");
  EXPECT_EQ(registry_relative_path(tmp_ / "vault" / "a.md", registry_), std::nullopt);
}

TEST_F(AnswerClips, AFinishedRecordingAnswersOrUnlinksEveryCardWaitingOnIt) {
  const fs::path a = note("a", "done");
  const fs::path q1 = card("setup-business", "---\nstatus: open\nnote: \"Tick\"\n---\n# Question\n\nWhat?\n");
  const fs::path q2 = card("setup-team", "---\nstatus: open\n---\n# Question\n\nWho?\n");
  const fs::path other = card("other", "---\nstatus: open\n---\n");
  ASSERT_TRUE(link_setup_answer(q1, a));
  ASSERT_TRUE(link_setup_answer(q2, a));
  EXPECT_EQ(field(q1, "answer_clip"), "me/voice/a.md");
  EXPECT_EQ(field(q1, "answer_pending"), "spoken");
  EXPECT_EQ(list_waiting_setup_cards(registry_).size(), 2u);

  testing::LogCapture logs;
  const auto answered = apply_recording_to_setup_cards(registry_, a, "  buy milk  ");
  ASSERT_EQ(answered.size(), 2u);  // each as it was written
  for (const AnsweredSetupCard& written : answered) EXPECT_EQ(written.text, read(written.path));
  for (const fs::path& q : {q1, q2}) {
    EXPECT_EQ(field(q, "status"), "answered");
    EXPECT_EQ(field(q, "answered_by"), "user");
    EXPECT_EQ(field(q, "answered_via"), "recording");
    EXPECT_EQ(field(q, "answer_clip"), std::nullopt);
    EXPECT_EQ(field(q, "answer_pending"), std::nullopt);
    EXPECT_TRUE(read(q).ends_with("\n## Answer\n\nbuy milk\n")) << read(q);
    EXPECT_TRUE(field(q, "answered_at")->ends_with("+00:00")) << *field(q, "answered_at");
  }
  EXPECT_EQ(field(q1, "note"), std::nullopt);
  EXPECT_EQ(read(other), "---\nstatus: open\n---\n");
  EXPECT_EQ(logs.count("Setup answer: " + q1.string() + " answered with the recording's words"), 1);

  // A recording that held only white space unlinks its card; the card waits on.
  const fs::path b = note("b", "done");
  const fs::path q3 = card("setup-set-rovu", "---\nstatus: answered\nanswer: x\n---\n");
  ASSERT_TRUE(link_setup_answer(q3, b));
  EXPECT_EQ(field(q3, "answer_pending"), std::nullopt);  // only open cards wait for a spoken answer
  EXPECT_TRUE(apply_recording_to_setup_cards(registry_, b, " \n ").empty());
  EXPECT_EQ(field(q3, "answer_clip"), std::nullopt);
  EXPECT_EQ(field(q3, "status"), "answered");
  EXPECT_EQ(logs.count("unlinked: the recording held no words"), 1);
}

TEST_F(AnswerClips, WhatAnAnswerNeedsFirstIsDoneBeforeTheCardReadsAnswered) {
  const fs::path a = note("a", "done");
  const fs::path kept = card("setup-business", "---\nstatus: open\n---\n# Question\n\nWhat?\n");
  const fs::path refused = card("setup-team", "---\nstatus: open\n---\n# Question\n\nWho?\n");
  ASSERT_TRUE(link_setup_answer(kept, a));
  ASSERT_TRUE(link_setup_answer(refused, a));
  std::vector<std::string> told;
  const auto answered = apply_recording_to_setup_cards(
      registry_, a, "buy milk", [&](const fs::path& card, std::string_view text) -> Result<void> {
        // Told while the card still waits, with what is about to be written.
        EXPECT_EQ(field(card, "status"), "open") << card;
        EXPECT_TRUE(text.ends_with("\n## Answer\n\nbuy milk\n")) << text;
        told.push_back(card.filename().string());
        if (card == refused) return fail("no receipt");
        return {};
      });
  EXPECT_EQ(told.size(), 2u);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].path, kept);
  EXPECT_EQ(field(kept, "status"), "answered");
  // Refused: the card keeps waiting on its recording.
  EXPECT_EQ(field(refused, "status"), "open");
  EXPECT_EQ(field(refused, "answer_clip"), "me/voice/a.md");
}

TEST_F(AnswerClips, AtStartCardsOfFinishedRecordingsAreAnsweredAndGoneOnesReported) {
  const fs::path pending = note("p", "pending");
  const fs::path done = note("d", "done", "call the plumber");
  const fs::path gone = note("g", "done", "x");
  const fs::path q_pending = card("q1", "---\nstatus: open\n---\n");
  const fs::path q_done = card("q2", "---\nstatus: open\n---\n");
  const fs::path q_gone = card("q3", "---\nstatus: open\n---\n");
  ASSERT_TRUE(link_setup_answer(q_pending, pending));
  ASSERT_TRUE(link_setup_answer(q_done, done));
  ASSERT_TRUE(link_setup_answer(q_gone, gone));
  fs::remove(gone);
  const std::string gone_before = read(q_gone);

  testing::LogCapture logs;
  resolve_answer_clips(registry_);
  EXPECT_EQ(field(q_pending, "answer_clip"), "me/voice/p.md");
  EXPECT_EQ(field(q_pending, "status"), "open");
  EXPECT_EQ(field(q_done, "status"), "answered");
  EXPECT_TRUE(read(q_done).ends_with("## Answer\n\ncall the plumber\n")) << read(q_done);
  EXPECT_EQ(read(q_gone), gone_before);
  EXPECT_EQ(logs.count("Setup answer: the recording me/voice/g.md is gone; its card keeps waiting"), 1);
}

}  // namespace
}  // namespace qm::vault
