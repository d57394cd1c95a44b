#include "decisions/card_frontmatter.h"

#include <gtest/gtest.h>

#include "base/unicode.h"

namespace qm::decisions {
namespace {

using Opt = std::optional<std::string>;

TEST(SplitCardFrontmatter, RecognisesOpeningAndClosingLines) {
  struct Case {
    std::string_view text;
    std::optional<std::pair<std::string_view, std::string_view>> parts;
  } cases[] = {
      {"---\na: 1\n---", {{"a: 1\n", ""}}},
      {"---\n---\nBody", {{"", "Body"}}},
      {"---\r\na: 1\r\n---\r\nBody\r\n", {{"a: 1\r\n", "Body\r\n"}}},
      {"---\na: 1\n---   \nB", {{"a: 1\n", "B"}}},
      {"---\na: 1\n  ---\n", std::nullopt},
      {"\xEF\xBB\xBF---\na: 1\n---\n", {{"a: 1\n", ""}}},
      {"---x\na: 1\n---\n", std::nullopt},
      {"---\na: 1\n----\n---x\n---\nB", {{"a: 1\n----\n---x\n", "B"}}},
      {"\n---\na: 1\n---\n", std::nullopt},
      {" ---\na: 1\n---\n", std::nullopt},
      {"---\na: 1\n", std::nullopt},
      {"--", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = split_card_frontmatter(c.text);
    ASSERT_EQ(got.has_value(), c.parts.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->frontmatter, c.parts->first) << c.text;
      EXPECT_EQ(got->body, c.parts->second) << c.text;
    }
  }
}

TEST(FrontmatterLineKey, TakesOnlyUnindentedWordKeys) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"time: 10:30", "time"},
      {"title : x", std::nullopt},
      {"- item: x", std::nullopt},
      {"  status: closed", std::nullopt},
      {":x", std::nullopt},
      {"no colon", std::nullopt},
      {"naïve_key-2: v", "naïve_key-2"},
      {"\u00A0k: v", std::nullopt},
  };
  for (auto [line, key] : cases) EXPECT_EQ(frontmatter_line_key(line), key) << line;
}

// Every ASCII byte in a key is taken or refused as its Unicode properties
// say (a letter, a digit, '-' or '_'), alone, after a letter and before one.
TEST(FrontmatterLineKey, TakesEachAsciiByteAsItsPropertiesSay) {
  for (int b = 1; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    if (c == ':' || c == '\n') continue;
    const bool word = c == '-' || c == '_' || base::is_alphabetic(static_cast<char32_t>(b)) ||
                      base::is_numeric(static_cast<char32_t>(b));
    for (const std::string& key : {std::string(1, c), "k" + std::string(1, c), std::string(1, c) + "k"})
      EXPECT_EQ(frontmatter_line_key(key + ": v").has_value(), word) << b << " in " << key;
  }
}

TEST(FrontmatterField, ReadsTheFirstTopLevelKeyLine) {
  const std::tuple<std::string_view, std::string_view, Opt> cases[] = {
      {"---\nstatus: 'open'\n---\n", "status", "open"},
      {"---\nnote: 'it''s'\n---\n", "note", "it''s"},
      {"---\nq: \"say \\\"hi\\\" C:\\\\x\"\n---\n", "q", "say \"hi\" C:\\x"},
      {"---\nq: \"a\\nb\"\n---\n", "q", "a\\nb"},
      {"---\nanswer:\nanswer: yes\n---\n", "answer", std::nullopt},
      {"---\nanswer: \"\"\n---\n", "answer", std::nullopt},
      {"---\nanswer: |\n  status: closed\n\n  more\nstatus: done\n---\n", "status", "done"},
      {"---\nanswer: |\n  x\n---\n", "answer", "|"},
      {"---\nanswer: \"first line\nstatus: closed\"\nstatus: open\n---\n", "status", "open"},
      {"---\nStatus: open\n---\n", "status", std::nullopt},
      {"---\nstatus : open\n---\n", "status", std::nullopt},
      {"---\r\nstatus: open\r\n---\r\n", "status", "open"},
      {"---\nx: \"\n---\n", "x", "\""},
      {"no front matter", "status", std::nullopt},
  };
  for (const auto& [text, key, value] : cases) EXPECT_EQ(frontmatter_field(text, key), value) << text;
}

