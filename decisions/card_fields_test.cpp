#include "decisions/card_fields.h"

#include <gtest/gtest.h>

#include <random>

#include "decisions/card_frontmatter.h"
#include "decisions/testing/card_pieces.h"

namespace qm::decisions {
namespace {

using Field = std::optional<std::string> CardFields::*;

// Each field of the record reads as the line reader reads its key, on cards
// whose values are quoted, empty, doubled, folded, hidden in a block or
// missing their front matter; the status is the question-card reader's
// (question_reading_test.cpp).
TEST(CardFields, EveryFieldReadsAsTheLineReaderReadsItsKey) {
  const std::pair<std::string_view, Field> keys[] = {
      {"slug", &CardFields::slug},
      {"kind", &CardFields::kind},
      {"question", &CardFields::question},
      {"context", &CardFields::context},
      {"note", &CardFields::note},
      {"suggested_actions", &CardFields::suggested_actions},
      {"answer", &CardFields::answer},
      {"answered_by", &CardFields::answered_by},
      {"answered_at", &CardFields::answered_at},
      {"answered_via", &CardFields::answered_via},
      {"answer_needs_confirming", &CardFields::answer_needs_confirming},
      {"answer_written_by", &CardFields::answer_written_by},
      {"round_permission", &CardFields::round_permission},
      {"round_permission_outcome", &CardFields::round_permission_outcome},
      {"leaving_send", &CardFields::leaving_send},
      {"leaving_sha256", &CardFields::leaving_sha256},
      {"leaving_outcome", &CardFields::leaving_outcome},
      {"accept_answer", &CardFields::accept_answer},
      {"consent_recorded", &CardFields::consent_recorded},
      {"asked_by", &CardFields::asked_by},
      {"asked_at", &CardFields::asked_at},
      {"period", &CardFields::period},
      {"books", &CardFields::books},
      {"studio", &CardFields::studio},
      {"workstream", &CardFields::workstream},
      {"list", &CardFields::list},
      {"review", &CardFields::review},
      {"picked_up_at", &CardFields::picked_up_at},
      {"picked_up_by", &CardFields::picked_up_by},
      {"typing_into", &CardFields::typing_into},
      {"taken_by_run", &CardFields::taken_by_run},
      {"taken_on", &CardFields::taken_on},
      {"run_ended_at", &CardFields::run_ended_at},
      {"seen_at_completion", &CardFields::seen_at_completion},
      {"recovery_attempts", &CardFields::recovery_attempts},
      {"recovery_gave_up_at", &CardFields::recovery_gave_up_at},
      {"entity_type", &CardFields::entity_type},
      {"about", &CardFields::about},
      {"dismissed_at", &CardFields::dismissed_at},
      {"answer_clip", &CardFields::answer_clip},
      {"off_reasons", &CardFields::off_reasons},
      {"off_at", &CardFields::off_at},
      {"off_comment", &CardFields::off_comment},
      {"off_quote", &CardFields::off_quote},
  };
  // NOLINTBEGIN(bugprone-suspicious-missing-comma): each card file is one text in pieces
  const std::string_view cards[] = {
      "---\nslug: pay-rent\nstatus: answered\nkind: payment\nquestion: \"Pay \\\"rent\\\"?\"\ncontext: 'x'\n"
      "note: \"a\\nb\"\nsuggested_actions: [\"Pay\", \"No\"]\nanswer: \"Pay\"\nanswered_by: person\n"
      "answered_at: \"2026-05-03T10:15:00Z\"\nanswered_via: app\nanswer_needs_confirming: \"\"\n"
      "answer_written_by: \nround_permission: \"Bash(ls:*)\"\nround_permission_outcome: allowed\n"
      "leaving_send: bug_report\nleaving_sha256: abc\nleaving_outcome: sent\naccept_answer: Accept\n"
      "consent_recorded: now\nasked_by: \"dreamer:money-round\"\nbooks: ' home '\ntaken_by_run: run-7\n"
      "taken_by_run: run-8\npicked_up_at:\nreview: >\n  folded\noff_reasons: wrong_person, too_soon\n"
      "off_comment: \"\\\\n kept\"\n---\n# Question\n",
      "---\nstatus: open\nstatus: answered\nnote: |\n  answer: hidden in the block\nanswer: \"open quote\n"
      "  slug: in the quote\"\n  kind: indented\n---\nanswer: after the front matter\n",
      "---\r\nslug: crlf\r\nanswer:   spaced   \r\n---\r\n",
      "slug: no front matter\n",
      "",
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
  for (std::string_view text : cards) {
    const CardFields card = read_card_fields(text);
    for (const auto& [key, member] : keys)
      EXPECT_EQ(card.*member, frontmatter_field(text, key)) << key << " in:\n" << text;
  }
}

TEST(CardFields, RaisedAtIsTheFirstOfItsKeysTheCardSays) {
  struct Case {
    std::string_view text;
    std::string_view created;
  } cases[] = {
      {"---\ncreated: c\ncreated_at: b\nasked_at: a\n---\n", "a"},
      {"---\nasked_at: \"\"\ncreated_at: b\ncreated: c\n---\n", "b"},
      {"---\ncreated: c\n---\n", "c"},
      {"---\nslug: s\n---\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_card_fields(c.text).created, c.created) << c.text;
}

TEST(CardFields, AnAnswerAppliedOnceIsToldByAnyOfItsStamps) {
  EXPECT_FALSE(answer_applied_once(read_card_fields("---\nstatus: answered\nround_permission_outcome: \n---\n")));
  for (std::string_view stamp : {"round_permission_outcome", "consent_recorded", "leaving_outcome"})
    EXPECT_TRUE(answer_applied_once(read_card_fields("---\n" + std::string(stamp) + ": x\n---\n"))) << stamp;
}

TEST(CardFields, ATrimmedValueIsAbsentWhenBlank) {
  EXPECT_EQ(trimmed_unless_blank(std::nullopt), std::nullopt);
  EXPECT_EQ(trimmed_unless_blank(" \t "), std::nullopt);
  EXPECT_EQ(trimmed_unless_blank(read_card_fields("---\nbooks: ' home '\n---\n").books), "home");
}

// The one walk that gives both readings of a card reads every text as the
// two readers do each on its own: cards put together at random from the
// lines readers tell apart, between openings and closings where the two
// readers' blocks agree and where they do not (a line that only starts
// with "---", blanks after a fence, a byte order mark, CRLF, no closing).
TEST(CardFields, OneWalkReadsACardAsBothReadersDo) {
  std::vector<std::string> pieces = testing::card_line_pieces();
  // Lines of the keys whose values the one walk takes from the question
  // reader's reading where the two read them alike: comments, quotes after
  // blanks, values that only begin like others, keys with no blank.
  for (const char* piece :
       {"slug: a # b", "slug: a#b", "note: plain words", "note: ' quoted'", "note:", "asked_by: \"x\\\"y\"",
        "asked_by: \t 'me'", "kind: \t judgment  ", "kind:judgment", "kind: ", "question:  # only a comment",
        "question: \xC2\xA0\"spaced\"", "asked_at: 2026 # when", "asked_at: \"2026\\n\"", "  kind: indented", "note: >",
        "kind: \"judgment\" # c", "created: 2026-01-01", "suggested_actions: a|b",
        // Keys neither reader takes whose values go on, or that are no key
        // at all: the lines after them are passed over, or not, alike.
        "tags: |", "title: \"open", "- item: |", "  deep: >", "k\xC3\xA9y: \"x", "context: \"a\" more"})
    pieces.emplace_back(piece);
  const std::string_view openings[] = {"---\n", "---\r\n", "--- \n", "----\n", "---x\n", "\xEF\xBB\xBF---\n", "---"};
  const std::string_view closings[] = {"---\n", "---", "--- \n", "---\r\n", "----\n---\n", "---x\n---\n", ""};
  const auto check = [](const std::string& text) {
    const auto card = parse_question_card(text);
    const auto whole = read_question_card_whole(text);
    ASSERT_EQ(whole.has_value(), card.has_value()) << text;
    if (!card) return;
    EXPECT_EQ(whole->card, *card) << text;
    EXPECT_EQ(whole->shown, shown_fields_of(read_card_fields(text, *card))) << text;
    EXPECT_EQ(whole->shown, shown_fields_of(read_card_fields(text))) << text;
  };
  std::mt19937 random(20270101);
  for (int round = 0; round < 1500; ++round) {
    std::string text(openings[random() % std::size(openings)]);
    if (random() % 4 != 0) text += "slug: the-card\n";
    const int lines = static_cast<int>(random() % 7);
    for (int i = 0; i < lines; ++i) {
      text += pieces[random() % pieces.size()];
      if (random() % 5 == 0)
        text += random() % 2 ? "\r\n" : "\r\r\n";
      else
        text += '\n';
    }
    text += closings[random() % std::size(closings)];
    text += "\nBody.\nslug: not-a-key\n";
    check(text);
  }
  for (const std::string text :
       {"---\nslug: a\nround_permission: \"git push\"\nasked_at: ''\ncreated_at: 2026-01-02\n---\n",
        "---\nslug: a\nnote: |\n  question: hidden\nquestion: shown\n---\n", "---\n---\n", "---\nslug: a",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one card's text over two lines
        "---\nslug: a\nasked_at:\ncreated: c\nleaving_send: x\nleaving_sha256: 'h'\naccept_answer: \"y\"\n"
        "context: it # n\nasked_by: \"a \\\"b\\\"\"\n---\n"})
    check(text);
}

}  // namespace
}  // namespace qm::decisions
