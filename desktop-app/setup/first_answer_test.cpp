#include "desktop-app/setup/first_answer.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(FirstAnswer, TheAnswerTextInBlocks) {
  struct Case {
    std::vector<std::string> ticked;
    std::string words, text;
  };
  const Case cases[] = {
      {{"for-work"}, "", "For my work: this computer is for work."},
      {{"for-work", "bills"},
       " hello ",
       "For my work: this computer is for work.\n\nTicked on the first screen:\n- Pay the month's bills\n\nIn my own "
       "words:\nhello"},
      {{"for-work"}, "hello", "For my work: this computer is for work.\n\nhello"},
      // The list's order, not the ticking order; unknown ids are ignored.
      {{"team-week", "nothing", "gifts"},
       "",
       "Ticked on the first screen:\n- Gifts in time for birthdays and holidays\n- The project's week ahead"},
      {{}, "  ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(first_screen_answer_text(c.ticked, c.words), c.text) << c.words;
}

TEST(FirstAnswer, TheSubmitLabel) {
  EXPECT_EQ(submit_label(0, AnswerKind::none), "Tick something, or say it");
  EXPECT_EQ(submit_label(0, answer_kind("said")), "Get started with what you said");
  EXPECT_EQ(submit_label(1, answer_kind("recording")), "Get started with 1 thing + your recording");
  EXPECT_EQ(submit_label(3, answer_kind("Said")), "Get started with 3 things");
}

}  // namespace
}  // namespace qm::desktop
