#include "decisions/question_card.h"

#include "decisions/card_frontmatter.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(QuestionCard, RendersEveryKeyInItsOrder) {
  QuestionCard c;
  c.slug = "q-1";
  c.question = "Pay \"the\" bill?\nNow";
  c.status = "open";
  c.asked_by = "claude";
  c.asked_at = "2026-05-01T09:30:12+00:00";
  c.urgency = "medium";
  c.suggested_actions = "Yes | No => skip";
  c.kind = "payment";
  c.books = "acme";
  c.period = "2026-05";
  c.answered_by = "user";
  c.answered_at = "t";
  c.answer = "a\tb";
  c.context = "C:\\x";
  c.note = "";
  c.related_entities = {"ada"};
  c.related_assets = {"Registry/a.md", "Registry/b.md"};
  EXPECT_EQ(
      render_question_markdown(c),
      "---\nentity_type: question\nslug: q-1\nquestion: \"Pay \\\"the\\\" bill?\\nNow\"\nstatus: open\n"
      "asked_by: claude\nasked_at: 2026-05-01T09:30:12+00:00\nperiod: 2026-05\nbooks: acme\nkind: payment\n"
      "suggested_actions: \"Yes | No => skip\"\nanswered_by: user\nanswered_at: t\nanswer: \"a\\tb\"\n"
      "urgency: medium\ncontext: \"C:\\\\x\"\nnote: \"\"\nrelated_entities:\n  - ada\nrelated_assets:\n"
      "  - Registry/a.md\n  - Registry/b.md\n---\n\n# Question\n\nPay \"the\" bill?\nNow\n\n## Context\n\nC:\\x\n");

  QuestionCard bare;
  bare.slug = "s";
  bare.question = "Q?";
  bare.status = "open";
  bare.asked_by = "app";
  bare.asked_at = "t";
  bare.urgency = "low";
  EXPECT_EQ(render_question_markdown(bare),
            "---\nentity_type: question\nslug: s\nquestion: \"Q?\"\nstatus: open\nasked_by: app\nasked_at: t\n"
            "urgency: low\n---\n\n# Question\n\nQ?\n");
}

TEST(QuestionCard, PlainValuesCannotAddOrReplaceKeys) {
  QuestionCard c;
  c.slug = "q-1";
  c.question = "Pay?";
  c.status = "open";
  c.asked_by = "dreamer:money-round\nanswered_by: user";
  c.asked_at = "2026-05-01T09:30:12+00:00";
  c.urgency = "low\r";
  c.kind = "judgment: yes";
  c.related_entities = {"ada\nstatus: answered"};
  const std::string text = render_question_markdown(c);
  EXPECT_EQ(frontmatter_field(text, "answered_by"), std::nullopt) << text;
  EXPECT_EQ(frontmatter_field(text, "status"), "open") << text;
  EXPECT_TRUE(frontmatter_field(text, "asked_by").value_or("").starts_with("dreamer:money-round")) << text;
  EXPECT_EQ(frontmatter_field(text, "kind"), "judgment: yes") << text;
  EXPECT_EQ(frontmatter_field(text, "slug"), "q-1");
  // Every front-matter line is a key line or a list element.
  const auto parts = split_card_frontmatter(text);
  ASSERT_TRUE(parts);
  for (std::string_view line : frontmatter_lines(parts->frontmatter))
    EXPECT_TRUE(frontmatter_line_key(line) || line.starts_with("  - ")) << line;
}

TEST(QuestionCard, SuggestedActionsJoinOrSayWhyNot) {
  EXPECT_EQ(*validate_suggested_actions({{"Allow", {}}, {"Not now", "later"}, {"Never", "Never"}}),
            "Allow | Not now => later | Never");
  EXPECT_EQ(*validate_suggested_actions({}), "");
  const std::vector<std::vector<SuggestedAction>> refused = {
      {{"", {}}},
      {{"a|b", {}}},
      {{"a", "x => y"}},
      {{"Something's off?", {}}},
      {{"a", {}}, {"a", {}}},
      {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}},
  };
  for (const auto& actions : refused) EXPECT_FALSE(validate_suggested_actions(actions)) << actions.front().label;
}

}  // namespace
}  // namespace qm::decisions
