#include "decisions/lwf_draw/graph_svg.h"

#include <gtest/gtest.h>

namespace qm::decisions::lwf_draw {
namespace {

TEST(GraphSvg, ElementsAndCurves) {
  std::string out;
  svg_text(out, 1, 2, kMiddle, kFontMono, 8.5, Role::inkMuted, ";letter-spacing:0.02em", "a<b & \"c\"");
  EXPECT_EQ(out,
            "<text x=\"1\" y=\"2\" text-anchor=\"middle\" dominant-baseline=\"central\" "
            "style=\"font-family:var(--map-mono);font-size:8.5px;fill:var(--map-ink-muted);letter-spacing:0.02em\">"
            "a&lt;b &amp; &quot;c&quot;</text>");
  const Curve c = svg_curve(100, 0, 0, 100);
  EXPECT_EQ(c.d, "M100 0Q39 39 0 100");
  EXPECT_EQ(c.cx, 39);
}

TEST(GraphSvg, FittingTexts) {
  EXPECT_EQ(fit_text("abcdefghij", 5.7, 3), "abcdefghij");  // not even the ellipsis fits
  EXPECT_EQ(fit_text("abcdefghij", 5.7, 0), "abcdefghij");
  EXPECT_EQ(fit_text("abcdefghij", 5.7, 24), "abc\u2026");
  EXPECT_EQ(fit_text("abcdef ghij", 1, 8), "abcdef\u2026");  // the space before the cut goes
  EXPECT_EQ(fit_text("\u00e9\u00e9\u00e9", 1, 3), "\u00e9\u00e9\u00e9");
}

TEST(GraphSvg, NodeLabelsFitTheirRoom) {
  std::map<std::string, LabelSpot> anchors;
  anchors["p:ann"] = {-600, 0, 0, 0, 0, 0, kEnd};
  anchors["more:a:x"] = {0, 0, 0, 0, 0, 0, kMiddle};
  std::string out;
  node_label(anchors, 630, true, std::set<std::string>{"p:bob"}, out, "p:ann", "abcdefghij", "");
  EXPECT_TRUE(out.starts_with("<g class=\"lwf-lbl\">")) << out;
  EXPECT_NE(out.find(">abc\u2026</text>"), std::string::npos) << out;
  out.clear();
  node_label(anchors, 630, true, std::nullopt, out, "p:ann", "a", "");
  EXPECT_TRUE(out.starts_with("<g><text")) << out;
  out.clear();
  node_label(anchors, 630, true, std::nullopt, out, "more:a:x", "+3 more", "pages");
  EXPECT_TRUE(out.starts_with("<g class=\"lwf-lbl\">")) << out;
  out.clear();
  node_label(anchors, 630, true, std::nullopt, out, "p:nobody", "x", "y");
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
