#include "base/text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Text, LossyUtf8ReplacesEachMaximalBadSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain é €  😀", "plain é €  😀"},
      {"a\xFF"
       "b",
       "a" + kReplacement + "b"},
      {"\xC3", kReplacement},  // truncated two-byte
      {"\xE2\x82"
       "x",
       kReplacement + "x"},                                          // truncated three-byte: one replacement
      {"\xF0\x9F\x98", kReplacement},                                // truncated four-byte
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate: each byte
      {"\xC0\xAF", kReplacement + kReplacement},                     // overlong
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // above U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(lossy_utf8(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(Text, TrimsUseUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000\t a b \u00A0\u2009\n"), "a b");
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x \u0085"), "  x");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // zero-width space is not white space
  EXPECT_EQ(trim(" \xFF "), "\xFF");      // a bad byte stops the trim
  EXPECT_EQ(trim(" \t "), "");
}

// Each end judged on its own, ASCII and decoded white space in any mix; a
// byte that is no white space (a control, a bad or cut sequence) stops it.
TEST(Text, TrimsEachEnd) {
  struct Case {
    std::string_view in, start, end, both;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" ", "", "", ""},
      {"\t\n\v\f\r ", "", "", ""},
      {"\u00A0 \u2028", "", "", ""},
      {"x", "x", "x", "x"},
      {" x", "x", " x", "x"},
      {"x\r\n", "x\r\n", "x", "x"},
      {" \u3000 a b\u2009 \u0085", "a b\u2009 \u0085", " \u3000 a b", "a b"},
      {"\u00A0x\u00A0", "x\u00A0", "\u00A0x", "x"},
      {"\x1F x \x7F", "\x1F x \x7F", "\x1F x \x7F", "\x1F x \x7F"},
      {"\u00E9 ", "\u00E9 ", "\u00E9", "\u00E9"},
      {" \xC2", "\xC2", " \xC2", "\xC2"},
      {"\xA0 x", "\xA0 x", "\xA0 x", "\xA0 x"},
      {"x \x85", "x \x85", "x \x85", "x \x85"},
      {"\u200B \u200B", "\u200B \u200B", "\u200B \u200B", "\u200B \u200B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
    EXPECT_EQ(trim(c.in), c.both) << c.in;
  }
}

TEST(Text, TrailingPunctuation) {
  const std::pair<const char*, const char*> cases[] = {
      {"Plan for Q3...", "Plan for Q3"},
      {"Really?!", "Really"},
      {"Done. ", "Done. "},
      {",.;:!?", ""},
      {"a, b", "a, b"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(trim_trailing_punctuation(in), out) << in;
}

TEST(Text, TrailingSpaceAndPunctuation) {
  const std::pair<const char*, const char*> cases[] = {
      {"Next steps: ·  ", "Next steps"}, {"Why?", "Why?"}, {" ,.;:·\u2028", ""}, {"Hi!\u00A0.", "Hi!"}, {"é.", "é"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(trim_trailing_space_and_punctuation(in), out) << in;
}

TEST(Text, InvalidUtf8IsFoundAtItsByteAfterAnyRunOfAscii) {
  for (std::size_t run = 0; run < 20; ++run) {
    const std::string ascii(run, 'a');
    EXPECT_EQ(invalid_utf8_at(ascii + "\xFF" + ascii), run) << run;
    EXPECT_EQ(invalid_utf8_at(ascii + "\xC3"), run) << run;  // cut short at the end
    EXPECT_EQ(invalid_utf8_at(ascii + "\xC3\xA9" + ascii + "\xE2\x82"), 2 * run + 2) << run;
    EXPECT_EQ(invalid_utf8_at(ascii + "\xC3\xA9" + ascii), std::nullopt) << run;
  }
}

TEST(Text, Utf8PrefixCountsCharacters) {
  EXPECT_EQ(utf8_prefix("1a2b3c4d5e", 8), "1a2b3c4d");
  EXPECT_EQ(utf8_prefix("ab", 8), "ab");
  EXPECT_EQ(utf8_prefix("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(utf8_prefix("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_prefix("abc", 0), "");
}

}  // namespace
}  // namespace qm::base

namespace qm::base {
namespace {

TEST(FillAppCliPlaceholder, ReplacesEveryOccurrence) {
  EXPECT_EQ(fill_app_cli_placeholder("run {{APP_CLI}} tool, then {{APP_CLI}}", "quillmoor_daemon"),
            "run quillmoor_daemon tool, then quillmoor_daemon");
  EXPECT_EQ(fill_app_cli_placeholder("no placeholder {{APP}}", "x"), "no placeholder {{APP}}");
  EXPECT_EQ(fill_app_cli_placeholder("{{{APP_CLI}}}}", "d"), "{d}}");
  EXPECT_EQ(fill_app_cli_placeholder("{{APP_CLI}}", "{{APP_CLI}}"), "{{APP_CLI}}");
}

TEST(Text, ShellSingleQuotedIsOneWordThatTheShellReadsBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", R"('it'\''s')"},
      {"''", R"(''\'''\''')"},
  };
  for (const auto& [text, word] : cases) {
    EXPECT_EQ(shell_single_quoted(text), word) << text;
  }
  const std::string hostile = "-n $HOME `id` $(id) \\ \" ' ; & | \n \xC3\xBC '\\''";
  platform::SpawnOptions sh;
  sh.program = "/bin/sh";
  sh.args = {"-c", "printf '%s' " + shell_single_quoted(hostile)};
  sh.out = platform::Stdio::pipe;
  auto run = platform::run_captured(sh, std::chrono::seconds(10));
  ASSERT_TRUE(run && run->status.success());
  EXPECT_EQ(run->out, hostile);
}

}  // namespace
}  // namespace qm::base
