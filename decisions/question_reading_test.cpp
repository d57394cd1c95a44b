#include "decisions/question_reading.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "decisions/card_fields.h"
#include "decisions/testing/card_pieces.h"

namespace qm::decisions {
namespace {

std::optional<desk::QuestionCard> card_of(const std::string& frontmatter) {
  return parse_question_card("---\n" + frontmatter + "---\n\n# Question\n\nBody.\n");
}

TEST(ParseQuestionCard, ReadsEveryFieldByItsRule) {
  const auto card = parse_question_card(
      "---\r\n"
      "slug: \"q-1\" \r\n"
      "question: \"Say \\\"hi\\\"\\nthen \\\\ \\x go\\\"\r\n"
      "status: open\n"
      "status: answered\n"
      "kind: \n"
      "period: 2026-03\n"
      "books: 'main'\n"
      "note: \n"
      "suggested_actions: \" Yes || No |  Later \"\n"
      "answer:  \"\" \n"
      "review: looks fine\n"
      "copy: \"true\"\n"
      "studio: \"  \"\n"
      "chores: True\n"
      "asked_by:agent\n"
      "  asked_at: now\n"
      "----\n"
      "body\n");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->slug, "\"q-1\"");
  EXPECT_EQ(card->question, "Say \"hi\"\nthen \\ \\x go\\");
  EXPECT_EQ(card->status, "open");
  EXPECT_EQ(card->kind, "");
  EXPECT_EQ(card->period, "2026-03");
  EXPECT_EQ(card->books, "'main'");
  EXPECT_EQ(card->asked_by, std::nullopt);
  EXPECT_EQ(card->asked_at, std::nullopt);
  EXPECT_EQ(card->note, std::nullopt);
  EXPECT_EQ(card->suggested_actions, (std::vector<std::string>{"Yes", "No", "Later"}));
  EXPECT_EQ(card->answer, std::nullopt);
  EXPECT_EQ(card->review, "looks fine");
  EXPECT_TRUE(card->copy);
  EXPECT_EQ(card->studio, std::nullopt);
  EXPECT_FALSE(card->chores);
}

TEST(ParseQuestionCard, WhatIsNoCard) {
  const std::string cases[] = {
      "slug: a\n",
      "---\nslug: a\n",
      "---\nslug:a\n---\n",
      "---\n slug: a\n---\n",
      "---\nslug:   \n---\n",
      "---\nSlug: a\n---\n",
      "",
      "\n---\nslug: a\n---\n",
  };
  for (const auto& text : cases) EXPECT_EQ(parse_question_card(text), std::nullopt) << text;
}

TEST(ParseQuestionCard, ByteOrderMarkDefaultsAndStudio) {
  const std::string plain = "---\nslug: q-2\nstudio: \" growth \"\n---\n";
  EXPECT_EQ(parse_question_card("\xEF\xBB\xBF" + plain), parse_question_card(plain));
  const auto card = parse_question_card(plain);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->question, "");
  EXPECT_EQ(card->status, "open");  // a card that names no status is open
  EXPECT_EQ(card->kind, std::nullopt);
  EXPECT_TRUE(card->suggested_actions.empty());
  EXPECT_EQ(card->studio, " growth ");
  EXPECT_FALSE(card->copy);
  // The block ends at the first line feed followed by three hyphens.
  const auto early = card_of("slug: a\n---x\nstatus: answered\n");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, "open");
}

TEST(WriteQuestionCard, KeysInFieldOrderAndNulls) {
  const auto card =
      card_of("slug: q-3\nquestion: \"Which \\\"year\\\"?\"\nkind: \nsuggested_actions: A | B\ncopy: true\n");
  ASSERT_TRUE(card);
  std::string out;
  json::Writer writer(out);
  write_question_card(writer, *card);
  EXPECT_EQ(out, R"({"slug":"q-3","question":"Which \"year\"?","status":"open","kind":"","period":null,"books":null,)"
                 R"("asked_by":null,"asked_at":null,"note":null,"suggested_actions":["A","B"],"answer":null,)"
                 R"("review":null,"copy":true,"studio":null,"chores":false})");
}

TEST(CardFieldValue, FirstAnchoredLineWins) {
  const std::vector<std::string_view> lines{"", "a:b", " a: 1", "a: 2", "a: 3", "ab: 4"};
  EXPECT_EQ(card_field_value(lines, "a"), "2");
  EXPECT_EQ(card_field_value(lines, "ab"), "4");
  EXPECT_EQ(card_field_value(lines, "b"), std::nullopt);
}

