#include "decisions/setup_card.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

constexpr std::string_view kOpen = "---\nquestion: Who lives here?\nstatus: open\nnote: say it\n---\n\n\nBody\n";

TEST(SetupCard, AttachesAndDetachesAClip) {
  EXPECT_EQ(set_setup_card_answer_clip(kOpen, "clips/a \"b\\c\".m4a"),
            "---\nquestion: Who lives here?\nstatus: open\nnote: say it\n"
            "answer_clip: \"clips/a \\\"b\\\\c\\\".m4a\"\nanswer_pending: spoken\n---\n\nBody\n");
  EXPECT_EQ(set_setup_card_answer_clip("---\nstatus: answered\n---\nB", "c.m4a"),
            "---\nstatus: answered\nanswer_clip: \"c.m4a\"\n---\n\nB");
  EXPECT_EQ(set_setup_card_answer_clip("no front matter", "c"), std::nullopt);
  EXPECT_EQ(setup_card_answer_clip(*set_setup_card_answer_clip(kOpen, "c \"x\".m4a")), "c \"x\".m4a");
  EXPECT_EQ(clear_setup_card_answer_clip(
                "---\nanswer_clip: \"c\"\nanswer_clipboard: keep\nanswer_pending: spoken\nstatus: open\n---\nB"),
            "---\nanswer_clipboard: keep\nstatus: open\n---\n\nB");
  // The indented lines of a removed block value go with it.
  EXPECT_EQ(remove_frontmatter_keys("---\nnote: |\n  one\n  two\nstatus: open\n---\nB", {"note"}),
            "---\nstatus: open\n---\n\nB");
}

TEST(SetupCard, FirstAnswerFromARecording) {
  EXPECT_EQ(answer_setup_card_from_recording(std::string(kOpen) + "\n\n", "  Ann and Bo \n", "2025-03-01T10:00:00Z"),
            "---\nquestion: Who lives here?\nstatus: answered\nanswered_via: recording\n"
            "answered_at: 2025-03-01T10:00:00Z\nanswered_by: user\n---\n\nBody\n\n## Answer\n\nAnn and Bo\n");
  EXPECT_EQ(answer_setup_card_from_recording(kOpen, " \n ", "t"), std::nullopt);
  EXPECT_EQ(answer_setup_card_from_recording("Body only", "words", "t"), std::nullopt);
  // A time text with a line break cannot add a key.
  const auto hostile = answer_setup_card_from_recording(kOpen, "w", "t\nanswered_by: agent");
  ASSERT_TRUE(hostile);
  EXPECT_NE(hostile->find("answered_at: \"t\\nanswered_by: agent\"\nanswered_by: user\n"), std::string::npos);
}

TEST(SetupCard, LaterAnswersAppendParagraphs) {
  const std::string typed = "---\nstatus: answered\n---\n\nQ\n\n## Answer\n\nTyped words.\n";
  const auto once = answer_setup_card_from_recording(typed, "spoken words", "t");
  EXPECT_EQ(once,
            "---\nstatus: answered\nanswered_via: recording\n---\n\nQ\n\n## Answer\n\nTyped words.\n\nspoken words\n");
  EXPECT_EQ(answer_setup_card_from_recording(*once, "more", "t"),
            "---\nstatus: answered\nanswered_via: recording\n---\n\nQ\n\n## Answer\n\nTyped words.\n\nspoken "
            "words\n\nmore\n");
  const std::string capitals = "---\nstatus: answered\n---\n\n## ANSWER\n\nTyped.\n";
  EXPECT_EQ(existing_card_answer(capitals), "Typed.");
  EXPECT_EQ(answer_setup_card_from_recording(capitals, "w", "t"), std::nullopt);
  EXPECT_EQ(existing_card_answer("---\nstatus: \"answered\"\n---\n## Answer\n  x  \n"), "x");
  EXPECT_EQ(existing_card_answer("---\nstatus: open\n---\n## Answer\nx\n"), std::nullopt);
  EXPECT_EQ(join_answers(std::nullopt, " n "), "n");
  EXPECT_EQ(join_answers(" p ", " "), "p");
}

}  // namespace
}  // namespace qm::decisions
