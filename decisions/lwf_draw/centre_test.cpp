#include "decisions/lwf_draw/centre.h"

#include <gtest/gtest.h>

#include <limits>

namespace qm::decisions::lwf_draw {
namespace {

TEST(SvgNumber, TwoDecimalsAtMost) {
  const std::pair<double, std::string_view> cases[] = {{12.5, "12.5"},
                                                       {3.0, "3"},
                                                       {-0.001, "0"},
                                                       {-0.0, "0"},
                                                       {-5.5, "-5.5"},
                                                       {9.899999, "9.9"},
                                                       {std::numeric_limits<double>::infinity(), "0"}};
  for (auto [v, want] : cases) EXPECT_EQ(svg_number(v), want) << v;
}

TEST(XmlEscape, EscapesAndDropsWhatXmlCannotCarry) {
  EXPECT_EQ(xml_escape("a & b <c> \"d\" 'e'"), "a &amp; b &lt;c&gt; &quot;d&quot; 'e'");
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape("a\x01\x1F b\tc\xEF\xBF\xBE\xEF\xBF\xBF\xFF d"), "a b\tc d");
  EXPECT_EQ(xml_escape("Åsa 😀"), "Åsa 😀");
}

TEST(FitLabelLines, PicksTheLargestFittingLayout) {
  EXPECT_EQ(fit_label_lines("   ", 30, 0.6), (LabelFit{{}, 17}));
  EXPECT_EQ(fit_label_lines("Ann", 60, 0.6), (LabelFit{{"Ann"}, 17}));
  const LabelFit two = fit_label_lines("Anna Maria", 27, 0.6);
  EXPECT_EQ(two.lines.size(), 2u);
  // A very long word in a small circle: size 9, three lines, the last cut.
  const LabelFit fallback = fit_label_lines("Supercalifragilisticexpialidocious", 15, 0.6);
  EXPECT_EQ(fallback.font_size, 9);
  ASSERT_EQ(fallback.lines.size(), 3u);
  EXPECT_TRUE(fallback.lines[2].ends_with("\u2026"));
  EXPECT_EQ(fit_label_lines("abcd", 5, 0.6), (LabelFit{{"a", "b", "\u2026"}, 9}));
  EXPECT_EQ(fit_label_lines("abc", 4, 0.6), (LabelFit{{"a", "b", "c"}, 9}));
  EXPECT_EQ(fit_label_lines("ab cd", 5, 0.0).lines.size(), 1u);
}

TEST(CentredText, WritesCentredTspans) {
  EXPECT_EQ(centred_text_svg("  ", 30, 0.6, "fill:#333"),
            "<text x=\"0\" y=\"0\" text-anchor=\"middle\" dominant-baseline=\"central\" "
            "style=\"fill:#333;font-size:17px\"></text>");
  EXPECT_EQ(centred_text_svg("Ann", 60, 0.6, "fill:#333"),
            "<text x=\"0\" y=\"0\" text-anchor=\"middle\" dominant-baseline=\"central\" "
            "style=\"fill:#333;font-size:17px\"><tspan x=\"0\" y=\"0\">Ann</tspan></text>");
  const std::string three = centred_text_svg("abc", 4, 0.6, "a\"><script>");
  EXPECT_NE(three.find("style=\"a&quot;&gt;&lt;script&gt;;font-size:9px\""), std::string::npos);
  EXPECT_NE(three.find("<tspan x=\"0\" y=\"-9.9\">a</tspan><tspan x=\"0\" y=\"0\">b</tspan><tspan x=\"0\" y=\"9.9\">c"),
            std::string::npos);
}

TEST(CentredLabel, DrawsOnlyLocalPictures) {
  EXPECT_EQ(centred_label_svg("A & B", 3, 0.6, "s", "photos/a.jpg", "c1"),
            "<g style=\"pointer-events:none\"><title>A &amp; B</title><clipPath id=\"c1\"><circle cx=\"0\" cy=\"0\" "
            "r=\"0\"/></clipPath><image href=\"photos/a.jpg\" x=\"0\" y=\"0\" width=\"0\" height=\"0\" "
            "preserveAspectRatio=\"xMidYMid meet\" clip-path=\"url(#c1)\"/></g>");
  EXPECT_EQ(centred_label_svg("Ann", 60, 0.6, "s", "", "c1"), centred_text_svg("Ann", 60, 0.6, "s"));
  EXPECT_EQ(centred_label_svg("Ann", 60, 0.6, "s", std::nullopt, "c1"), centred_text_svg("Ann", 60, 0.6, "s"));
  for (std::string_view ok : {"a.jpg", "/photos/a.jpg", "data:image/png;base64,AAAA", "http://127.0.0.1:21442/p/1",
                              "https://localhost/x", "x/y:z.png"}) {
    EXPECT_TRUE(is_local_image_address(ok)) << ok;
  }
  for (std::string_view bad : {"https://evil.example/a.png", "javascript:alert(1)", "//evil/a.png",
                               "data:image/svg+xml,<svg/>", "http://127.0.0.1.evil.com/x", "file:///etc/passwd"}) {
    EXPECT_FALSE(is_local_image_address(bad)) << bad;
    EXPECT_EQ(centred_label_svg("Ann", 60, 0.6, "s", bad, "c"), centred_text_svg("Ann", 60, 0.6, "s")) << bad;
  }
  EXPECT_NE(centred_label_svg("Ann", 60, 0.6, "s", "a.png", "x\"/><script").find("id=\"x&quot;/&gt;&lt;script\""),
            std::string::npos);
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
