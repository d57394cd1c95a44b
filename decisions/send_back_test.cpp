#include "decisions/send_back.h"

#include <gtest/gtest.h>

#include "decisions/card_frontmatter.h"

namespace qm::decisions {
namespace {

const TextLocale kSendBackLocale{"en", std::nullopt};

// What the texts hold now, so the cases keep to the rules whichever words
// the tables give.
std::string shell_or_key(const std::string& key) {
  const auto text = lookup_text("shell", key, kSendBackLocale);
  return text ? std::string(*text) : key;
}
std::string app_word(const std::string& key, const std::string& fallback) {
  const auto text = lookup_text("app", key, kSendBackLocale);
  return text ? std::string(*text) : fallback;
}

const std::string kCard =
    "---\nslug: q-1\nstatus: open\noff_reasons: out_of_date, nonsense\n---\n\n# Question\n\nWhy?\n";

TEST(SomethingOffReasons, WritingAiOnlyForCopyCards) {
  const auto with_copy = something_off_reasons(true);
  ASSERT_EQ(with_copy.size(), 7u);
  EXPECT_EQ(with_copy.front(), OffReason::writing_ai);
  EXPECT_EQ(with_copy.back(), OffReason::broken);
  const auto plain = something_off_reasons(false);
  ASSERT_EQ(plain.size(), 6u);
  EXPECT_EQ(plain.front(), OffReason::misunderstood);
}

TEST(JoinSettledList, FallsBackToTheDefaultWords) {
  // A language without the words falls back to English, then to the defaults.
  const TextLocale xx{"xx", std::nullopt};
  const auto word = [&](const std::string& key, const std::string& fallback) {
    const auto text = lookup_text("firstrun", key, xx);
    return text ? std::string(*text) : fallback;
  };
  const std::string two = word("settled_list_two", " and ");
  const std::string sep = word("settled_list_separator", ", ");
  const std::string end = word("settled_list_end", " and ");
  EXPECT_EQ(join_settled_list({}, xx), "");
  EXPECT_EQ(join_settled_list({"git"}, xx), "git");
  EXPECT_EQ(join_settled_list({"git", "node"}, xx), "git" + two + "node");
  EXPECT_EQ(join_settled_list({"a", "b", "c", "d"}, xx), "a" + sep + "b" + sep + "c" + end + "d");
  if (!lookup_text("firstrun", "settled_list_end", xx)) {
    EXPECT_EQ(join_settled_list({"a", "b", "c", "d"}, xx), "a, b, c and d");
  }
}

TEST(ApplySendBack, AnsweredWithTheNewReasonsMergedIntoTheEarlierOnes) {
  SendBack s{
      {OffReason::broken, OffReason::misunderstood, OffReason::broken}, "  wrong year ", " line one\nline two ", true};
  const auto out = apply_send_back(kCard, s, "2026-05-03T10:15:00Z", kSendBackLocale);
  ASSERT_TRUE(out);
  EXPECT_EQ(frontmatter_field(*out, "off_reasons"), "misunderstood,out_of_date,broken");
  EXPECT_EQ(frontmatter_field(*out, "off_at"), "2026-05-03T10:15:00Z");
  EXPECT_EQ(frontmatter_field(*out, "off_comment"), "wrong year");
  EXPECT_EQ(frontmatter_field(*out, "off_quote"), "line one\\nline two");
  EXPECT_EQ(frontmatter_field(*out, "off_to_team"), "true");
  EXPECT_EQ(frontmatter_field(*out, "status"), "answered");
  EXPECT_EQ(frontmatter_field(*out, "answered_by"), "user");
  EXPECT_EQ(frontmatter_field(*out, "answered_at"), "2026-05-03T10:15:00Z");
  EXPECT_EQ(frontmatter_field(*out, "dismissed_at"), std::nullopt);
  const std::string reasons =
      shell_or_key("off_reason_misunderstood") + app_word("list_two", " and ") + shell_or_key("off_reason_broken");
  EXPECT_EQ(frontmatter_field(*out, "answer"),
            fill_placeholders(shell_or_key("off_answer"), {{"reasons", reasons}}) + " wrong year");
  EXPECT_TRUE(
      out->ends_with("Why?\n\n## Sent back (2026-05-03T10:15:00Z)\n\n"
                     "Something's off: misunderstood, broken\n\n> line one\n> line two\n\nwrong year\n"))
      << *out;
}

TEST(ApplySendBack, OnlyNotRelevantDismisses) {
  SendBack s{{OffReason::not_relevant}, "not mine", std::nullopt, false};
  const auto out = apply_send_back(kCard, s, "now", kSendBackLocale);
  ASSERT_TRUE(out);
  EXPECT_EQ(frontmatter_field(*out, "status"), "dismissed");
  EXPECT_EQ(frontmatter_field(*out, "dismissed_by"), "user");
  EXPECT_EQ(frontmatter_field(*out, "dismiss_reason"), "not mine");
  EXPECT_EQ(frontmatter_field(*out, "answer"), std::nullopt);
  EXPECT_EQ(frontmatter_field(*out, "off_to_team"), std::nullopt);
  EXPECT_TRUE(out->ends_with("\n\n## Dismissed (now)\n\nSomething's off: not_relevant\n\nnot mine\n")) << *out;

  s.reasons.push_back(OffReason::wrong_question);
  s.comment = "   ";
  const auto answered = apply_send_back(kCard, s, "now", kSendBackLocale);
  ASSERT_TRUE(answered);
  EXPECT_EQ(frontmatter_field(*answered, "status"), "answered");
  EXPECT_EQ(frontmatter_field(*answered, "off_comment"), std::nullopt);
  EXPECT_TRUE(answered->ends_with("\n\n## Sent back (now)\n\nSomething's off: wrong_question, not_relevant\n"));

  const std::string three = shell_or_key("off_reason_misunderstood") + app_word("list_separator", ", ") +
                            shell_or_key("off_reason_wrong_question") + app_word("list_end", ", and ") +
                            shell_or_key("off_reason_broken");
  s = {{OffReason::broken, OffReason::wrong_question, OffReason::misunderstood}, std::nullopt, std::nullopt, false};
  EXPECT_EQ(frontmatter_field(*apply_send_back(kCard, s, "now", kSendBackLocale), "answer"),
            fill_placeholders(shell_or_key("off_answer"), {{"reasons", three}}));
}

TEST(ApplySendBack, NothingPickedOrNoFrontMatter) {
  EXPECT_EQ(apply_send_back(kCard, SendBack{}, "now", kSendBackLocale), std::nullopt);
  EXPECT_EQ(apply_send_back("just text\n", SendBack{{OffReason::broken}, {}, {}, false}, "now", kSendBackLocale),
            std::nullopt);
}

TEST(SendBackHints, ReceiptHintsAndTheTeamSentence) {
  EXPECT_EQ(send_back_hints(SendBack{}, kSendBackLocale), "");
  EXPECT_EQ(send_back_hints(SendBack{{OffReason::broken}, {}, {}, false}, kSendBackLocale),
            shell_or_key("off_receipt"));
  const std::string team = fill_placeholders(shell_or_key("off_receipt_team"), {{"app", "Tallyfern"}});
  EXPECT_EQ(send_back_hints(SendBack{{OffReason::broken}, {}, {}, true}, kSendBackLocale),
            shell_or_key("off_receipt") + " " + team);
  EXPECT_EQ(send_back_hints(SendBack{{OffReason::out_of_date, OffReason::writing_ai}, {}, {}, false}, kSendBackLocale),
            shell_or_key("off_receipt") + " " + shell_or_key("off_hint_writing_ai") + " " +
                shell_or_key("off_hint_out_of_date"));
}

TEST(SendBackTexts, EnglishWordsAsShipped) {
  SendBack s{{OffReason::broken, OffReason::misunderstood, OffReason::out_of_date}, "see 2024", std::nullopt, true};
  const auto out = apply_send_back(kCard, s, "now", kSendBackLocale);
  ASSERT_TRUE(out);
  EXPECT_EQ(frontmatter_field(*out, "answer"),
            "Sent back: It misunderstood me, Out of date, and Something is broken. see 2024");
  EXPECT_EQ(send_back_hints(s, kSendBackLocale),
            "Sent back. It reads what you said again before asking more. It looks at what is current first. "
            "The Tallyfern team is told too.");
  EXPECT_EQ(join_settled_list({"git", "node", "tmux"}, kSendBackLocale), "git, node and tmux");
}

TEST(SendBackReportText, ReasonsWordsPassageAndTheCutCard) {
  const SendBack s{{OffReason::broken, OffReason::misunderstood}, " off by a year ", " the 2024 line ", true};
  EXPECT_EQ(send_back_report_text(s, "---\nslug: q\n---\nBody  \n\n"),
            "Something's off? on a card. Reasons: misunderstood, broken.\nTheir words: off by a year\n"
            "The passage they selected: \"the 2024 line\"\n\nThe card:\n```\n---\nslug: q\n---\nBody\n```");
  std::string long_card;
  for (int i = 0; i < 10'000; ++i) long_card += "äb";
  const std::string report = send_back_report_text(SendBack{{OffReason::broken}, {}, {}, false}, long_card);
  EXPECT_EQ(report, "Something's off? on a card. Reasons: broken.\n\nThe card:\n```\n" +
                        long_card.substr(0, 6'000 * 3) + "\n```");
}

}  // namespace
}  // namespace qm::decisions
