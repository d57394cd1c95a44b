#include "decisions/lwf_draw/radar.h"

#include <gtest/gtest.h>

#include "decisions/lwf_draw/drawing_test_support.h"

namespace qm::decisions::lwf_draw {
namespace {

using testing::expect_golden;
using testing::load_vault;
using testing::parse_svg;

const maps::MapVocabulary& growth_words() {
  static const maps::MapVocabulary v = *maps::map_vocabulary(base::Edition::Lurewell);
  return v;
}

TEST(RadarLabels, PlacementTakesTheFirstFreeCandidate) {
  std::vector<LabelBox> boxes;
  const TextLabel label{"ab", 10, 0.5};  // 10 wide, 12.5 high
  // The first label takes its first candidate, even when a later one is free.
  EXPECT_EQ(place_label(boxes, label, {{0, 0, LabelAnchor::Middle}, {100, 0, LabelAnchor::Middle}}).x, 0);
  // Touching within the widened margin counts as overlap: the box [-5, 5]
  // widened reaches 7; a box starting at 6 overlaps, one at 7.5 does not.
  EXPECT_EQ(place_label(boxes, label,
                        {{11, 0, LabelAnchor::Middle}, {12.5, 0, LabelAnchor::Middle}, {50, 0, LabelAnchor::Middle}})
                .x,
            12.5);
  // Everything overlaps: the least overlap, the earliest on ties.
  EXPECT_EQ(place_label(boxes, label,
                        {{3, 0, LabelAnchor::Middle}, {18, 0, LabelAnchor::Middle}, {-3, 0, LabelAnchor::Middle}})
                .x,
            18);
  const LabelCandidate c = place_label(boxes, label, {{100, 30, LabelAnchor::Start}, {100, 30, LabelAnchor::Middle}});
  EXPECT_EQ(c.x, 100);
  EXPECT_EQ(c.anchor, LabelAnchor::Start);
  EXPECT_EQ(boxes.size(), 4u);
}

TEST(RadarLabels, SmallTexts) {
  EXPECT_EQ(group_thousands(0), "0");
  EXPECT_EQ(group_thousands(999), "999");
  EXPECT_EQ(group_thousands(1000), "1,000");
  EXPECT_EQ(group_thousands(1000000), "1,000,000");
  EXPECT_EQ(title_case("aNN\tlee  x"), "Ann\tLee  X");
  EXPECT_EQ(sector_title("word_of_mouth", maps::MapVocabulary{}), "Word Of Mouth");
  EXPECT_EQ(sector_title("", maps::MapVocabulary{}), "");
  EXPECT_EQ(sector_blurb("brand", maps::MapVocabulary{}), "");
  EXPECT_EQ(opacity_attr(1), "");
  EXPECT_EQ(opacity_attr(0.3), " opacity=\"0.3\"");
  std::string out;
  radar_text(out, {"a<b", 10, 0.62}, 1, 2, LabelAnchor::Above, kFontMono, "red", " x=\"1\"");
  EXPECT_EQ(out,
            "<text x=\"1\" y=\"-4.25\" text-anchor=\"middle\" dominant-baseline=\"central\" "
            "font-family=\"var(--map-mono)\" font-size=\"10\" fill=\"red\" x=\"1\">a&lt;b</text>");
  maps::MapScreen s;
  s.summary.market = maps::Market{1200, "Small shops", {}};
  EXPECT_EQ(market_text(s, 100), "THE MARKET \u00b7 ~1,200 SMALL SHOPS \u00b7 ESTIMATE");
  EXPECT_EQ(market_text(s, 30), "THE MARKET \u00b7 ~1,200 \u00b7 ESTIMATE");
  EXPECT_EQ(market_text(s, 3), "THE MARKET \u00b7 ~1,200");
  EXPECT_EQ(market_text(s, 100, radar_texts(locale_chain("de"))),
            "DER MARKT \u00b7 ~1,200 SMALL SHOPS \u00b7 SCHÄTZUNG");
  EXPECT_EQ(market_text(s, 100, radar_texts(locale_chain("en"))), market_text(s, 100));
  EXPECT_EQ(market_text(maps::MapScreen{}, 100), std::nullopt);
}

TEST(Radar, GoldenDrawings) {
  const auto shop = maps::read_growth_map_as_of(load_vault("decisions/maps/testdata"), "shop", "2025-03-10", 14);
  ASSERT_TRUE(shop);
  const std::string plain = draw_radar(*shop, {}, growth_words(), {});
  parse_svg(plain);
  expect_golden("shop-radar.svg", plain);

  RadarOpts picked;
  picked.pin = std::set<std::string>{"ann"};
  picked.selection = PickedMarket{};
  picked.who_pays = true;
  picked.inner_open = true;
  const std::string pinned = draw_radar(*shop, picked, growth_words(), {});
  parse_svg(pinned);
  expect_golden("shop-radar-pinned.svg", pinned);

  const auto people = maps::read_map_as_of(maps::life_profile(), load_vault("decisions/lwf_draw/testdata/vault"),
                                           "people", "2025-03-10", 14);
  ASSERT_TRUE(people);
  const std::string life = draw_radar(*people, {}, *maps::map_vocabulary(base::Edition::Quillmoor), {});
  parse_svg(life);
  expect_golden("people-radar.svg", life);
}

TEST(Radar, AMapWithoutSectorsDrawsItsFrame) {
  maps::MapScreen s;
  s.summary.name = "Empty";
  const std::string svg = draw_radar(s, {}, growth_words(), {});
  const auto doc = parse_svg(svg);
  const pugi::xml_node root = doc.child("svg");
  EXPECT_STREQ(root.attribute("viewBox").value(), "-490 -334 980 668");
  EXPECT_STREQ(root.attribute("aria-label").value(), "Radar: rings of closeness by sector");
  EXPECT_FALSE(
      root.find_node([](pugi::xml_node n) { return std::string_view(n.attribute("data-hit").value()) == "cell"; }));
  EXPECT_EQ(svg.find("data-hit=\"sector\""), std::string::npos);
  // One divider, at 11 degrees, to radius 298.
  size_t lines = 0;
  for (pugi::xml_node n : root.children("line")) {
    ++lines;
    EXPECT_STREQ(n.attribute("y2").value(), "-292.52");
  }
  EXPECT_EQ(lines, 1u);
}

TEST(Radar, SelectionsAndTeamSpans) {
  maps::MapScreen s;
  s.summary.sectors = {"team"};
  for (const char* owner : {"sam", "ann", "bo"}) {
    maps::Cell c;
    c.sector = "team";
    c.ring = 1;
    c.count = {"exact", 1};
    c.by_owner[owner] = 1;
    s.summary.cells.push_back(c);
  }
  RadarOpts opts;
  opts.selection = PickedCell{Band::of_ring(1), "team", "bo"};
  const auto doc = parse_svg(draw_radar(s, opts, growth_words(), {}));
  size_t owned_cells = 0;
  size_t dashed = 0;
  size_t outlines = 0;
  for (pugi::xml_node n : doc.child("svg").children()) {
    if (n.attribute("data-owner")) ++owned_cells;
    if (std::string_view(n.attribute("stroke-dasharray").value()) == "3 3") ++dashed;
    if (std::string_view(n.name()) == "path" && std::string_view(n.attribute("stroke-width").value()) == "2")
      ++outlines;
  }
  EXPECT_EQ(owned_cells, 3u * 5u);  // three members on the five bands inside the market band
  EXPECT_EQ(dashed, 2u);
  EXPECT_EQ(outlines, 1u);
}

}  // namespace
}  // namespace qm::decisions::lwf_draw

namespace qm::decisions::lwf_draw {
namespace {

TEST(RadarTexts, LookedUpForTheLocaleWithEnglishBehind) {
  const RadarTexts english;
  // Icelandic has no texts of its own: English stands behind it.
  for (std::string_view tag : {"en", "is_IS", ""}) {
    const RadarTexts texts = radar_texts(locale_chain(tag));
    EXPECT_EQ(texts.radar_a11y, english.radar_a11y) << tag;
    EXPECT_EQ(texts.n_named, english.n_named);
    EXPECT_EQ(texts.n_stuck, english.n_stuck);
    EXPECT_EQ(texts.n_pay_other, english.n_pay_other);
    ASSERT_TRUE(texts.locale);
  }
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
