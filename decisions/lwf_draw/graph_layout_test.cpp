#include "decisions/lwf_draw/graph_layout.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

namespace qm::decisions::lwf_draw {
namespace {

GraphNode asset(std::string slug, std::string kind, std::string sector, std::optional<std::string> part_of = {},
                std::optional<std::string> owner = {}) {
  AssetNode a;
  a.slug = slug;
  a.name = "Name of " + slug;
  a.kind = std::move(kind);
  a.asset_type = a.kind == "place" ? "site" : "post";
  a.sector = std::move(sector);
  a.part_of = std::move(part_of);
  a.owner = std::move(owner);
  a.start = "2025-01-01";
  return {"a:" + slug, std::move(a)};
}

TEST(GraphLayout, NoChannelsPlacesOnlyTheProduct) {
  MapGraph g;
  g.nodes = {{"product", ProductNode{"P"}}, asset("blog", "place", "organic")};
  const NodeIndex index = node_index(g);
  const GraphLayout plan = graph_layout(index, {}, {}, std::nullopt, {}, false, {});
  ASSERT_EQ(plan.positions.size(), 1u);
  EXPECT_EQ(plan.positions.at("product").x, 0);
  EXPECT_TRUE(plan.more_markers.empty());
  EXPECT_TRUE(plan.shown_pieces.empty());
  EXPECT_TRUE(plan.label_anchors.empty());
}

TEST(GraphLayout, APlaceShowsWhatFitsAndCountsTheRest) {
  MapGraph g;
  g.nodes = {{"product", ProductNode{"P"}}, asset("blog", "place", "organic")};
  for (int i = 0; i < 80; ++i) g.nodes.push_back(asset(fmt::format("p{:02}", i), "piece", "organic", "a:blog"));
  g.places_collapsed.push_back({"a:blog", {"exact", 100}, "posts", std::nullopt});
  const NodeIndex index = node_index(g);
  const GraphLayout plan = graph_layout(index, {"organic"}, {}, std::nullopt, {}, false, {});
  // One top-level item: the whole sector is its slot (338 degrees).
  const double a = 338;
  const size_t c =
      static_cast<size_t>(std::max(4.0, std::floor(a * 245 * M_PI / 180 / 44) + std::floor(a * 285 * M_PI / 180 / 44)));
  ASSERT_LT(c, 80u);
  EXPECT_EQ(plan.shown_pieces.at("a:blog").size(), c);
  ASSERT_EQ(plan.more_markers.size(), 1u);
  EXPECT_EQ(plan.more_markers[0].hidden, static_cast<std::int64_t>(80 - c + 100));
  EXPECT_FALSE(plan.more_markers[0].unknown_count);
  EXPECT_EQ(plan.positions.at("a:blog").angle, 11 + a / 2);
  EXPECT_TRUE(plan.label_anchors.contains("more:a:blog"));
  EXPECT_TRUE(plan.label_anchors.contains("sector:organic"));
  // The same inputs give the same plan.
  const GraphLayout again = graph_layout(index, {"organic"}, {}, std::nullopt, {}, false, {});
  EXPECT_EQ(again.positions.size(), plan.positions.size());
  for (const auto& [key, p] : plan.positions) {
    EXPECT_EQ(again.positions.at(key).x, p.x) << key;
    EXPECT_EQ(again.positions.at(key).y, p.y) << key;
  }
}

TEST(GraphLayout, UncountedPlacesArchivedAssetsAndTeamMembers) {
  MapGraph g;
  g.nodes = {{"product", ProductNode{"P"}},
             asset("list", "place", "organic"),
             asset("old", "asset", "organic"),
             asset("sams", "asset", "team", std::nullopt, "sam"),
             asset("nobodys", "asset", "team")};
  std::get<AssetNode>(g.nodes[2].body).end = "2025-02-01";
  g.places_collapsed.push_back({"a:list", {"unknown", std::nullopt}, "issues", std::nullopt});
  const NodeIndex index = node_index(g);
  const GraphLayout plan = graph_layout(index, {"organic", "team"}, {"ann", "sam"}, std::nullopt, {}, false, {});
  EXPECT_FALSE(plan.positions.contains("a:old"));
  ASSERT_EQ(plan.more_markers.size(), 1u);
  EXPECT_EQ(plan.more_markers[0].hidden, 0);
  EXPECT_TRUE(plan.more_markers[0].unknown_count);
  const auto sectors = graph_sectors({"organic", "team"}, {"ann", "sam"});
  ASSERT_EQ(sectors.size(), 3u);
  EXPECT_EQ(node_sector(sectors, *index.find("a:sams"))->member, "sam");
  EXPECT_EQ(node_sector(sectors, *index.find("a:nobodys"))->member, "ann");
  EXPECT_TRUE(graph_layout(index, {"organic"}, {}, std::nullopt, {"a:old"}, false, {}).positions.contains("a:old"));
  EXPECT_TRUE(graph_layout(index, {"organic"}, {}, std::nullopt, {}, true, {}).positions.contains("a:old"));
}

TEST(GraphLayout, PartiesLandOnTheirHashedSpot) {
  MapGraph g;
  PartyNode p;
  p.slug = "ann";
  p.name = "Ann Lee";
  p.sector = "organic";
  g.nodes = {{"product", ProductNode{"P"}}, {"p:ann", p}};
  const NodeIndex index = node_index(g);
  EXPECT_FALSE(graph_layout(index, {"organic"}, {}, std::nullopt, {}, false, {}).positions.contains("p:ann"));
  const GraphLayout plan = graph_layout(index, {"organic"}, {}, std::set<std::string>{"p:ann"}, {}, false, {});
  const PlacedNode& at = plan.positions.at("p:ann");
  EXPECT_NEAR(std::hypot(at.x, at.y), 372, 1e-9);
  EXPECT_GE(at.angle, 11 + 0.1 * 338);
  EXPECT_LE(at.angle, 11 + 0.9 * 338);
  EXPECT_TRUE(plan.label_anchors.contains("p:ann"));
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
