#include "core-lib/utils/frontmatter.h"

#include <gtest/gtest.h>

#include <optional>

namespace qm::utils {
namespace {

struct Expect {
  std::optional<std::string> found;  // find_frontmatter's block, none when not found
  std::optional<std::string> front;  // split_frontmatter's block
  std::optional<std::string> body;
};

TEST(Frontmatter, FindingAndSplittingTheBlock) {
  struct Case {
    std::string_view note;
    Expect expect;
  };
  const Case cases[] = {
      {"---\nstatus: done\n---\nBody\n", {"status: done", "status: done", "Body\n"}},
      {"\xEF\xBB\xBF---\nstatus: done\n---\nBody", {"status: done", "status: done", "Body"}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF---\nstatus: done\n---\n", {}},
      {"--- \t\r\nstatus: done\r\n---\r\n\r\nBody\r\n", {"status: done", "status: done", "\r\nBody\r\n"}},
      {"\n---\nstatus: done\n---\n", {}},
      {" ---\nstatus: done\n---\n", {}},
      {"----\nstatus: done\n---\n", {}},
      {"---\n---\n", {}},
      {"---\n\n---\n", {"", "", ""}},
      {"---\nstatus: done\n---", {"status: done", std::nullopt, std::nullopt}},
      {"---\na: 1\n---x\nb: 2\n---\nBody", {"a: 1", "a: 1\n---x\nb: 2", "Body"}},
      {"---\na: |\n  x\n---\n  y\n---\n", {"a: |\n  x", "a: |\n  x", "  y\n---\n"}},
      {"---\na: 1\n--- \nrest  \n\n", {"a: 1", "a: 1", "rest  \n\n"}},
      {"no front matter", {}},
  };
  for (const Case& c : cases) {
    auto found = find_frontmatter(c.note);
    auto split = split_frontmatter(c.note);
    if (c.expect.found) {
      EXPECT_EQ(found.value_or("(none)"), *c.expect.found) << c.note;
    } else {
      ASSERT_FALSE(found) << c.note;
      EXPECT_EQ(found.error().display(), "No frontmatter found in markdown");
    }
    if (c.expect.front) {
      ASSERT_TRUE(split) << c.note;
      EXPECT_EQ(split->frontmatter, *c.expect.front) << c.note;
      EXPECT_EQ(split->body, *c.expect.body) << c.note;
    } else {
      ASSERT_FALSE(split) << c.note;
      EXPECT_EQ(split.error().display(), "No frontmatter found in markdown");
    }
  }
}

TEST(Frontmatter, ComposingANote) {
  EXPECT_EQ(compose_markdown("status: pending\n", ""), "---\nstatus: pending\n---\n");
  EXPECT_EQ(compose_markdown("status: pending\n", " \n\t\xE2\x80\x83\n"), "---\nstatus: pending\n---\n");
  EXPECT_EQ(compose_markdown("status: pending\n", "  Hello\n\n"), "---\nstatus: pending\n---\n\nHello\n");
  EXPECT_EQ(compose_markdown("a: b\n", "\xC2\xA0# Title\r\n\r\ntext \xE3\x80\x80"), "---\na: b\n---\n\n# Title\r\n\r\ntext\n");
}

TEST(Frontmatter, RewritingTheBlock) {
  // The rewrite keeps every byte after the second "---" and drops what stood before the first.
  EXPECT_EQ(*rewrite_frontmatter_text("---\nold: 1\n---\n\nBody \r\n  ", "new: 2\n", "a.md"),
            "---\nnew: 2\n---\n\nBody \r\n  ");
  EXPECT_EQ(*rewrite_frontmatter_text("x---a---tail", "new: 2\n", "a.md"), "---\nnew: 2\n---tail");
  auto bad = rewrite_frontmatter_text("---\nold: 1\n", "new: 2\n", "Registry/me/a.md");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Invalid markdown format for Registry/me/a.md");
}

}  // namespace
}  // namespace qm::utils
