#include "decisions/acceptance_answers.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"

namespace qm::decisions {
namespace {

TEST(AcceptanceAnswers, DecisionsInTheirOrderOfPrecedence) {
  AcceptanceRecord declined;
  declined.declined = {"x", std::string(kGeneralAcceptanceSlug)};
  AcceptanceRecord accepted = declined;
  accepted.accepted_at = "2026-01-01T00:00:00Z";
  const struct {
    std::optional<std::string_view> slug;
    std::optional<AcceptanceRecord> record;
    AcceptanceDecision want;
  } cases[] = {
      {"x", std::nullopt, AcceptanceDecision::present},       {"x", AcceptanceRecord{}, AcceptanceDecision::present},
      {"x", declined, AcceptanceDecision::withheld},          {"X", declined, AcceptanceDecision::present},
      {std::nullopt, declined, AcceptanceDecision::withheld}, {"x", accepted, AcceptanceDecision::proceed},
      {std::nullopt, accepted, AcceptanceDecision::proceed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceptance_decision(c.slug, c.record), c.want) << c.slug.value_or("(none)");
  }
  EXPECT_EQ(acceptance_decision_name(AcceptanceDecision::withheld), "withheld");
}

TEST(AcceptanceAnswers, AcceptAndDeclineMakeTheNextRecord) {
  const AcceptanceRecord first = accept_acceptance(std::nullopt, "2026-01-01T00:00:00Z", "login:bank", "Sign in?");
  EXPECT_EQ(first.accepted_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(first.at_trigger, "login:bank");
  EXPECT_EQ(first.at_question, "login:bank");
  EXPECT_EQ(first.at_question_text, "Sign in?");
  EXPECT_EQ(first.product, "Tallyfern");
  const AcceptanceRecord general = accept_acceptance(std::nullopt, "2026-01-01T00:00:00Z", std::nullopt, std::nullopt);
  EXPECT_EQ(general.at_trigger, kGeneralAcceptanceSlug);
  EXPECT_EQ(general.at_question, std::nullopt);
  EXPECT_EQ(general.at_question_text, std::nullopt);
  // An earlier acceptance stands.
  EXPECT_EQ(accept_acceptance(first, "2027-01-01T00:00:00Z", "other", std::nullopt), first);

  AcceptanceRecord once = decline_acceptance(std::nullopt, "x");
  once = decline_acceptance(once, "x");
  once = decline_acceptance(once, std::nullopt);
  EXPECT_EQ(once.declined, (std::vector<std::string>{"x", std::string(kGeneralAcceptanceSlug)}));
  EXPECT_EQ(once.accepted_at, std::nullopt);
}

TEST(AcceptanceAnswers, TheCopyOfEachMode) {
  const TextLocale en{"en", std::nullopt};
  const json::Value asked = acceptance_copy(0, false, "Tallyfern", "https://example.test/terms", en);
  EXPECT_EQ(asked.as_object().size(), 9u);
  EXPECT_EQ(asked.find("points")->as_array().size(), 2u);
  EXPECT_EQ(asked.find("withhold_index")->to_f64(), 1.0);
  EXPECT_EQ(asked.find("provider")->as_string().view(), "Anthropic");
  EXPECT_FALSE(asked.find("decline_answer")->as_string().view().empty());
  bool linked = false;
  for (const json::Value& run : asked.find("terms")->as_array()) {
    if (const json::Value* url = run.find("url"); url != nullptr)
      linked = linked || url->as_string().view() == "https://example.test/terms";
  }
  EXPECT_TRUE(linked) << json::to_text(asked);
  const json::Value close = acceptance_copy(1, true, "Tallyfern", "https://example.test/terms", en);
  EXPECT_EQ(close.find("points")->as_array().size(), 1u);
  EXPECT_EQ(close.find("withhold_index")->to_f64(), -1.0);
  EXPECT_EQ(close.find("provider")->as_string().view(), "OpenAI");
  EXPECT_TRUE(close.find("decline_answer")->as_string().view().empty());
}

}  // namespace
}  // namespace qm::decisions
