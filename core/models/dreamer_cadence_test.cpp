#include "core/models/dreamer_cadence.h"

#include <gtest/gtest.h>

namespace qm::models {
namespace {

TEST(DreamerCadence, ReadsWordsAndAliasesAfterLowerCasingOnly) {
  const std::pair<std::string_view, std::optional<DreamerCadence>> cases[] = {
      {"Daily", DreamerCadence::Narrative},
      {"NARRATIVE", DreamerCadence::Narrative},
      {"first_run", DreamerCadence::FirstRun},
      {"First-Run", DreamerCadence::FirstRun},
      {"map_scan", DreamerCadence::GrowthRound},
      {"MAP-SCAN", DreamerCadence::GrowthRound},
      {"growth_round", DreamerCadence::GrowthRound},
      {"workstream", DreamerCadence::Workstream},
      {" weekly", std::nullopt},
      {"week", std::nullopt},
      {"money round", std::nullopt},
      {"hourly", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_cadence(text), want) << text;
}

// A trigger reads its cadence in the letter case it was given.
TEST(DreamerCadence, AsWrittenKnowsBothSpellingsButNoOtherCase) {
  const std::pair<std::string_view, std::optional<DreamerCadence>> cases[] = {
      {"period-close", DreamerCadence::PeriodClose},
      {"period_close", DreamerCadence::PeriodClose},
      {"after_close", DreamerCadence::AfterClose},
      {"map_scan", DreamerCadence::GrowthRound},
      {"Period_Close", std::nullopt},
      {"MONTHLY", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_cadence_as_written(text), want) << text;
}

TEST(DreamerCadence, WordsNamesAndKeys) {
  for (auto c : kAllCadences) EXPECT_EQ(parse_cadence(cadence_word(c)), c);
  EXPECT_EQ(cadence_name(DreamerCadence::NightlyCheck), "NightlyCheck");
  EXPECT_EQ(cadence_word(DreamerCadence::NightlyCheck), "nightly-check");
  EXPECT_EQ(round_key("growth-round", std::nullopt, "rovu"), "dreamer-growth-round--rovu");
  EXPECT_EQ(round_key("period-close", "2025-Q1", std::nullopt), "dreamer-period-close-2025-Q1");
  EXPECT_EQ(round_key("money-round", std::nullopt, std::nullopt), "dreamer-money-round");
}

}  // namespace
}  // namespace qm::models
