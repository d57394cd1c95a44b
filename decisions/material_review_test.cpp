#include "decisions/material_review.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(EvidenceSourceLabel, FirstEvidenceThatCounts) {
  const std::pair<LineEvidence, EvidenceLabel> cases[] = {
      {{" Bank statement ", "r/a.pdf", "p1", "yes"}, {"Bank statement", true}},
      {{"  ", "r/a.pdf", "p1", "yes"}, {"your photos", false}},
      {{std::nullopt, "C:\\Receipts\\May\\taxi.pdf", " ", "yes"}, {"taxi.pdf", false}},
      {{std::nullopt, "receipts/2026/taxi.jpg", std::nullopt, std::nullopt}, {"taxi.jpg", false}},
      {{std::nullopt, "  taxi.pdf  ", std::nullopt, std::nullopt}, {"taxi.pdf", false}},
      {{std::nullopt, std::nullopt, std::nullopt, " it was a gift "}, {"your answer", false}},
      {{"", "", "", ""}, {"not recorded", false}},
      {{}, {"not recorded", false}},
  };
  for (const auto& [evidence, want] : cases) EXPECT_EQ(evidence_source_label(evidence), want) << want.label;
}

TEST(ReviewTallies, CountsSummaryAndProgress) {
  const std::vector<ReviewItem> items{{"a", {}}, {"b", {}}, {"c", {}}};
  const ReviewDecisions decisions{
      {"a", ReviewDecision::included}, {"b", ReviewDecision::dropped}, {"zz", ReviewDecision::included}};
  EXPECT_TRUE(is_decided(decisions, "a"));
  EXPECT_FALSE(is_decided(decisions, "c"));
  EXPECT_EQ(count_decided(items, decisions), 2u);
  EXPECT_EQ(count_undecided(items, decisions), 1u);
  EXPECT_EQ(decision_summary(items, decisions), "All 3 decided. 1 included, 1 dropped.");
  EXPECT_EQ(decision_summary({}, decisions), "All 0 decided. 0 included, 0 dropped.");
  EXPECT_EQ(review_progress_text(0, 5), "5 to go");
  EXPECT_EQ(review_progress_text(2, 3), "2 decided · 3 to go");
  EXPECT_EQ(review_progress_text(4, 0), "4 decided · 0 to go");
}

TEST(DecidedItemsGone, OnlyDecidedItemsNoLongerCurrentBySortText) {
  const std::vector<ReviewItem> current{{"kept", "2026-01-01"}};
  const std::vector<ReviewItem> others{{"kept", "2026-01-01"}, {"late", "2026-03-01"},  {"undecided", "2026-01-01"},
                                       {"none", std::nullopt}, {"early", "2026-02-01"}, {"early2", "2026-02-01"}};
  const ReviewDecisions decisions{{"kept", ReviewDecision::included},
                                  {"late", ReviewDecision::dropped},
                                  {"none", ReviewDecision::dropped},
                                  {"early", ReviewDecision::included},
                                  {"early2", ReviewDecision::dropped}};
  EXPECT_EQ(decided_items_gone(current, others, decisions),
            (std::vector<ReviewItem>{
                {"none", std::nullopt}, {"early", "2026-02-01"}, {"early2", "2026-02-01"}, {"late", "2026-03-01"}}));
  EXPECT_TRUE(decided_items_gone(current, {}, decisions).empty());
}

}  // namespace
}  // namespace qm::decisions
