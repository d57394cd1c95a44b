#include <gtest/gtest.h>

#include "decisions/lwf_review/lwf_review.h"
#include "decisions/lwf_review/pass_record.h"

namespace qm::decisions::review {
namespace {

constexpr std::string_view kUrl = "url: https://shop.example/price (read 2025-03-01)";

std::string answer_json(std::string_view checked_source, std::string_view doubts) {
  return "{\"checked\": [{\"what\": \"the price\", \"source\": \"" + std::string(checked_source) +
         "\"}], \"doubts\": " + std::string(doubts) + "}";
}

TEST(ReadPassAnswer, FindsTheLastAnswerAndRefusesWhatIsNoReview) {
  // The prompt's example comes first in the output; the real answer after it wins.
  const std::string example = "Answer like {\"checked\": [], \"doubts\": [{\"about\": \"x\"}]} at the end.\n";
  const auto ok = read_pass_answer(example + "Done.\n" + answer_json(kUrl, "[]") + "\nbye {not json");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->verdict, "ok");
  ASSERT_EQ(ok->output.checked.size(), 1u);
  EXPECT_EQ(ok->output.checked[0].what, "the price");
  EXPECT_EQ(review_summary(*ok), "Reviewed: nothing doubtful.");

  const auto no_doubts_key = read_pass_answer("{\"checked\": [{\"what\": \"a\", \"source\": \"said: Ann\"}]}");
  ASSERT_TRUE(no_doubts_key);
  EXPECT_EQ(no_doubts_key->verdict, "ok");

  struct Case {
    std::string output;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no json here", "the review pass gave no answer (a JSON object with `checked` and `doubts`)"},
      {"{\"verdict\": \"fine\"}", "the review pass gave no answer (a JSON object with `checked` and `doubts`)"},
      {"{\"doubts\": []}", "the review pass checked nothing, so it is not a review"},
      {"{\"checked\": [], \"checked\": []}", "the review pass's answer could not be read: duplicate field `checked`"},
      {answer_json("the site", "[]"), "checked `the price`: source `the site` has no scheme (mail:, url:, …)"},
      {answer_json(kUrl, "[{\"about\": \"  \", \"why\": \"odd\", \"source\": \"said: Ann\"}]"),
       "a doubt must quote the line it is about and say why"},
      {answer_json(kUrl, "[{\"about\": \"€5\", \"why\": \"old\", \"source\": \"url: https://a\"}]"),
       "doubt about €5: a `url:` source needs `(read YYYY-MM-DD)`: a page changes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const auto read = read_pass_answer(c.output);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message().starts_with(c.error)) << read.error().message();
  }
  const auto missing = read_pass_answer("{\"checked\": [{\"what\": \"a\"}]}");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().message().starts_with("the review pass's answer could not be read: missing field `source`"))
      << missing.error().message();
}

TEST(ReadPassAnswer, SearchesOnlyTheTailOfAHugeOutput) {
  // An answer buried before the last window is not found; braces by the
  // hundred thousand in the window are passed over cheaply.
  std::string output = answer_json(kUrl, "[]") + std::string(kPassAnswerWindow, 'x');
  EXPECT_FALSE(read_pass_answer(output));
  std::string braces(kPassAnswerWindow - 200, '{');
  braces += answer_json(kUrl, "[]");
  const auto read = read_pass_answer(braces);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->verdict, "ok");
}

PassAnswer two_doubts() {
  const auto read = read_pass_answer(
      answer_json(kUrl,
                  "[{\"about\": \"only  €5\\ntoday\", \"why\": \"the price\\n changed\", \"source\": \"said: Ann\"},"
                  "{\"about\": \"free delivery\", \"why\": \"not offered\", \"source\": \"file: terms.md\"}]"));
  EXPECT_TRUE(read) << read.error().message();
  return *read;
}

TEST(ReviewSummary, CountsDoubtsOnOneLineEach) {
  EXPECT_EQ(review_summary(two_doubts()),
            "Reviewed: 2 things to look at.\n- only €5 today: the price changed\n- free delivery: not offered");
  PassAnswer one = two_doubts();
  one.output.doubts.pop_back();
  EXPECT_EQ(review_summary(one), "Reviewed: 1 thing to look at.\n- only €5 today: the price changed");
  EXPECT_EQ(collapse_whitespace("  a\t\n b\u00a0 c  "), "a b c");
}

