#include "decisions/card_frontmatter.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(YamlQuote, EscapesBackslashQuoteAndLineEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain: text", R"("plain: text")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\"x")", R"("C:\\dir\\\"x\"")"},
      {"one\ntwo\r\nthree", R"("one\ntwo\nthree")"},
      {"\r", R"("")"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(yaml_quote(in), out) << in;
}

}  // namespace
}  // namespace qm::decisions
