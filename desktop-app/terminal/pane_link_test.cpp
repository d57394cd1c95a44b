#include "desktop-app/terminal/pane_link.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

const std::string kSignIn = "https://claude.ai/cai/oauth/authorize?code=true&client_id=abc";

TEST(PaneLink, ControlSequencesAreCleanedAsTheScreenShowsThem) {
  EXPECT_EQ(clean_terminal_text("a\x1b[2Cb\x1b[Gc\x1b[5;1Hd\x1b[31me"), "a  b c\nde");
  EXPECT_EQ(clean_terminal_text("x\x1b[+3Cy"), "x   y");
  EXPECT_EQ(clean_terminal_text("x\x1b[0Cy\x1b[Cz\x1b[99999999999999999999999Cw"), "x y z w");
  EXPECT_EQ(clean_terminal_text("x\x1b[999Cy").size(), 202u);
  EXPECT_EQ(clean_terminal_text("a\x1b]0;title https://x.example\x07"
                                "b\x1b]2;t\x1b\\c"),
            "abc");
  EXPECT_EQ(clean_terminal_text("a\x1b]0;t\x1bx still title\x07"
                                "b"),
            "ab");
  // ESC and one character: both dropped.
  EXPECT_EQ(clean_terminal_text("a\x1b(Bb"), "aBb");
  EXPECT_EQ(clean_terminal_text("ab\x1b[12"), "ab");
  EXPECT_EQ(clean_terminal_text("ab\x1b"), "ab");
}

TEST(PaneLink, TheLatestLinkAndTheSignInLink) {
  EXPECT_EQ(pane_links("no link here"), std::nullopt);
  EXPECT_EQ(pane_links("\x1b]0;https://claude.ai/cai/oauth/authorize\x07 plain"), std::nullopt);
  EXPECT_EQ(pane_links("https:// nothing"), std::nullopt);
  // A link broken over two lines by a cursor move keeps only its first part.
  auto broken = pane_links("see https://example.com/ab\x1b[2;1Hcd");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->latest, "https://example.com/ab");
  auto trailing = pane_links("(at https://example.com/x).");
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->latest, "https://example.com/x");
  auto both = pane_links("Open " + kSignIn + "\r\nthen https://docs.example.com/help>");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->latest, "https://docs.example.com/help");
  EXPECT_EQ(both->sign_in, kSignIn);
  auto cased = pane_links("https://CLAUDE.AI./cai/oauth/authorize/x");
  ASSERT_TRUE(cased);
  EXPECT_EQ(cased->sign_in, "https://CLAUDE.AI./cai/oauth/authorize/x");
  // Another host in the user part, another path, or a look-alike host is no sign-in link.
  for (std::string tail : {"https://claude.ai@evil.example/cai/oauth/authorize", "https://claude.ai/cai/other",
                           "https://claude.ai.evil.example/cai/oauth/authorize",
                           "https://evil.example/?https://claude.ai/cai/oauth/authorize"}) {
    auto links = pane_links(tail);
    ASSERT_TRUE(links) << tail;
    EXPECT_EQ(links->sign_in, std::nullopt) << tail;
  }
  EXPECT_EQ(url_host("https://u:p@host.example:8443/x"), "host.example");
  EXPECT_EQ(url_host("https://[::1]:80/"), "[::1]");
  EXPECT_EQ(url_host("http://host"), std::nullopt);
}

}  // namespace
}  // namespace qm::desktop
