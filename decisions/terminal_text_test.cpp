#include "decisions/terminal_text.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(StripAnsi, KeepsWordsAndLineStructure) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain Åsa ✓\r\nnext", "plain Åsa ✓\r\nnext"},
      {"\x1B[1;32mword\x1B[0m", "word"},
      {"a\x1B[5Cb", "a     b"},
      {"a\x1B[Cb\x1B[0Cc", "a b c"},
      {"a\x1B[+3Cb", "a   b"},
      {"a\x1B[2;3Cb", "a b"},
      {"a\x1B[99999999999999999999999Cb", "a b"},
      {"a\x1B[2;1Hb\x1B[Kc\x1B[10Gd", "a\nbc d"},
      {"\x1B]0;title\x07ok", "ok"},
      {"\x1B]0;title\x1B\\ok", "ok"},
      {"\x1B]0;ti\x1Btle\x07ok", "ok"},
      {"a\x1B]0;never ends", "a"},
      {"end\x1B", "end"},
      {"\x1Bxy", "y"},
      {"\x1B(B", "B"},
      {"cut\x1B[12", "cut"},
      {"\x1B\xC3\xA9x", "x"},
      {"\x1B\xE2\x9C\x93x", "x"},
      {"\x1B\xF0\x9F\x99\x82x", "x"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(strip_ansi(in), out) << in;
  EXPECT_EQ(strip_ansi("a\x1B[999Cb"), "a" + std::string(200, ' ') + "b");
}

TEST(FollowUpHeading, NamesTheReport) {
  EXPECT_EQ(follow_up_heading("R-123"), "Follow-up to report R-123 (Claude Code, on the reporter's machine):");
}

}  // namespace
}  // namespace qm::decisions