TEST(SetFrontmatterFields, ReplacesOrAppendsAndNormalisesLayout) {
  const std::tuple<std::string_view, std::vector<FieldUpdate>, Opt> cases[] = {
      {"---\n---\nBody", {{"status", "open"}}, "---\nstatus: open\n---\nBody"},
      {"---\r\na: 1\r\nb: 2\r\n---\r\n\r\nBody\r\n", {{"b", "3"}}, "---\na: 1\nb: 3\n---\n\r\nBody\r\n"},
      {"---\n\na: 1\n\n---\n\n\nBody", {{"c", "x"}}, "---\na: 1\n\nc: x\n---\nBody"},
      {"---\na: 1\n---\n", {{"a", "2"}, {"a", "3"}}, "---\na: 3\n---\n"},
      {"---\na: 1\n---\n", {{"n", "1"}, {"n", "2"}}, "---\na: 1\nn: 1\nn: 2\n---\n"},
      // The old block's lines go with the replaced key line.
      {"---\nanswer: |\n  old\n  words\nstatus: open\n---\nB",
       {{"answer", "\"yes\""}},
       "---\nanswer: \"yes\"\nstatus: open\n---\nB"},
      {"---\nq: \"open\nstill\"\nz: 1\n---\n", {{"q", "done"}}, "---\nq: done\nz: 1\n---\n"},
      // A line break in a value can never add a key.
      {"---\na: 1\n---\n", {{"note", "x\nanswered_by: agent"}}, "---\na: 1\nnote: \"x\\nanswered_by: agent\"\n---\n"},
      {"---\na: 1\n---\n", {{"bad key", "x"}}, std::nullopt},
      {"---\na: 1\n---\n", {{"k\nz", "x"}}, std::nullopt},
      {" ---\na: 1\n---\n", {{"a", "2"}}, std::nullopt},
  };
  for (const auto& [text, updates, want] : cases) EXPECT_EQ(set_frontmatter_fields(text, updates), want) << text;
}

TEST(SetFrontmatterFields, AValueThatOpensAQuoteHidesNoKey) {
  constexpr std::string_view kCard = "---\nq: 1\nstatus: open\nanswered_by: nobody\n---\nBody\n";
  // Written quoted: each reads back as it was, and the keys below stay keys.
  for (std::string_view value : {"\"open", "'open", "\"a\" b", "'it''s' x", "  \"x", "\"\\\"", "\"", "'"}) {
    const auto text = set_frontmatter_fields(kCard, {{"q", std::string(value)}});
    ASSERT_TRUE(text) << value;
    EXPECT_EQ(frontmatter_field(*text, "status"), "open") << *text;
    EXPECT_EQ(frontmatter_field(*text, "answered_by"), "nobody") << *text;
    EXPECT_EQ(frontmatter_field(*text, "q"), value) << *text;
  }
  // A complete quoted scalar is written as it stands.
  for (std::string_view value : {"\"done\"", "'done'", "'it''s'", "\"say \\\"hi\\\"\"", "plain \"quote\""}) {
    EXPECT_EQ(set_frontmatter_fields(kCard, {{"q", std::string(value)}}),
              "---\nq: " + std::string(value) + "\nstatus: open\nanswered_by: nobody\n---\nBody\n");
  }
}

