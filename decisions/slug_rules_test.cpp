#include "decisions/slug_rules.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace qm::decisions {
namespace {

TEST(Slugify, KeepsAsciiWordsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Hello, World!", "hello-world"},
      {"  My_Project 2 ", "my_project-2"},
      {"Café", "caf"},
      {"---", ""},
      {"日本", ""},
      {"../../x", "x"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

}  // namespace
}  // namespace qm::decisions
