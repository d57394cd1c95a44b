#include "decisions/answer_section.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qm::decisions {
namespace {

TEST(AnswerSection, OnlyALastAnswerSectionGivesText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"# Question\n\nWhat?\n\n## Answer\nline one\r\nline two\n", "line one\nline two"},
      {"## Answer\nx\n## Notes\ny\n", ""},
      {"## Answer\nx\n## Notes\ny\n## Answer\nlast\n", "last"},
      {"## Answers\nplural\n", "plural"},
      {"## ## Answer\nrepeated\n", "repeated"},
      {"## answer\nlower\n", ""},
      {"## Answer\nkeep\n### Answer\nthree hashes\n", "keep\n### Answer\nthree hashes"},
      {"no headings\n", ""},
  };
  for (const auto& [body, answer] : cases) EXPECT_EQ(answer_section(body), answer) << body;
}

}  // namespace
}  // namespace qm::decisions
