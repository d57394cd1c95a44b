#include "decisions/setup_brief.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

SetupCardSummary card(std::string name, std::optional<std::string> status, std::optional<std::string> asked_at = {},
                      std::optional<std::string> kind = {}) {
  return {std::move(name), std::move(kind), std::move(status), std::move(asked_at)};
}

TEST(SetupBrief, FixedTexts) {
  const SetupBrief b = setup_brief_texts();
  EXPECT_EQ(b.question, "Where do your deals live, and where does your team keep its work?");
  EXPECT_EQ(b.headline, "I help you get the next meeting, and keep the promises you made.");
  EXPECT_TRUE(b.interruption.empty());
  EXPECT_EQ(b.answer_placeholder, "In your own words\u2026");
  EXPECT_TRUE(b.explainer.starts_with("Customers, partners and investors: I follow"));
  EXPECT_TRUE(b.answer_hint.ends_with("The investors are mostly in my inbox."));
}

TEST(SetupBrief, QuotedValues) {
  EXPECT_EQ(quote_yaml(R"(a\"b)"), R"("a\\\"b")");
  EXPECT_EQ(quote_yaml("one\ntwo\r"), "\"one\ntwo\r\"");
  EXPECT_EQ(quote_yaml(""), "\"\"");
}

TEST(SetupBrief, BusinessSetupQuestion) {
  using S = SetupQuestionState;
  struct Case {
    std::vector<SetupCardSummary> cards;
    S want;
  };
  const Case cases[] = {
      {{}, SetupQuestionNone{}},
      {{card("setup-team.md", "answered"), card("setup-businessy.md", "open", "2025")}, SetupQuestionNone{}},
      {{card("setup-business-2.md", "answered"), card("setup-business.md", "answered")},
       SetupQuestionAnswered{"setup-business.md"}},
      {{card("setup-business-b.md", "answered"), card("setup-business-a.md", "answered")},
       SetupQuestionAnswered{"setup-business-a.md"}},
      {{card("setup-business.md", "open", "2025-01-01"), card("other.md", "answered", {}, "setup")},
       SetupQuestionAnswered{"other.md"}},
      {{card("setup-business-x.md", "open", "2025-03-02T10:00"),
        card("setup-business-y.md", "open", "2025-03-01T10:00")},
       SetupQuestionOpen{"setup-business-y.md", "2025-03-01T10:00"}},
      {{card("setup-business-x.md", "open", "2025-03-02"), card("setup-business.md", "open", "2025-03-09")},
       SetupQuestionOpen{"setup-business.md", "2025-03-09"}},
      {{card("setup-business-x.md", "open", "2025-03-02"), card("setup-business-y.md", "open")}, SetupQuestionNone{}},
      {{card("setup-business.md", "Answered"), card("setup-business-2.md", "answered "),
        card("setup-business-3.md", std::nullopt)},
       SetupQuestionNone{}},
  };
  int n = 0;
  for (const Case& c : cases) EXPECT_EQ(pick_setup_question(c.cards), c.want) << "case " << n++;
}

}  // namespace
}  // namespace qm::decisions
