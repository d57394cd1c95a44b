#include "base/frontmatter.h"

#include <gtest/gtest.h>

#include <optional>

namespace qm::base {
namespace {

TEST(Frontmatter, OneLineBasedSplitterForFindingAndSplitting) {
  struct Case {
    std::string_view note;
    std::optional<std::string> block;  // none: no front matter
    std::string body;
  };
  const Case cases[] = {
      {"---\nstatus: done\n---\nBody\n", "status: done\n", "Body\n"},
      {"\xEF\xBB\xBF---\nstatus: done\n---\nBody", "status: done\n", "Body"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF---\nstatus: done\n---\n", std::nullopt, ""},
      {"--- \t\r\nstatus: done\r\n---\r\n\r\nBody\r\n", "status: done\r\n", "\r\nBody\r\n"},
      {"\n---\nstatus: done\n---\n", std::nullopt, ""},
      {" ---\nstatus: done\n---\n", std::nullopt, ""},
      {"----\nstatus: done\n---\n", std::nullopt, ""},
      {"---", std::nullopt, ""},
      {"---\nstatus: done\n", std::nullopt, ""},
      {"---\n---\n", "", ""},
      {"---\n\n---\n", "\n", ""},
      {"---\nstatus: done\n---", "status: done\n", ""},
      {"---\na: 1\n---x\nb: 2\n----\n---\nBody", "a: 1\n---x\nb: 2\n----\n", "Body"},
      {"---\na: |\n  x\n---\n  y\n---\n", "a: |\n  x\n", "  y\n---\n"},
      {"---\na: 1\n--- \nrest  \n\n", "a: 1\n", "rest  \n\n"},
      // Three hyphens inside a value or a body line are no delimiter.
      {"---\nsource_file: a---b.jpg\ntitle: x --- y\n---\nBody --- here\n---\nmore",
       "source_file: a---b.jpg\ntitle: x --- y\n", "Body --- here\n---\nmore"},
      {"no front matter", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto found = find_frontmatter(c.note);
    auto split = split_frontmatter(c.note);
    if (c.block) {
      ASSERT_TRUE(found) << c.note;
      EXPECT_EQ(*found, *c.block) << c.note;
      ASSERT_TRUE(split) << c.note;
      EXPECT_EQ(split->frontmatter, *c.block) << c.note;
      EXPECT_EQ(split->body, c.body) << c.note;
    } else {
      ASSERT_FALSE(found) << c.note;
      EXPECT_EQ(found.error().display(), "No frontmatter found in markdown");
      ASSERT_FALSE(split) << c.note;
      EXPECT_EQ(split.error().display(), "No frontmatter found in markdown");
    }
  }
}

TEST(Frontmatter, ComposingANote) {
  EXPECT_EQ(compose_markdown("status: pending\n", ""), "---\nstatus: pending\n---\n");
  EXPECT_EQ(compose_markdown("status: pending\n", " \n\t\xE2\x80\x83\n"), "---\nstatus: pending\n---\n");
  EXPECT_EQ(compose_markdown("status: pending\n", "  Hello\n\n"), "---\nstatus: pending\n---\n\nHello\n");
  EXPECT_EQ(compose_markdown("a: b\n", "\xC2\xA0# Title\r\n\r\ntext \xE3\x80\x80"),
            "---\na: b\n---\n\n# Title\r\n\r\ntext\n");
  // A block without its final line feed still leaves the closing line whole.
  EXPECT_EQ(compose_markdown("a: b", "Body"), "---\na: b\n---\n\nBody\n");
  // What the splitter takes apart composes back.
  const std::string note = "---\ntext: |\n  ends in a line feed\n---\n\nBody\n";
  auto split = split_frontmatter(note);
  EXPECT_EQ(compose_markdown(split->frontmatter, split->body), note);
}

TEST(Frontmatter, RewritingTheBlock) {
  // Everything after the closing line's hyphens stays, byte for byte.
  EXPECT_EQ(*rewrite_frontmatter_text("---\nold: 1\n---\n\nBody \r\n  ", "new: 2\n", "a.md"),
            "---\nnew: 2\n---\n\nBody \r\n  ");
  EXPECT_EQ(*rewrite_frontmatter_text("\xEF\xBB\xBF---\r\nold: 1\r\n---  \r\nBody", "new: 2\n", "a.md"),
            "---\nnew: 2\n---  \r\nBody");
  for (std::string_view bad : {"---\nold: 1\n", "x---a---tail", "Text\n---\nold: 1\n---\n"}) {
    auto failed = rewrite_frontmatter_text(bad, "new: 2\n", "Registry/me/a.md");
    ASSERT_FALSE(failed) << bad;
    EXPECT_EQ(failed.error().display(), "Invalid markdown format for Registry/me/a.md");
  }

  // Three hyphens in values and in the body: rewrites neither leak the old
  // block into the body nor grow the note.
  const std::string yaml = "source_file: a---b.jpg\nocr_text: '--- scanned ---'\n";
  const std::string body = "\n## Transcript\n\nfirst\n---\nsecond --- part\n";
  std::string note = "---\n" + yaml + "---" + body;
  for (int round = 0; round < 3; ++round) {
    auto rewritten = rewrite_frontmatter_text(note, yaml, "a.md");
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, note);
    note = *rewritten;
  }
  EXPECT_EQ(split_frontmatter(note)->body, body.substr(1));
}

}  // namespace
}  // namespace qm::base