TEST(WriteReview, StacksReviewsNewestFirstAndKeepsWhatFollows) {
  const std::string record = "---\nrecord: draft\nparty: ann\nreview: old\n---\nHello Ann\n\n";
  const auto first = write_review(record, two_doubts(), "2025-03-01T09:30", "abcdef012345");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(
      *first,
      "---\nrecord: draft\nparty: ann\nreview: doubts\nreviewed_at: 2025-03-01T09:30\nreviewed_words: abcdef012345\n"
      "---\nHello Ann\n\n## Review\n\n"
      "- checked · the price — source: url: https://shop.example/price (read 2025-03-01)\n"
      "- doubt · only €5 today · the price changed — source: said: Ann\n"
      "- doubt · free delivery · not offered — source: file: terms.md\n");

  const auto ok = read_pass_answer(answer_json(kUrl, "[]"));
  ASSERT_TRUE(ok);
  const std::string with_after = *first + "\n## After\nkept\n";
  const auto second = write_review(with_after, *ok, "2025-03-02T10:00", "123456789abc");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second,
            "---\nrecord: draft\nparty: ann\nreview: ok\nreviewed_at: 2025-03-02T10:00\nreviewed_words: 123456789abc\n"
            "---\nHello Ann\n\n## Review\n\n"
            "- checked · the price — source: url: https://shop.example/price (read 2025-03-01)\n\n"
            "### Earlier review 2025-03-01T09:30\n\n"
            "- checked · the price — source: url: https://shop.example/price (read 2025-03-01)\n"
            "- doubt · only €5 today · the price changed — source: said: Ann\n"
            "- doubt · free delivery · not offered — source: file: terms.md\n\n"
            "## After\nkept\n");

  // A third review keeps both earlier ones, the newest first.
  const auto third = write_review(*second, *ok, "2025-03-03T08:00", "fffffffffff0");
  ASSERT_TRUE(third);
  const auto at_second = third->find("### Earlier review 2025-03-02T10:00");
  const auto at_first = third->find("### Earlier review 2025-03-01T09:30");
  ASSERT_NE(at_second, std::string::npos);
  ASSERT_NE(at_first, std::string::npos);
  EXPECT_LT(at_second, at_first);
  EXPECT_TRUE(third->ends_with("## After\nkept\n"));

  const auto undated = write_review("---\nrecord: draft\n---\nHi\n## Review\nby hand\n", *ok, "2025-03-03T08:00", "0");
  ASSERT_TRUE(undated);
  EXPECT_NE(undated->find("### Earlier review (undated)\n\nby hand\n"), std::string::npos) << *undated;
  EXPECT_EQ(write_review("no front matter", *ok, "2025-03-03T08:00", "0").error().message(), "no frontmatter");
}

TEST(WriteReview, ReviewedRecordIsReadyToSendUntilItsWordsChange) {
  const std::string record = "---\nrecord: draft\nparty: ann\n---\nHello Ann,\nsee you.\n";
  const auto ok = read_pass_answer(answer_json(kUrl, "[]"));
  ASSERT_TRUE(ok);
  const auto words = outgoing_words(record);
  ASSERT_TRUE(words);
  const auto written = write_review(record, *ok, "2025-03-01T09:30", words_fingerprint(*words));
  ASSERT_TRUE(written);
  const PassRecord kept{.review = "ok",
                        .reviewed_at = "2025-03-01T09:30",
                        .reviewed_words = words_fingerprint(*words),
                        .content = reviewed_content(*written).value()};
  EXPECT_EQ(ready_to_send(*written, "2025-03-01T18:00", kept, ""), std::nullopt);
  std::string edited = *written;
  edited.replace(edited.find("see you"), 7, "see ya!");
  EXPECT_EQ(ready_to_send(edited, "2025-03-01T18:00", kept, ""), "the words changed since the review");
}

}  // namespace
}  // namespace qm::decisions::review
