#include "decisions/lwf_draw/network.h"

#include <gtest/gtest.h>

#include "decisions/lwf_draw/drawing_test_support.h"
#include "decisions/lwf_draw/graph_nodes.h"
#include "decisions/lwf_draw/lifelines.h"
#include "decisions/lwf_draw/radar.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::lwf_draw {
namespace {

using testing::expect_golden;
using testing::load_vault;
using testing::parse_svg;

NetworkOpts opts_of(const maps::MapScreen& screen) {
  const maps::NetworkViewInput input = maps::network_view_input(screen);
  NetworkOpts opts;
  opts.sectors = input.sectors;
  opts.team_members = input.team_owners;
  opts.unseen = input.not_counted;
  return opts;
}

TEST(Network, GoldenDrawings) {
  const maps::VaultFileSet files = load_vault("decisions/maps/testdata");
  const auto screen = maps::read_growth_map_as_of(files, "shop", "2025-03-10", 14);
  const auto graph = map_graph_between(maps::growth_profile(), files, "shop", "2024-07-01", "2025-03-10");
  ASSERT_TRUE(screen && graph);
  const maps::GraphTexts texts = maps::graph_texts(*maps::map_vocabulary(base::Edition::Lurewell));
  NetworkOpts opts = opts_of(*screen);
  opts.show_people = true;
  const std::string all = draw_network(*graph, opts, texts);
  parse_svg(all);
  expect_golden("shop-network.svg", all);

  NetworkOpts focused = opts_of(*screen);
  focused.focus = focus_neighbourhood(node_index(*graph), "p:ann");
  const std::string ann = draw_network(*graph, focused, texts);
  parse_svg(ann);
  expect_golden("shop-network-ann.svg", ann);
}

TEST(Network, AnEmptyGraphDrawsTheFrameAndTheProduct) {
  MapGraph g;
  const auto doc = parse_svg(draw_network(g, {}, {}));
  const pugi::xml_node root = doc.child("svg");
  EXPECT_STREQ(root.attribute("viewBox").value(), "-630 -450 1260 900");
  EXPECT_FALSE(root.child("line"));
  EXPECT_EQ(std::distance(root.children("circle").begin(), root.children("circle").end()), 2);
}

TEST(Network, LinksCarryWidthDashAndCount) {
  MapGraph g;
  AssetNode a;
  a.slug = "blog";
  a.name = "Blog";
  a.kind = "place";
  a.sector = "organic";
  a.start = "2025-01-01";
  g.nodes = {{"product", ProductNode{"P"}}, {"a:blog", a}};
  GraphEdge e;
  e.kind = "links_to";
  e.from = "a:blog";
  e.to = "product";
  e.followed = maps::Count{"exact", 9};
  g.edges = {e};
  NetworkOpts opts;
  opts.sectors = {"organic"};
  opts.unseen = {"organic"};
  const std::string svg = draw_network(g, opts, {});
  parse_svg(svg);
  EXPECT_NE(svg.find("stroke-width:2.5\"/>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">9</text>"), std::string::npos);
  EXPECT_NE(svg.find("A380 380 0 1 1 "), std::string::npos);  // one sector spans 338 degrees
  g.edges[0].followed.reset();
  const std::string dashed = draw_network(g, opts, {});
  EXPECT_NE(dashed.find("stroke-width:1.2;stroke-dasharray:4 3\"/>"), std::string::npos);
}

// Names holding markup, quotes, control characters and broken UTF-8 leave
// every view well-formed, and pressable values read back as written.
TEST(Drawings, HostileNamesStayWellFormed) {
  const std::string root = "Notes/lurewell/maps/x/";
  const std::string slug = "a<&\"'b";
  maps::VaultFileSet f;
  f[root + "map.md"] = "---\nrecord: map\nname: \"<M&M's> \\u0001 \\\"q\\\"\"\nteam: [\"o<&\\\"'\"]\n---\n";
  f[root + "parties/" + slug + ".md"] =
      "---\nrecord: party\nwho: w\nkind: customer\nsector: team\nowner: \"o<&\\\"'\"\n---\n## Log\n\n"
      "- 2025-03-01 \u00b7 met \u00b7 x \u00b7 via " +
      slug + "s \u2014 source: said: me\n";
  f[root + "assets/" + slug + "s.md"] =
      "---\nrecord: asset\nname: \"<b>\\u0007\\uFFFE\"\nkind: place\ntype: site\nsector: team\n---\n";
  f["Notes/lurewell/who/w.md"] = "---\nrecord: who\ntype: person\nname: \"Ann \\u0002<x>\\\"&\\xFF\"\n---\n";
  f[root + "parties/broken.md"] =
      "---\nrecord: party\nwho: broken\nkind: customer\nsector: organic\n---\n"
      "## Log\n\n- 2025-03-01 \u00b7 met \u00b7 x \u2014 source: said: me\n";
  f["Notes/lurewell/who/broken.md"] = std::string("---\nrecord: who\ntype: person\nname: B\xC3\x28\x80\x01\n---\n");

  const auto screen = maps::read_growth_map_as_of(f, "x", "2025-03-10", 14);
  const auto graph = map_graph_between(maps::growth_profile(), f, "x", "2024-07-01", "2025-03-10");
  ASSERT_TRUE(screen && graph);
  RadarOpts radar_opts;
  radar_opts.pin = std::set<std::string>{slug, "broken"};
  const maps::MapVocabulary words = *maps::map_vocabulary(base::Edition::Lurewell);
  NetworkOpts net = opts_of(*screen);
  net.show_people = true;
  LifelinesOpts lines = lifelines_opts(*screen);
  lines.show_people = true;
  for (const std::string& svg :
       {draw_radar(*screen, radar_opts, words, {}), draw_network(*graph, net, maps::graph_texts(words)),
        draw_lifelines(*graph, lines, maps::graph_texts(words))}) {
    const auto doc = parse_svg(svg);
    bool party_seen = false;
    for (const pugi::xpath_node& n : doc.select_nodes("//*[@data-party]")) {
      party_seen = party_seen || std::string_view(n.node().attribute("data-party").value()) == slug;
    }
    EXPECT_TRUE(party_seen) << svg;
  }
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
