#include "decisions/lwf_draw/lifelines.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "decisions/lwf_draw/drawing_test_support.h"

namespace qm::decisions::lwf_draw {
namespace {

using testing::expect_golden;
using testing::load_vault;
using testing::parse_svg;

GraphNode lifeline_asset(std::string slug, std::string kind, std::optional<std::string> part_of = {},
                         std::optional<std::string> planned = {}) {
  AssetNode a;
  a.slug = slug;
  a.name = slug;
  a.kind = std::move(kind);
  a.asset_type = "post";
  a.sector = "organic";
  a.part_of = std::move(part_of);
  a.planned = std::move(planned);
  if (!a.planned) a.start = "2024-01-01";
  return {"a:" + slug, std::move(a)};
}

std::string iso(std::int64_t day) { return format_ymd(day_date(day)); }

TEST(Lifelines, TimeRanges) {
  MapGraph g;
  g.from = "2023-09-01";
  PartyNode p;
  p.slug = "ann";
  p.first_touch = "2024-03-10";
  g.nodes = {{"product", ProductNode{"P"}}, {"p:ann", p}};
  NodeIndex index = node_index(g);
  const auto focused = time_range(index, "2024-05-01", std::string("p:ann"));
  ASSERT_TRUE(focused);
  EXPECT_EQ(iso(focused->start), "2024-02-18");
  EXPECT_EQ(iso(focused->end), "2024-06-12");
  EXPECT_TRUE(focused->weekly);
  const auto month = time_range(index, "2024-05-01", std::nullopt);
  EXPECT_EQ(iso(month->end), "2024-08-29");
  EXPECT_FALSE(month->weekly);
  g.nodes.push_back(lifeline_asset("launch", "asset", std::nullopt, "2024-12-01"));
  g.nodes.push_back(lifeline_asset("someday", "asset", std::nullopt, "2099-01-01"));
  index = node_index(g);
  // A plan decades away is held to three years past the day drawn.
  EXPECT_EQ(time_range(index, "2024-05-01", std::nullopt)->end, *parse_iso_date("2024-05-01") + kMaxLifelinesAheadDays);
  g.nodes.pop_back();
  index = node_index(g);
  EXPECT_EQ(iso(time_range(index, "2024-05-01", std::nullopt)->end), "2024-12-15");
  EXPECT_FALSE(time_range(index, "soon", std::nullopt));
}

TEST(Lifelines, RowsShowWhatTheLayoutShowsUnlessExpanded) {
  MapGraph g;
  g.nodes = {{"product", ProductNode{"P"}}, lifeline_asset("blog", "place")};
  for (int i = 0; i < 9; ++i) g.nodes.push_back(lifeline_asset(fmt::format("p{}", i), "piece", "a:blog"));
  g.places_collapsed.push_back({"a:blog", {"exact", 12}, "", std::nullopt});
  const NodeIndex index = node_index(g);
  const std::map<std::string, std::vector<std::string>> shown{{"a:blog", {"a:p1", "a:p3", "a:p5", "a:p7"}}};
  const auto rows = lifeline_rows(index, {"organic", "paid"}, shown, {}, {});
  ASSERT_EQ(rows.size(), 1u + 1 + 4 + 1 + 1);
  EXPECT_EQ(std::get<MoreRow>(rows[6]).hidden, 5u);
  EXPECT_EQ(std::get<CountedRow>(rows[7]).count, 12u);
  EXPECT_EQ(lifeline_rows(index, {"organic"}, shown, {"a:blog"}, {}).size(), 1u + 1 + 9 + 1);
  g.from = "2024-06-01";
  LifelinesOpts opts;
  opts.sectors = {"organic"};
  opts.as_of = "2025-01-01";
  const std::string svg = draw_lifelines(g, opts, {});
  parse_svg(svg);
  EXPECT_NE(svg.find("12 more, counted, not one by one"), std::string::npos);
}

TEST(Lifelines, AnEmptyGraphDrawsAxisTodayAndHistogram) {
  MapGraph g;
  g.from = "2024-09-01";
  g.to = "2025-05-01";
  const std::string svg = draw_lifelines(g, {}, {});
  const auto doc = parse_svg(svg);
  EXPECT_STREQ(doc.child("svg").attribute("viewBox").value(), "0 0 1000 118");
  EXPECT_NE(svg.find(">SEP</text>"), std::string::npos);
  EXPECT_NE(svg.find("TODAY \u00b7 FUTURE"), std::string::npos);
  g.from = "not a day";
  EXPECT_EQ(draw_lifelines(g, {}, {}),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 118\" class=\"lwf-timeline\" role=\"img\">"
            "</svg>");
}

// The labels of the time axis, left to right.
std::vector<std::string> tick_labels(const std::string& svg) {
  std::vector<std::string> out;
  const auto doc = parse_svg(svg);
  for (const auto& text : doc.child("svg").children("text")) {
    if (std::string_view(text.attribute("y").value()) == "28") out.emplace_back(text.child_value());
  }
  return out;
}

TEST(Lifelines, TicksAreInThePersonsLanguage) {
  MapGraph months;
  months.from = "2024-09-01";
  months.to = "2025-01-01";
  MapGraph weeks = months;
  weeks.from = "2025-03-01";
  weeks.to = "2025-03-20";
  PartyNode p;
  p.slug = "ann";
  p.first_touch = "2025-03-24";
  weeks.nodes = {{"product", ProductNode{"P"}}, {"p:ann", p}};
  LifelinesOpts focused;
  focused.focus_party = "p:ann";
  struct Case {
    std::string locale;
    std::vector<std::string> months;
    std::vector<std::string> weeks;
  };
  for (const Case& c : std::vector<Case>{
           {"en", {"SEP", "OCT", "NOV", "DEC", "JAN"}, {"8 MAR", "15 MAR", "22 MAR", "29 MAR", "5 APR"}},
           {"de", {"SEP", "OKT", "NOV", "DEZ", "JAN"}, {"8. MÄRZ", "15. MÄRZ", "22. MÄRZ", "29. MÄRZ", "5. APR."}},
           {"ru", {"СЕНТ.", "ОКТ.", "НОЯБ.", "ДЕК.", "ЯНВ."}, {"8 МАР.", "15 МАР.", "22 МАР.", "29 МАР.", "5 АПР."}},
       }) {
    maps::GraphTexts texts;
    texts.locale = c.locale;
    const auto month_labels = tick_labels(draw_lifelines(months, {}, texts));
    ASSERT_GE(month_labels.size(), c.months.size()) << c.locale;
    EXPECT_EQ(std::vector<std::string>(month_labels.begin(), month_labels.begin() + 5), c.months) << c.locale;
    const auto week_labels = tick_labels(draw_lifelines(weeks, focused, texts));
    ASSERT_GE(week_labels.size(), c.weeks.size()) << c.locale;
    EXPECT_EQ(std::vector<std::string>(week_labels.begin(), week_labels.begin() + 5), c.weeks) << c.locale;
  }
}

TEST(Lifelines, GoldenDrawings) {
  const maps::VaultFileSet files = load_vault("decisions/maps/testdata");
  const auto screen = maps::read_growth_map_as_of(files, "shop", "2025-03-10", 14);
  const auto graph = map_graph_between(maps::growth_profile(), files, "shop", "2024-07-01", "2025-03-10");
  ASSERT_TRUE(screen && graph);
  const maps::GraphTexts texts = maps::graph_texts(*maps::map_vocabulary(base::Edition::Lurewell));
  LifelinesOpts opts = lifelines_opts(*screen);
  opts.show_people = true;
  const std::string all = draw_lifelines(*graph, opts, texts);
  parse_svg(all);
  expect_golden("shop-lifelines.svg", all);
  LifelinesOpts focused = lifelines_opts(*screen);
  focused.focus_party = "p:ann";
  focused.focus = focus_neighbourhood(node_index(*graph), "p:ann");
  const std::string ann = draw_lifelines(*graph, focused, texts);
  parse_svg(ann);
  expect_golden("shop-lifelines-ann.svg", ann);
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
