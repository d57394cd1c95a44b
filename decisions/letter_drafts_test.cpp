#include "decisions/letter_drafts.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

using Paragraphs = std::vector<std::string>;

TEST(LetterParagraphs, BlankLinesMarkersAndHardBreaks) {
  const std::pair<std::string, Paragraphs> cases[] = {
      {"Dear Anna,\n\nHere they are.", {"Dear Anna,", "Here they are."}},
      {"Dear Anna,\nHere they are.", {"Dear Anna, Here they are."}},
      {"First  \nsecond\\\nthird\r\nfourth", {"First\nsecond\nthird fourth"}},
      {"Papers:\n- one\n- two\n* three", {"Papers:", "- one", "- two", "* three"}},
      {"Intro\n3) item\n4. item\n> quoted\n+ plus\n# Head",
       {"Intro", "3) item", "4. item", "> quoted", "+ plus", "# Head"}},
      {"In\n2026\nwe met", {"In 2026 we met"}},
      {"In\n3.\n3)x\n12.5 more", {"In 3. 3)x 12.5 more"}},
      {"\t  indented  \t\n\n\n  \\\n", {"indented"}},
      {"", {}},
      {"-\nnot a marker", {"- not a marker"}},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(letter_paragraphs(body), want) << body;
}

TEST(LetterLines, LabelledAndHeaderValues) {
  EXPECT_EQ(labelled_value("  Subject: \"Books for May\" ", "subject"), "Books for May");
  EXPECT_EQ(labelled_value("subject:   ", "subject"), std::nullopt);
  EXPECT_EQ(labelled_value("subject: \"\"", "subject"), std::nullopt);
  EXPECT_EQ(labelled_value("subject: \"a \\\"b\\\"\"", "subject"), "a \\\"b\\\"");
  EXPECT_EQ(labelled_value("subjects: x", "subject"), std::nullopt);
  EXPECT_EQ(labelled_value("TO:anna@example.com", "to"), "anna@example.com");

  for (std::string_view line : {"**To:** anna@example.com", "**To**: anna@example.com", "to: anna@example.com ",
                                "- **TO:** anna@example.com", "* - To: anna@example.com"}) {
    EXPECT_EQ(letter_field_value(line, "To"), "anna@example.com") << line;
  }
  EXPECT_EQ(letter_field_value("Tomorrow: we meet", "To"), std::nullopt);
  EXPECT_EQ(letter_field_value("**To:**   ", "To"), std::nullopt);
  EXPECT_EQ(letter_field_value("Cc anna", "Cc"), std::nullopt);

  EXPECT_EQ(non_empty_trimmed("  x "), "x");
  EXPECT_EQ(non_empty_trimmed(" \t\n"), std::nullopt);
}

TEST(Salutation, GreetsTheNamePart) {
  const std::pair<std::string, std::string> cases[] = {
      {"Rudi Vizu (Zoru Devodevovoz)", "Dear Rudi Vizu,"},
      {"  Anna Berg · Berg & Co ", "Dear Anna Berg,"},
      {"Åsa Lind — Lind AB", "Dear Åsa Lind,"},
      {"Ola / Kari", "Dear Ola,"},
      {"Mr. Smith, CPA", "Dear Mr. Smith,"},
      {"(Berg & Co)", "Hello,"},
      {"123 / 456", "Hello,"},
      {"--", "Hello,"},
      {"", "Hello,"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(salutation(name), want) << name;
  EXPECT_EQ(salutation_name("   "), std::nullopt);
  EXPECT_EQ(salutation_name("Ana|Bo"), "Ana");
}

}  // namespace
}  // namespace qm::decisions
