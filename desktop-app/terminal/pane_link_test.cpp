#include "desktop-app/terminal/pane_link.h"

#include <gtest/gtest.h>

#include "decisions/terminal_text.h"

namespace qm::desktop {
namespace {

const std::string kSignIn = "https://claude.ai/cai/oauth/authorize?code=true&client_id=abc";

// The pane's text is cleaned as the session host cleans a captured pane: each
// escape form, cleaned alone and inside a link the pane then finds.
TEST(PaneLink, ControlSequencesAreCleanedAsTheSessionHostCleansThem) {
  struct Case {
    std::string_view form;
    std::string_view cleaned;
  };
  const Case cases[] = {
      {"a\x1b[31mb\x1b[0mc", "abc"},   // colour (CSI)
      {"a\x1b[2Cb\x1b[Gc", "a  b c"},  // cursor forward, column
      {"a\x1b[5;1Hb", "a\nb"},         // cursor to another line
      {"a\x1b[0Cb\x1b[99999999999999999999999Cc", "a b c"},
      {"a\x1b]0;title https://x.example\x07q", "aq"},  // OSC ended by BEL
      {"a\x1b]2;t\x1b\\b", "ab"},                      // OSC ended by ST
      {"a\x1b]0;t\x1bx still title\x07q", "aq"},
      {"a\x1b]0;never ended", "a"},      // OSC unterminated
      {"a\x1b\xc3\xa9q", "aq"},          // ESC before a 2-byte character
      {"a\x1b\xe2\x9c\x93q", "aq"},      // 3-byte
      {"a\x1b\xf0\x9f\x99\x82q", "aq"},  // 4-byte
      {"a\x1b(Bb", "aBb"},               // ESC and one character
      {"ab\x1b[12", "ab"},               // CSI cut off by the end
      {"ab\x1b", "ab"},                  // lone ESC
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decisions::strip_ansi(c.form), c.cleaned) << c.form;
    const std::string prefix = "https://pane.example/";
    const auto links = pane_links(prefix + std::string(c.form));
    ASSERT_TRUE(links) << c.form;
    const std::string_view cleaned = c.cleaned;
    EXPECT_EQ(links->latest, prefix + std::string(cleaned.substr(0, cleaned.find_first_of(" \n")))) << c.form;
  }
  EXPECT_EQ(decisions::strip_ansi("x\x1b[999Cy").size(), 202u);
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
