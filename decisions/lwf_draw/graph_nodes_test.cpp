#include "decisions/lwf_draw/graph_nodes.h"

#include <gtest/gtest.h>

namespace qm::decisions::lwf_draw {
namespace {

GraphNode party(std::string slug, std::string name, std::optional<std::string> account = {},
                std::vector<PartyEvent> events = {}) {
  PartyNode p;
  p.slug = slug;
  p.name = std::move(name);
  p.sector = "organic";
  p.account = std::move(account);
  p.events = std::move(events);
  return {"p:" + slug, std::move(p)};
}

GraphNode node_asset(std::string slug, std::optional<std::string> part_of = {}) {
  AssetNode a;
  a.slug = slug;
  a.name = slug;
  a.kind = "asset";
  a.part_of = std::move(part_of);
  return {"a:" + slug, std::move(a)};
}

GraphEdge edge(std::string kind, std::string from, std::string to, std::optional<maps::Count> followed = {}) {
  GraphEdge e;
  e.kind = std::move(kind);
  e.from = std::move(from);
  e.to = std::move(to);
  e.followed = std::move(followed);
  return e;
}

MapGraph sample() {
  MapGraph g;
  g.nodes = {{"product", ProductNode{"P"}},
             node_asset("blog"),
             node_asset("post", "a:blog"),
             party("ann", "  Ann Lee", "acme", {{"2025-01-01", "read", "", std::string("blog"), {}}}),
             party("bob", "Bob"),
             party("acme", "   "),
             node_asset("bob"),
             party("bob", "Second Bob")};
  g.edges = {edge("touched", "p:bob", "a:blog"), edge("links_to", "a:blog", "product", maps::Count{"at_least", 12}),
             edge("links_to", "a:blog", "a:post", maps::Count{"unknown", std::nullopt}),
             edge("brought", "p:bob", "p:ann")};
  return g;
}

TEST(GraphNodes, IndexWeightsAndNeighbourhoods) {
  const MapGraph g = sample();
  const NodeIndex index = node_index(g);
  EXPECT_EQ(index.views.size(), g.nodes.size());
  EXPECT_EQ(index.find("p:bob")->label, "Bob");  // the first of two nodes of a key
  EXPECT_EQ(node_key_of(index, "bob"), "a:bob");
  EXPECT_EQ(node_key_of(index, "ann"), "p:ann");
  EXPECT_EQ(node_key_of(index, "zed"), std::nullopt);
  EXPECT_EQ(asset_parties(index, "a:blog"), (std::set<std::string>{"p:ann", "p:bob"}));
  EXPECT_EQ(asset_weight(index, "a:blog"), 14u);
  EXPECT_EQ(focus_neighbourhood(index, "p:ann"),
            (std::set<std::string>{"a:blog", "p:acme", "p:ann", "p:bob", "product"}));
  EXPECT_EQ(focus_neighbourhood(index, "p:acme"), (std::set<std::string>{"p:acme", "p:ann", "product"}));
  EXPECT_EQ(focus_neighbourhood(index, "p:nobody"), std::set<std::string>{"p:nobody"});
  EXPECT_EQ(focus_neighbourhood(index, "a:gone"), (std::set<std::string>{"a:gone", "product"}));
  EXPECT_EQ(focus_neighbourhood(index, "a:blog"),
            (std::set<std::string>{"a:blog", "a:post", "p:ann", "p:bob", "product"}));
  EXPECT_EQ(focus_neighbourhood(index, "a:post"), (std::set<std::string>{"a:blog", "a:post", "product"}));
  EXPECT_EQ(focus_neighbourhood(index, "x"), (std::set<std::string>{"product", "x"}));
  EXPECT_EQ(short_name(*index.find("p:ann")), "Ann");
  EXPECT_EQ(short_name(*index.find("p:acme")), "   ");
}

TEST(GraphNodes, WindowStartAndDays) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-02-29", "2023-06-01"},       {"2025-09-15", "2025-01-01"}, {"2024-01-31", "2023-05-01"},
      {"2024-01-31T10:00", "2023-05-01"}, {"0000-03-01", "-001-07-01"}, {"today", "today"}};
  for (auto [today, want] : cases) EXPECT_EQ(window_start(today), want) << today;
  EXPECT_EQ(day_date(0), (CivilDate{1970, 1, 1}));
  EXPECT_EQ(day_date(19782), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(day_date(-1), (CivilDate{1969, 12, 31}));
}

TEST(GraphNodes, CaptionsAndClipping) {
  const maps::GraphTexts texts;
  NodeView v;
  v.kind = "asset";
  EXPECT_EQ(node_caption(v, texts), "");
  v.asset_type = "site";
  v.planned = "2025-05-01";
  v.owned = false;
  EXPECT_EQ(node_caption(v, texts), "planned site \u00b7 not ours");
  v.planned.reset();
  v.owned = true;
  v.archived = "2025-01-01";
  v.one_day = true;
  EXPECT_EQ(node_caption(v, texts), "site");
  v.one_day = false;
  EXPECT_EQ(node_caption(v, texts), "archived site");
  v.kind = "cluster";
  EXPECT_EQ(node_caption(v, texts), "anonymous");
  EXPECT_EQ(clip_chars("abcde", 5), "abcde");
  EXPECT_EQ(clip_chars("abcdef", 5), "abcd\u2026");
  std::string accented;
  for (int i = 0; i < 30; ++i) accented += "\u00e9";
  EXPECT_EQ(clip_chars(accented, 30), accented);
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