TEST(DismissCard, WritesTheKeysAndTheSection) {
  const std::string card = "---\nslug: q-1\nstatus: open\n---\n\n# Question\n\nWhy?\n\n";
  EXPECT_EQ(dismiss_card(card, "  not mine, \"really\"  ", "2026-05-03T10:15:00Z"),
            "---\nslug: q-1\nstatus: dismissed\ndismissed_by: user\ndismissed_at: 2026-05-03T10:15:00Z\n"
            "dismiss_reason: \"not mine, \\\"really\\\"\"\n---\n# Question\n\nWhy?\n\n"
            "## Dismissed (2026-05-03T10:15:00Z)\n\nnot mine, \"really\"\n");
  const std::string plain =
      "---\nslug: q-1\nstatus: dismissed\ndismissed_by: user\ndismissed_at: now\n---\n# Question\n\nWhy?\n\n";
  EXPECT_EQ(dismiss_card(card, "   ", "now"), plain);
  EXPECT_EQ(dismiss_card(card, std::nullopt, "now"), plain);
  EXPECT_EQ(dismiss_card("no front matter\n", "why", "now"), "no front matter\n");
}

// The status forms the index and the window each read by their own rule:
// the window counts only a text, the index counts anything else as open.
TEST(QuestionCardValue, TellsAbsentNullNonTextAndTextApart) {
  struct Case {
    std::string line;
    CardValueKind kind;
    std::string text;
    std::string indexed;
  } cases[] = {
      {"", CardValueKind::absent, "", "open"},
      {"status:\n", CardValueKind::null, "", "open"},
      {"status: \n", CardValueKind::null, "", "open"},
      {"status: ~\n", CardValueKind::null, "", "open"},
      {"status: 5\n", CardValueKind::not_text, "", "open"},
      {"status: true\n", CardValueKind::not_text, "", "open"},
      {"status: [open]\n", CardValueKind::not_text, "", "open"},
      {"status: \"\"\n", CardValueKind::text, "", ""},
      {"status: answered\n", CardValueKind::text, "answered", "answered"},
      {"status: \"open\"\n", CardValueKind::text, "open", "open"},
      {"status: '5'\n", CardValueKind::text, "'5'", "'5'"},
      {"status:\nstatus: answered\n", CardValueKind::text, "answered", "answered"},
  };
  for (const Case& c : cases) {
    const std::string text = "---\nslug: s\n" + c.line + "---\n";
    const auto value = question_card_value(text, "status");
    ASSERT_TRUE(value) << c.line;
    EXPECT_EQ(value->kind, c.kind) << c.line;
    EXPECT_EQ(value->text, c.text) << c.line;
    EXPECT_EQ(indexed_question_status(text), c.indexed) << c.line;
  }
  EXPECT_FALSE(question_card_value("slug: s\n", "status"));
  EXPECT_FALSE(indexed_question_status("---\nstatus: open\n---\n"));  // no slug: no card
}

// Every reader that decides whether a card is open (the window's, the
// record of fields the daemon's writers and grants read, the check the
// consent gate and the card pass make, and the index for a status in text)
// agrees on cards put together from the pieces that readers once told
// apart.
TEST(QuestionCardIsOpen, EveryCardReaderAgreesOnOpen) {
  const std::vector<std::string>& pieces = testing::card_line_pieces();
  std::mt19937 random(20261231);
  int open = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = random() % 4 == 0 ? "---:\n" : "---\n";
    if (random() % 2) text += "slug: q\n";
    const int lines = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < lines; ++i) text += pieces[random() % pieces.size()] + "\n";
    text += "---\nBody\n";
    const auto card = parse_question_card(text);
    const bool window = card && card->status == "open";
    open += window;
    EXPECT_EQ(question_card_is_open(text), window) << text;
    if (card) {
      EXPECT_EQ(read_card_fields(text).status == "open", window) << text;
    }
    const auto status = question_card_value(text, "status");
    if (status && status->kind == CardValueKind::text) {
      EXPECT_EQ(indexed_question_status(text) == "open", window) << text;
    }
  }
  EXPECT_GT(open, 100);
}

