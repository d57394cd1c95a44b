#include "decisions/something_off.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

std::string card(std::string_view extra) {
  return "---\nquestion: \"Is the draft right?\"\n" + std::string(extra) + "---\n\nBody\n";
}

TEST(SomethingOff, PicksReasonsOnceInTableOrder) {
  const auto note = something_off_note(
      card("status: dismissed\ndismissed_at: t1\noff_at: t1\noff_reasons: wrong_question, misunderstood, "
           "wrong_question, Misunderstood\noff_comment: '  '\noff_quote: ' the line '\n"),
      true);
  ASSERT_TRUE(note);
  EXPECT_EQ(*note,
            "[Something's off, sent back by the user] You asked: \"Is the draft right?\". They pressed *Something's "
            "off?* on that card and picked: misunderstood, wrong_question. The card is closed; anything you need "
            "from them now goes on a new card.\n- " +
                std::string(off_reason_instruction(OffReason::misunderstood)) + "\n- " +
                std::string(off_reason_instruction(OffReason::wrong_question)) +
                "\nThe passage they selected: \"the line\"\nAdd the correction to the map's `lessons.md` (law 19): "
                "what was off, in their words, and what you will do differently, so no round makes the same mistake "
                "again.\nContinue the workflow (update the live UI as you go).");
}

TEST(SomethingOff, OnlyForAClosedOffCard) {
  EXPECT_EQ(something_off_note(card("status: answered\noff_reasons: Misunderstood, nope\n"), true), std::nullopt);
  EXPECT_EQ(something_off_note(card("status: open\noff_reasons: broken\n"), true), std::nullopt);
  EXPECT_EQ(something_off_note(card("status: answered\nanswered_at: t2\noff_at: t1\noff_reasons: broken\n"), true),
            std::nullopt);
  EXPECT_EQ(something_off_note(card("status: answered\noff_at: t1\noff_reasons: broken\n"), true), std::nullopt);
  EXPECT_TRUE(something_off_note(card("status: answered\noff_reasons: broken\n"), true));
}

TEST(SomethingOff, MessageCutsTheQuestionAndOrdersTheLines) {
  const std::string question(300, 'q');
  const std::string msg = something_off_message(question, {OffReason::broken}, "  my words ", "passage", false);
  EXPECT_NE(msg.find("You asked: \"" + std::string(200, 'q') + "\". They"), std::string::npos);
  EXPECT_TRUE(msg.ends_with("- " + std::string(off_reason_instruction(OffReason::broken)) +
                            "\nThe passage they selected: \"passage\"\nTheir words: \"my words\"\n"
                            "Continue the workflow (update the live UI as you go)."));
}

TEST(SomethingOff, RecognisesTheBuiltInLabel) {
  for (std::string_view yes : {"Something’s off?", "SOMETHING IS OFF!", "somethings off.", " something`s off？ "}) {
    EXPECT_TRUE(is_something_off_label(yes)) << yes;
  }
  for (std::string_view no : {"Something off", "", "?!"}) EXPECT_FALSE(is_something_off_label(no)) << no;
}

}  // namespace
}  // namespace qm::decisions
