#include "decisions/question_repair.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

using Blocks = std::vector<std::pair<std::string, std::string>>;

TEST(QuestionRepair, ClosingTagsGoOnlyFromTheEnd) {
  EXPECT_EQ(strip_closing_tags("  text </parameter>\n</invoke>  "), "text");
  EXPECT_EQ(strip_closing_tags("see <b>this</b>"), "see <b>this");
  EXPECT_EQ(strip_closing_tags("a </x>\nmore text"), "a </x>\nmore text");
  EXPECT_EQ(strip_closing_tags("no tags"), "no tags");
}

TEST(QuestionRepair, LeftoverBlocksAreSplitOutAndGivenBack) {
  const std::string context =
      "Checked the March books.</parameter>\n<parameter name=\"note\">Two receipts are missing.\n</parameter>\n"
      "<parameter name=\"period\">2026-03</parameter>\n<parameter name=\"suggested_actions\">[{\"label\":\"Fine\"}]";
  const auto fixed = repair_question_params(context, std::nullopt, false);
  EXPECT_EQ(fixed.context, "Checked the March books.");
  EXPECT_EQ(fixed.note, "Two receipts are missing.");
  EXPECT_EQ(fixed.suggested_actions_text, "[{\"label\":\"Fine\"}]");
  EXPECT_EQ(fixed.repaired, (std::vector<std::string>{"context", "note", "suggested_actions"}));
  EXPECT_EQ(fixed.swallowed, (Blocks{{"period", "2026-03"}}));

  // Arguments the call gave are kept; their swallowed copies are dropped.
  const auto kept = repair_question_params(context, std::string("Given note"), true);
  EXPECT_EQ(kept.note, "Given note");
  EXPECT_EQ(kept.suggested_actions_text, std::nullopt);
  EXPECT_EQ(kept.repaired, (std::vector<std::string>{"context"}));

  // Nothing to repair: no marker, or a marker whose name never closes.
  for (std::string plain : {"Plain notes with <b>markup</b></x>", "Notes <parameter name=\"note never closed"}) {
    const auto same = repair_question_params(plain, std::nullopt, false);
    EXPECT_EQ(same.context, plain);
    EXPECT_TRUE(same.repaired.empty());
  }
  EXPECT_TRUE(repair_question_params(std::nullopt, std::nullopt, false).repaired.empty());
}

TEST(QuestionRepair, SwallowedActionsReadOnlyAsAnArrayOfLabels) {
  const auto actions =
      parse_suggested_actions_text(R"( [{"label":"Yes","answer":"yes please"},{"label":"No","answer":3}] )");
  ASSERT_TRUE(actions);
  ASSERT_EQ(actions->size(), 2u);
  EXPECT_EQ((*actions)[0].label, "Yes");
  EXPECT_EQ((*actions)[0].answer, "yes please");
  EXPECT_EQ((*actions)[1].answer, std::nullopt);
  for (const char* bad : {R"({"label":"Yes"})", R"([{"answer":"x"}])", R"([{"label":1}])", "not json"})
    EXPECT_EQ(parse_suggested_actions_text(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qm::decisions
