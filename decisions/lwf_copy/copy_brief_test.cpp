#include "decisions/lwf_copy/copy_brief.h"

#include <gtest/gtest.h>

namespace qm::decisions::copy {
namespace {

constexpr std::string_view kRefusal =
    "Not asked: this card offers copy for review, and copy is assumed bad until the person shaped it.\n- ";
constexpr std::string_view kCraft = "craft: [growth-marketing-craft §1 positioning]\n";
constexpr std::string_view kBrief =
    "brief:\n  reader: \"a baker who opens at five\"\n  awareness: solution-aware\nhooks_tried: 12\n"
    "reader_test: she stops at the price line\n";

std::string piece(std::string_view front) { return "---\n" + std::string(front) + "---\nThe copy.\n"; }

// The doubt lines of a refusal, each cut to its first words for the table.
std::vector<std::string> doubt_heads(const Result<CopyFacts>& result) {
  std::vector<std::string> heads;
  if (result) return heads;
  const std::string& text = result.error().message();
  EXPECT_TRUE(text.starts_with(kRefusal)) << text;
  std::string_view rest = std::string_view(text).substr(kRefusal.size() - 3);
  while (rest.starts_with("\n- ")) {
    rest.remove_prefix(3);
    const std::size_t end = rest.find("\n- ");
    const std::string_view line = rest.substr(0, end);
    heads.emplace_back(line.substr(0, std::min<std::size_t>(line.size(), 24)));
    if (end == std::string_view::npos) break;
    rest = rest.substr(end);
  }
  return heads;
}

TEST(CopyBrief, MessagesToOnePartyAndRepliesNeedNoBrief) {
  const auto facts =
      check_copy_brief(false, piece("party: ann\nfrom_the_person: [q-launch-1]\n" + std::string(kCraft)));
  ASSERT_TRUE(facts) << facts.error().message();
  EXPECT_EQ(facts->sources, std::vector<PieceSource>{CardSource{"q-launch-1"}});
  EXPECT_EQ(facts->craft, std::vector<std::string>{"growth-marketing-craft §1 positioning"});
  EXPECT_TRUE(check_copy_brief(
      false, piece("party: ann\nasset: shop\nchannel: Reply\nfrom_the_person: q-1\n" + std::string(kCraft))));
  const auto post = check_copy_brief(
      false, piece("party: ann\nasset: shop\nchannel: post\nfrom_the_person: q-1\n" + std::string(kCraft)));
  EXPECT_EQ(doubt_heads(post), (std::vector<std::string>{"no `brief:` block with `", "no `awareness:` in the `",
                                                         "no `hooks_tried:`: write", "no `reader_test:`: one l",
                                                         "Read `.claude/skills/con"}));
  EXPECT_TRUE(check_copy_brief(
      false, piece("asset: shop\nchannel: post\nfrom_the_person: q-1\n" + std::string(kCraft) + std::string(kBrief))));
}

TEST(CopyBrief, AStudioPieceWithoutFrontMatterGetsEveryDoubtInOrder) {
  const auto refused = check_copy_brief(true, "just words");
  ASSERT_FALSE(refused);
  EXPECT_EQ(doubt_heads(refused), (std::vector<std::string>{"the piece has no `from_t",
                                                            "the piece has no `craft:", "no `brief:` block with `",
                                                            "no `awareness:` in the `", "no `hooks_tried:`: write",
                                                            "no `reader_test:`: one l", "Read `.claude/skills/con"}));
  EXPECT_NE(refused.error().message().find(
                "such as \"What did you think when you saw your own test sign-ups counted as users?\". Say that"),
            std::string::npos);
}

TEST(CopyBrief, BriefValuesAreJudged) {
  struct Case {
    std::string brief;
    std::string doubt;  // empty: the piece passes
  };
  const std::string base = "from_the_person:\n  - said: Ann 2025-03-01\n  - file:\n" + std::string(kCraft);
  const std::vector<Case> cases = {
      {std::string(kBrief), ""},
      {"brief: {reader: a baker, awareness: Problem-Aware, they feel it}\nhooks_tried: +5\n"
       "reader_test: a baker stops here",
       ""},
      {"brief: {reader: a baker, awareness: aware}\nhooks_tried: 12\nreader_test: a baker stops here",
       "`awareness: aware` is not a stage: unaware, problem aware, solution aware, product aware or most aware"},
      {"brief: {reader: a baker, awareness: unaware}\nhooks_tried: [a, b, c]\nreader_test: a baker stops here",
       "`hooks_tried:` says 3: write at least 5 hooks"},
      {"brief: {reader: a baker, awareness: unaware}\nhooks_tried: Bread you can hear\nreader_test: a baker stops here",
       "`hooks_tried:` says 1: write at least 5 hooks"},
      {"brief: {reader: a baker, awareness: unaware}\nhooks_tried: 99999999999999999999999\n"
       "reader_test: a baker stops here",
       "`hooks_tried:` says 1: write at least 5 hooks"},
      {"brief: {reader: a baker, awareness: unaware}\nhooks_tried:\n - a\n - b\n - c\n - d\n - e\n"
       "reader_test: a baker stops here",
       ""},
      {"brief: {reader: a baker, awareness: unaware}\nhooks_tried: 12\nreader_test: stops at price",
       "no `reader_test:`: one line"},
      {"brief:\n  reader:\n  awareness: most aware\nhooks_tried: 12\nreader_test: a baker stops here",
       "no `brief:` block with `reader:`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brief);
    const auto result = check_copy_brief(true, piece(base + c.brief + "\n"));
    if (c.doubt.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(result->sources, (std::vector<PieceSource>{SaidSource{"Ann 2025-03-01"}, FileSource{""}}));
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message().find(std::string(kRefusal) + c.doubt), 0u) << result.error().message();
    EXPECT_TRUE(result.error().message().ends_with("raw material for this reader, not the text."));
  }
}

TEST(CopyBrief, FromThePersonEntriesMustNameASource) {
  const auto read = read_piece_sources(piece("from_the_person: [Q-Launch, \"said:\", q-ok-2, x]\n"));
  EXPECT_EQ(read.sources, std::vector<PieceSource>{CardSource{"q-ok-2"}});
  ASSERT_EQ(read.doubts.size(), 4u);
  EXPECT_EQ(read.doubts[0],
            "`Q-Launch` in `from_the_person:` is not an answered card's slug (`q-…`), `said:<who> <date>` or "
            "`file:<vault path>`");
  EXPECT_EQ(read.doubts[1], "a `said:` entry names nobody: `said:vesk 2026-11-06`");
  EXPECT_TRUE(read.doubts[2].starts_with("`x` in `from_the_person:`"));
  EXPECT_TRUE(read.doubts[3].starts_with("the piece has no `craft:` naming"));
}

TEST(ReviewPieces, PathsAndStudiosThatAreChecked) {
  EXPECT_EQ(classify_review_piece("Notes/lurewell/maps/shop/drafts/hello.md"), ReviewPiece{MapPiece{"shop"}});
  EXPECT_EQ(classify_review_piece(".\\./Notes\\lurewell\\maps\\shop\\campaigns\\spring.md"),
            ReviewPiece{MapPiece{"shop"}});
  EXPECT_EQ(classify_review_piece("Notes/lurewell/maps/shop/drafts/batch-2025-03.md"), std::nullopt);
  EXPECT_EQ(classify_review_piece("Notes/lurewell/maps/shop/drafts/x/y.md"), std::nullopt);
  EXPECT_EQ(classify_review_piece("Media/studios/content/2025/post.md"), ReviewPiece{StudioPiece{"content"}});
  EXPECT_EQ(classify_review_piece("Media/studios/content"), std::nullopt);
  EXPECT_EQ(classify_review_piece("Media/studios/../x/post.md"), std::nullopt);
  EXPECT_EQ(classify_review_piece("Notes/lurewell/maps/../drafts/x.md"), std::nullopt);

  EXPECT_TRUE(brief_check_applies("content", "---\nmakes: posts\n---\n"));
  EXPECT_TRUE(brief_check_applies("content", "no front matter"));
  EXPECT_FALSE(brief_check_applies(" strategy ", "---\nmakes: posts\n---\n"));
  EXPECT_FALSE(brief_check_applies("apps", "---\nmakes: Software\n---\n"));
  EXPECT_FALSE(brief_check_applies("album", "---\r\nmakes: 'memories'\r\n---\r\n"));

  EXPECT_EQ(awareness_stage("problem_aware"), "problem aware");
  EXPECT_EQ(awareness_stage("  Most-Aware, buying"), "most aware");
  EXPECT_EQ(awareness_stage("aware"), std::nullopt);
}

}  // namespace
}  // namespace qm::decisions::copy
