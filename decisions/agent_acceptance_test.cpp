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

const TextLocale kEn{"en", std::nullopt};

TEST(AcceptanceCardTexts, QuittingCardOnAPc) {
  using S = LinkSegment;
  const auto card = acceptance_card_texts(false, base::Edition::Tallyfern, true, "Tallyfern",
                                          "https://tallyfern.example/terms", false, kEn);
  EXPECT_EQ(card.opening, "Before I start working on your PC as you");
  EXPECT_EQ(card.paragraphs,
            std::vector<std::string>{
                "Tallyfern uses an AI that works as you: it reads your files, uses a browser signed in as you and runs "
                "commands on this PC. AI makes mistakes. Everything it does on your behalf, every action it takes, is "
                "your responsibility, whether or not you checked it first. Tallyfern comes with no warranty and is not "
                "financial, tax, legal or other professional advice."});
  EXPECT_EQ(card.terms, (std::vector<S>{{"By continuing you accept ", std::nullopt, false},
                                        {"the terms of Tallyfern", "https://tallyfern.example/terms", true},
                                        {" and ", std::nullopt, false},
                                        {"the terms of your AI provider, Anthropic",
                                         "https://www.anthropic.com/legal/consumer-terms", true},
                                        {".", std::nullopt, false}}));
  EXPECT_EQ(card.accept, "I accept \u2014 run");
  EXPECT_EQ(card.decline, "No \u2014 quit Tallyfern");
  EXPECT_EQ(card.decline_reply, "");
  EXPECT_EQ(card.wording, 4);
}

TEST(AcceptanceCardTexts, FetchingCardPerEdition) {
  const std::string data_reply =
      "I will fetch this one myself \u2014 don\u2019t sign into the portal for it. I\u2019ll put the file in the data "
      "folder. Carry on with everything else.";
  const std::tuple<base::Edition, std::string, std::string> cases[] = {
      {base::Edition::FennickAi, "the hunting, the matching, the letter",
       "I will fetch this one myself \u2014 don\u2019t sign into the portal for it. I\u2019ll put the file in the "
       "period folder. Carry on with everything else."},
      {base::Edition::Pennyrook, "the reading, the naming, the report",
       "I will fetch this one myself \u2014 don\u2019t sign into the portal for it. I\u2019ll put the export in the "
       "money folder. Carry on with everything else."},
      {base::Edition::Lurewell, "the reading, the placing, the drafts", data_reply},
      {base::Edition::Tallyfern, "the reading, the placing, the drafts", data_reply},
      {base::Edition::Quillmoor, "the hunting, the matching, the write-up", data_reply},
      {base::Edition::Tonewell, "the hunting, the matching, the write-up", data_reply},
      {base::Edition::Hearthly, "the hunting, the matching, the write-up", data_reply},
  };
  for (const auto& [edition, work, reply] : cases) {
    const auto card = acceptance_card_texts(true, edition, false, "Q", "https://q.example", true, kEn);
    EXPECT_EQ(card.opening, "Before I start working on your Mac as you");
    ASSERT_EQ(card.paragraphs.size(), 2u);
    EXPECT_EQ(card.paragraphs[1],
              "You do not have to give me the browser. Fetch whatever you would rather keep to "
              "yourself and I will do the rest \u2014 " +
                  work + ". That is most of the work.");
    EXPECT_EQ(card.decline, "I will fetch this one myself");
    EXPECT_EQ(card.decline_reply, reply);
    EXPECT_EQ(card.terms[3].text, "the terms of your AI provider, OpenAI");
    EXPECT_EQ(card.terms[3].target, "https://openai.com/policies/terms-of-use");
  }
}

// The work the agent keeps is said in the person's language in every
// edition, on either platform's table: the English words set into a German
// or Japanese sentence read as untranslated.
TEST(AcceptanceCardTexts, TheWorkKeptIsInThePersonsLanguage) {
  const std::tuple<base::Edition, std::string, std::string> cases[] = {
      {base::Edition::Tallyfern, "das Lesen, das Einordnen, die Entw\u00fcrfe",
       "\u8aad\u307f\u8fbc\u307f\u3001\u6574\u7406\u3001\u4e0b\u66f8\u304d"},
      {base::Edition::FennickAi, "das Suchen, das Zuordnen, den Brief",
       "\u8abf\u67fb\u3001\u7167\u5408\u3001\u624b\u7d19"},
      {base::Edition::Quillmoor, "das Suchen, das Zuordnen, die Zusammenfassung",
       "\u8abf\u67fb\u3001\u7167\u5408\u3001\u307e\u3068\u3081"},
      {base::Edition::Pennyrook, "das Lesen, das Benennen, den Bericht",
       "\u8aad\u307f\u8fbc\u307f\u3001\u540d\u524d\u3065\u3051\u3001\u30ec\u30dd\u30fc\u30c8"},
  };
  for (const auto& [edition, german, japanese] : cases) {
    for (const bool on_mac : {true, false}) {
      const auto de = acceptance_card_texts(on_mac, edition, false, "Q", "https://q.example", false,
                                            TextLocale{"de", std::nullopt});
      ASSERT_EQ(de.paragraphs.size(), 2u);
      EXPECT_NE(de.paragraphs[1].find("\u2013 " + german + ". "), std::string::npos) << de.paragraphs[1];
      const auto ja = acceptance_card_texts(on_mac, edition, false, "Q", "https://q.example", false,
                                            TextLocale{"ja", std::nullopt});
      ASSERT_EQ(ja.paragraphs.size(), 2u);
      EXPECT_NE(ja.paragraphs[1].find("\u2014 " + japanese + "\u3002"), std::string::npos) << ja.paragraphs[1];
      EXPECT_EQ(ja.paragraphs[1].find("the "), std::string::npos) << ja.paragraphs[1];
    }
  }
}

TEST(RecordAcceptance, FirstAcceptanceStands) {
  const auto made = record_acceptance(std::nullopt, "2026-01-02T03:04:05Z", std::nullopt, std::nullopt, "Tallyfern");
  EXPECT_EQ(made, (AcceptanceRecord{
                      "2026-01-02T03:04:05Z", 4, "Tallyfern", "setup:browser-check", std::nullopt, std::nullopt, {}}));
  const AcceptanceRecord declined_only{.declined = {"portal"}};
  EXPECT_EQ(record_acceptance(declined_only, "t", "consent", AcceptanceQuestion{"q1", "May I?"}, "P"),
            (AcceptanceRecord{"t", 4, "P", "consent", "q1", "May I?", {"portal"}}));
  EXPECT_EQ(record_acceptance(made, "later", "other", AcceptanceQuestion{"q2", "x"}, "Other"), made);
}

}  // namespace
}  // namespace qm::decisions