TEST(YamlQuote, EscapesWhatAReaderWouldMisread) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain: text", R"("plain: text")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\"x")", R"("C:\\dir\\\"x\"")"},
      {"one\ntwo\r\nthree", R"("one\ntwo\nthree")"},
      {"\r", R"("")"},
      {"tab\there", "\"tab\there\""},
      {"bell\x07 del\x7F", R"("bell\x07 del\x7F")"},
      {"ls\u2028ps\u2029bom\uFEFF", R"("ls\u2028ps\u2029bom\uFEFF")"},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {"emoji 😀", "\"emoji 😀\""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(yaml_quote(in), out) << in;
}

TEST(YamlText, KeepsPlainTextPlainAndQuotesTheRest) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Summer house", "Summer house"},
      {"Café 2025", "Café 2025"},
      {"a:b", "a:b"},
      {"Savings: main", R"("Savings: main")"},
      {"- note", R"("- note")"},
      {"x #tag", R"("x #tag")"},
      {"ends:", R"("ends:")"},
      {" lead", R"(" lead")"},
      {"2024", R"("2024")"},
      {"true", R"("true")"},
      {"", R"("")"},
      {"---", R"("---")"},
      {"a\nb", R"("a\nb")"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(yaml_text(in), out) << in;
}

TEST(SetFrontmatterPaused, AddsOrRemovesThePair) {
  const std::tuple<std::string_view, bool, Opt> cases[] = {
      {"---\nname: a\npaused: true\npaused_at: 2025-03-01T09:00:00Z\n---\nBody\n", false, "---\nname: a\n---\nBody\n"},
      {"---\nname: a\npaused: true\n---\nB", true, "---\nname: a\npaused: true\npaused_at: T\n---\nB"},
      // Only a delimiter line closes the front matter.
      {"---\r\n  paused: x\npaused : y\n---- note\n---\n", true,
       "---\n  paused: x\n---- note\npaused: true\npaused_at: T\n---\n"},
      {"---\r\n  paused: x\npaused : y\n---- note", true, std::nullopt},
      {"---\n---\nbody\n---\nrest", true, "---\npaused: true\npaused_at: T\n---\nbody\n---\nrest"},
      {"--- \nname: a\n---\n", true, "---\nname: a\npaused: true\npaused_at: T\n---\n"},
      {"---\nname: a", true, std::nullopt},
  };
  for (const auto& [text, paused, want] : cases) EXPECT_EQ(set_frontmatter_paused(text, paused, "T"), want) << text;
  EXPECT_EQ(set_frontmatter_paused("---\n---\n", true, "x\nkey: v"),
            "---\npaused: true\npaused_at: \"x\\nkey: v\"\n---\n");
}

TEST(FrontmatterIsPaused, AcceptsTrueOrYesOnly) {
  EXPECT_TRUE(frontmatter_is_paused("---\npaused: yes\n---\n"));
  EXPECT_TRUE(frontmatter_is_paused("---\npaused: \"true\"\n---\n"));
  EXPECT_FALSE(frontmatter_is_paused("---\npaused: True\n---\n"));
  EXPECT_FALSE(frontmatter_is_paused("---\npaused: false\n---\n"));
  EXPECT_FALSE(frontmatter_is_paused("---\na: 1\n---\n"));
  EXPECT_EQ(frontmatter_paused_at("---\npaused: false\npaused_at: x\n---\n"), std::nullopt);
  EXPECT_EQ(frontmatter_paused_at("---\npaused: true\npaused_at: x\n---\n"), "x");
}

TEST(ClaimIsOpen, NeedsTheHolderAndNoClosing) {
  EXPECT_TRUE(claim_is_open(" run-7 ", std::nullopt, "run-7"));
  EXPECT_TRUE(claim_is_open("run-7", "  ", "run-7"));
  EXPECT_FALSE(claim_is_open("run-7", "2025-03-01", "run-7"));
  EXPECT_FALSE(claim_is_open(std::nullopt, std::nullopt, "run-7"));
  EXPECT_FALSE(claim_is_open("run-8", std::nullopt, "run-7"));
}

}  // namespace
}  // namespace qm::decisions
