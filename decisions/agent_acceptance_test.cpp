#include "decisions/agent_acceptance.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(AcceptanceRecord, ReadsOnlyWellFormedRecords) {
  EXPECT_EQ(parse_acceptance_record(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_acceptance_record("{}"), AcceptanceRecord{});
  EXPECT_EQ(parse_acceptance_record(R"({"acceptedAt": null, "declined": ["a", "b"]})"),
            (AcceptanceRecord{.declined = {"a", "b"}}));
  EXPECT_EQ(parse_acceptance_record(R"({"wording": 2, "note": {"x": 1}})")->wording, 2);
  EXPECT_EQ(parse_acceptance_record(R"({"wording": -1})")->wording, -1);
  EXPECT_EQ(parse_acceptance_record(" {\"acceptedAt\": \"2025-01-02T03:04:05Z\"} \r\n\t")->accepted_at,
            "2025-01-02T03:04:05Z");
  for (std::string_view bad : {R"({"wording": 2.5})", R"({"wording": "2"})", R"({"wording": 18446744073709551615})",
                               R"({"acceptedAt": "a", "acceptedAt": "b"})", R"({} x)", R"({"declined": [1]})",
                               R"({"product": 3})", "[]", "", "{"}) {
    EXPECT_EQ(parse_acceptance_record(bad), std::nullopt) << bad;
  }
}

TEST(AcceptanceRecord, WritesEveryKeyInOrder) {
  EXPECT_EQ(acceptance_record_json(AcceptanceRecord{.accepted_at = "2025-01-02T03:04:05Z"}),
            "{\n  \"acceptedAt\": \"2025-01-02T03:04:05Z\",\n  \"wording\": null,\n  \"product\": null,\n"
            "  \"atTrigger\": null,\n  \"atQuestion\": null,\n  \"atQuestionText\": null,\n  \"declined\": []\n}");
  const AcceptanceRecord full{"t", 3, "p", "tr", "q", "say \"hi\"\n", {"x"}};
  EXPECT_EQ(parse_acceptance_record(acceptance_record_json(full)), full);
}

TEST(ConsentKind, IsTrimmedAndCaseSensitive) {
  EXPECT_TRUE(is_consent_kind(" consent "));
  EXPECT_FALSE(is_consent_kind("Consent"));
  EXPECT_FALSE(is_consent_kind(std::nullopt));
}

TEST(SplitLinkSegments, PairsLinksWithTargetsInOrder) {
  using S = LinkSegment;
  EXPECT_EQ(split_link_segments("Read [[their terms]] and [[these]] and [[more]].", {"t1", "t2"}),
            (std::vector<S>{{"Read ", std::nullopt, false},
                            {"their terms", "t1", true},
                            {" and ", std::nullopt, false},
                            {"these", "t2", true},
                            {" and ", std::nullopt, false},
                            {"more", std::nullopt, true},
                            {".", std::nullopt, false}}));
  EXPECT_EQ(split_link_segments("a [[b", {"t"}), (std::vector<S>{{"a [[b", std::nullopt, false}}));
  EXPECT_EQ(split_link_segments("[[]]", {"t"}), (std::vector<S>{{"", "t", true}}));
  EXPECT_EQ(split_link_segments("", {}), std::vector<S>{});
}

}  // namespace
}  // namespace qm::decisions
