#include "decisions/lwf_draw/map_graph.h"

#include <gtest/gtest.h>

namespace qm::decisions::lwf_draw {
namespace {

constexpr std::string_view kRoot = "Notes/lurewell/maps/g/";

maps::VaultFileSet small_map() {
  maps::VaultFileSet f;
  const std::string root(kRoot);
  f[root + "map.md"] =
      "---\nrecord: map\nname: Garden\n---\n## Sources\n\n- organic: analytics: stats \u2014 rings 0-3\n\n"
      "## Lede\n\n- 2025-03-05 \u00b7 network \u00b7 It grows.\n";
  f[root + "assets/site.md"] =
      "---\nrecord: asset\nname: Site\nkind: place\ntype: site\nsector: organic\n---\n"
      "## Log\n\n- 2025-02-01 \u00b7 launched \u00b7 up \u2014 source: said: me\n"
      "- 2025-01-20 \u00b7 archived \u00b7 old \u2014 source: said: me\n"
      "- 2025-02-01 \u00b7 published \u00b7 again \u2014 source: said: you\n"
      "## Links\n\n- news \u00b7 5 followed \u00b7 2025-01-01..2025-02-01 \u2014 source: crm: a\n"
      "- news \u00b7 9 followed \u00b7 2025-01-05..2025-02-01 \u2014 source: crm: b\n"
      "- news \u00b7 9 followed \u00b7 2025-01-09..2025-02-01 \u2014 source: crm: c\n"
      "- news \u00b7 99 followed \u00b7 2025-01-09..2025-09-01 \u2014 source: crm: d\n"
      "- later \u2014 source: crm: e\n";
  f[root + "assets/news.md"] =
      "---\nrecord: asset\nname: News\nkind: place\ntype: newsletter\nsector: organic\n"
      "owner: sam\n---\n";
  f[root + "assets/later.md"] =
      "---\nrecord: asset\nname: Later\nkind: place\ntype: site\nsector: organic\n---\n"
      "## Log\n\n- 2025-06-01 \u00b7 launched \u00b7 up \u2014 source: said: me\n";
  f[root + "assets/issue-1.md"] =
      "---\nrecord: asset\nname: Issue 1\nkind: piece\ntype: issue\nsector: organic\n"
      "part_of: later\nplanned: 2025-07-01\n---\n"
      "## Log\n\n- 2025-07-01 \u00b7 sent \u00b7 out \u2014 source: said: me\n";
  f[root + "parties/ann.md"] =
      "---\nrecord: party\nwho: ann\nkind: customer\nsector: organic\n---\n## Log\n\n"
      "- 2025-03-02 \u00b7 signed_up \u00b7 joined \u00b7 via site \u2014 source: crm: s1\n"
      "- 2025-02-01 \u00b7 visited \u00b7 looked \u00b7 via bob \u2014 source: crm: s2\n"
      "- 2025-02-02 \u00b7 read \u00b7 a post \u00b7 via ann \u2014 source: crm: s3\n";
  f[root + "parties/bob.md"] =
      "---\nrecord: party\nwho: bob\nkind: customer\nsector: organic\n---\n## Log\n\n"
      "- 2025-05-01 \u00b7 met \u00b7 later \u2014 source: said: me\n";
  f[root + "tallies.md"] =
      "# Tallies\n\n"
      "- 2025-03-01 \u00b7 organic \u00b7 Touched \u00b7 10 \u00b7 readers \u2014 source: crm: one\n"
      "- 2025-03-01 \u00b7 organic \u00b7 Touched \u00b7 12 \u00b7 readers \u2014 source: crm: one\n"
      "- 2025-03-01 \u00b7 organic \u00b7 Touched \u00b7 7 \u00b7 others \u00b7 via site \u2014 source: crm: two\n"
      "- 2025-03-01 \u00b7 paid \u00b7 Engaged \u00b7 3 \u00b7 clicks \u2014 source: crm: one\n";
  f["Notes/lurewell/who/ann.md"] = "---\nrecord: who\ntype: person\nname: Ann Lee\norganisation: bob\n---\n";
  return f;
}

std::vector<std::string> ids(const MapGraph& g) {
  std::vector<std::string> out;
  for (const GraphNode& n : g.nodes) out.push_back(n.id);
  return out;
}

std::vector<std::string> edges(const MapGraph& g) {
  std::vector<std::string> out;
  for (const GraphEdge& e : g.edges) out.push_back(e.kind + " " + e.from + " " + e.to);
  return out;
}

const GraphNode& node(const MapGraph& g, std::string_view id) {
  for (const GraphNode& n : g.nodes) {
    if (n.id == id) return n;
  }
  throw std::runtime_error("no node " + std::string(id));
}

TEST(MapGraph, NodesAndEdgesOfAWindow) {
  const auto g = map_graph_between(maps::growth_profile(), small_map(), "g", "2025-02-05", "2025-03-31");
  ASSERT_TRUE(g);
  EXPECT_EQ(ids(*g),
            (std::vector<std::string>{"product", "a:issue-1", "a:news", "a:site", "p:ann", "c:organic-touched-crm",
                                      "c:organic-touched-crm-2", "c:paid-engaged-crm"}));
  // The link whose window ends after the end day does not count; of the two
  // with equal days and numbers the later wins.
  EXPECT_EQ(edges(*g), (std::vector<std::string>{"links_to a:site a:news", "touched p:ann a:site",
                                                 "touched c:organic-touched-crm-2 a:site"}));
  EXPECT_EQ(g->edges[0].followed, (maps::Count{"exact", 9}));
  EXPECT_EQ(g->edges[0].window, "2025-01-09..2025-02-01");
  EXPECT_EQ(g->edges[0].source->reference, "c");

  const AssetNode& site = *node(*g, "a:site").asset();
  EXPECT_EQ(site.start, "2025-02-01");
  EXPECT_EQ(site.end, std::nullopt);  // archived before the launch the window sees
  EXPECT_EQ(site.source->reference, "me");
  const AssetNode& issue = *node(*g, "a:issue-1").asset();
  EXPECT_EQ(issue.planned, "2025-07-01");
  EXPECT_EQ(issue.part_of, "a:later");  // left out, still named
  EXPECT_TRUE(issue.one_day);

  const PartyNode& ann = *node(*g, "p:ann").party();
  EXPECT_EQ(ann.name, "Ann Lee");
  EXPECT_EQ(ann.account, "bob");
  EXPECT_EQ(ann.first_touch, "2025-02-01");
  EXPECT_EQ(ann.last_touch, "2025-03-02");
  EXPECT_EQ(ann.ring_name, "Engaged");
  ASSERT_EQ(ann.events.size(), 1u);  // the window starts after the February lines
  EXPECT_EQ(ann.events[0].event, "signed_up");

  EXPECT_EQ(node(*g, "c:organic-touched-crm").cluster()->count, (maps::Count{"exact", 12}));
  EXPECT_EQ(node(*g, "c:paid-engaged-crm").cluster()->count, (maps::Count{"at_least", 3}));
  ASSERT_TRUE(g->network_lede);
  EXPECT_EQ(g->network_lede->text, "It grows.");
  EXPECT_FALSE(g->lifelines_lede);
}

TEST(MapGraph, SignupsPerWeekFromTheMondayBeforeTheStart) {
  const auto g = map_graph_between(maps::growth_profile(), small_map(), "g", "2025-02-26", "2025-03-09");
  ASSERT_TRUE(g);
  ASSERT_EQ(g->signups_per_week.size(), 2u);
  EXPECT_EQ(g->signups_per_week[0].week, "2025-02-24");
  // Ann's Sunday sign-up falls in the week of the Monday six days before;
  // her lane is counted completely, the others are not known.
  EXPECT_EQ(g->signups_per_week[0].count, (maps::Count{"at_least", 1}));
  EXPECT_EQ(g->signups_per_week[1].week, "2025-03-03");
  EXPECT_EQ(g->signups_per_week[1].count, (maps::Count{"unknown", std::nullopt}));
}

TEST(MapGraph, WindowsThatAreNoDatesOrRunBackwardsGiveNoGraph) {
  const auto files = small_map();
  EXPECT_FALSE(map_graph_between(maps::growth_profile(), files, "g", "2025-03-01", "2025-02-01"));
  EXPECT_FALSE(map_graph_between(maps::growth_profile(), files, "g", "March", "2025-02-01"));
  EXPECT_FALSE(map_graph_between(maps::growth_profile(), files, "nope", "2025-01-01", "2025-02-01"));
  // Parties all after the end day and a site whose entries all come later:
  // neither is drawn.
  const auto early = map_graph_between(maps::growth_profile(), files, "g", "2024-01-01", "2024-12-31");
  ASSERT_TRUE(early);
  EXPECT_EQ(ids(*early), (std::vector<std::string>{"product", "a:issue-1", "a:news"}));
  EXPECT_EQ(early->signups_per_week.size(), 53u);
}

TEST(MapGraph, AnEmptyMapIsTheProductAlone) {
  maps::VaultFileSet f;
  f["Notes/lurewell/maps/e/map.md"] = "---\nrecord: map\nname: Empty\n---\n";
  const auto g = map_graph_between(maps::growth_profile(), f, "e", "1900-01-01", "2900-01-01");
  ASSERT_TRUE(g);
  EXPECT_EQ(ids(*g), std::vector<std::string>{"product"});
  EXPECT_TRUE(g->edges.empty());
  // The week walk stops after ten years.
  EXPECT_EQ(g->signups_per_week.size(), static_cast<size_t>(kMaxWeekWalkDays / 7 + 1));
  EXPECT_EQ(g->signups_per_week.front().count, (maps::Count{"unknown", std::nullopt}));
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