// Each spelling of a card's status, run through every reader that decides
// whether a card is open: the window's list, the index's row, the record
// the consent gate and the writers read, and the check the card pass and
// the gate make. They decide alike, and as YAML reads the value: a comment
// after it is no part of it, a card that names no status is open, a front
// matter opened by anything but "---" is no card.
TEST(QuestionCardIsOpen, EverySpellingIsDecidedAlikeByEveryReader) {
  const struct {
    std::string opening;
    std::string status_lines;
    std::optional<std::string> status;  // none: no card
  } cases[] = {
      {"---", "status: open\n", "open"},
      {"---", "status: open # note\n", "open"},
      {"---", "status: open\t# note\n", "open"},
      {"---", "status: \"open\" # note\n", "open"},
      {"---", "status: 'open' # note\n", "'open'"},
      {"---", "status: answered # was open\n", "answered"},
      {"---", "status: open#1\n", "open#1"},
      {"---", "status: \"open # not a comment\"\n", "open # not a comment"},
      {"---", "status: # none given\n", "open"},
      {"---", "status:open\n", "open"},
      {"---", "status:\n", "open"},
      {"---", "status: ~\n", "open"},
      {"---", "status: 5\n", "open"},
      {"---", "", "open"},
      {"---", "status: open\nstatus: answered\n", "open"},
      {"---", "status: answered\nstatus: open\n", "answered"},
      {"---  ", "status: open\n", "open"},
      {"---:", "status: open\n", std::nullopt},
      {"----", "status: open\n", std::nullopt},
      {"---x", "status: open\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string text = c.opening + "\nslug: q\nquestion: \"Which bank?\"\n" + c.status_lines + "---\nBody\n";
    SCOPED_TRACE(text);
    const bool open = c.status == "open";
    const auto card = parse_question_card(text);
    ASSERT_EQ(card.has_value(), c.status.has_value());
    if (card) {
      EXPECT_EQ(card->status, *c.status);
      EXPECT_EQ(read_card_fields(text).status, c.status);
      EXPECT_EQ(read_card_fields(text, *card).status, c.status);
    }
    EXPECT_EQ(indexed_question_status(text), c.status);
    EXPECT_EQ(question_card_is_open(text), open);
  }
}

// A value written back is read back as it was: one that would begin a
// comment is quoted.
TEST(CardFrontmatter, AValueWithACommentsMarkIsWrittenSoItReadsBackWhole) {
  for (std::string_view value : {"see #5", "#5", "a\t#b", "plain", "item#5"}) {
    const auto written = set_frontmatter_fields("---\nslug: q\n---\n", {{"answer", yaml_line_value(value)}});
    ASSERT_TRUE(written) << value;
    EXPECT_EQ(frontmatter_field(*written, "answer"), std::string(value)) << *written;
    EXPECT_EQ(parse_question_card(*written)->answer, std::string(value)) << *written;
  }
}

// The card record is read in one walk over the lines: each of its fields
// must still be what the reader of one key finds, on lines that start with
// a key, a longer key, an indent, a colon without a blank or a second line
// of the same key; and the answer fields read from such a card are those
// read from its text alone.
TEST(ParseQuestionCard, OneWalkReadsEachKeyAsTheOneKeyReader) {
  const std::vector<std::string> keys = {"slug",   "question", "status",   "kind",   "period",
                                         "books",  "asked_by", "asked_at", "note",   "suggested_actions",
                                         "answer", "review",   "copy",     "studio", "chores"};
  const std::vector<std::string> shapes = {"{}: a", "{}: \"q \\\" x\"", "{}:",      "{}:b",          " {}: c", "{}s: d",
                                           "{}: ",  "{}: true",         "{}: e: f", "{}: yes | no |"};
  std::mt19937 random(20270101);
  for (int round = 0; round < 5000; ++round) {
    std::string text = "---\n";
    const int lines = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < lines; ++i) {
      std::string line = shapes[random() % shapes.size()];
      line.replace(line.find("{}"), 2, keys[random() % keys.size()]);
      text += line + (random() % 5 == 0 ? "\r\n" : "\n");
    }
    text += "---\nBody\n";
    const auto card = parse_question_card(text);
    const auto slug = question_card_scalar(text, "slug");
    ASSERT_EQ(card.has_value(), slug && !base::trim(*slug).empty()) << text;
    if (!card) continue;
    const auto scalar = [&](const char* key) { return question_card_scalar(text, key).value_or(""); };
    EXPECT_EQ(card->question, scalar("question")) << text;
    EXPECT_EQ(card->status, question_card_status(text)) << text;
    EXPECT_EQ(card->kind, question_card_scalar(text, "kind")) << text;
    EXPECT_EQ(card->asked_at, question_card_scalar(text, "asked_at")) << text;
    const auto note = question_card_scalar(text, "note");
    EXPECT_EQ(card->note, note && !note->empty() ? note : std::nullopt) << text;
    EXPECT_EQ(card->copy, base::trim(scalar("copy")) == "true") << text;
    EXPECT_EQ(read_card_fields(text, *card), read_card_fields(text)) << text;
  }
}

}  // namespace
}  // namespace qm::decisions
