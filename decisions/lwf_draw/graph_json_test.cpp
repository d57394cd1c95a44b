#include "decisions/lwf_draw/graph_json.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace qm::decisions::lwf_draw {
namespace {

MapGraph small_graph() {
  MapGraph g;
  g.map = "shop";
  g.from = "2025-01-01";
  g.to = "2025-03-31";
  g.nodes.push_back({"product", ProductNode{"Shop"}});
  PartyNode ann;
  ann.slug = "ann";
  ann.name = "Ann";
  ann.kind = "customer";
  ann.sector = "organic";
  ann.ring = 2;
  ann.ring_name = "tries";
  ann.events.push_back({"2025-02-01", "met", "coffee", std::nullopt, {"said", "Ann", std::nullopt}});
  g.nodes.push_back({"p:ann", ann});
  ClusterNode crowd{
      "Crowd", "paid", 1, "finds", {"unknown", std::nullopt}, "2025-03-01", {"url", "https://a", "2025-03-01"}};
  g.nodes.push_back({"c:0", crowd});
  g.edges.push_back({"touched", "product", "p:ann", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt});
  g.edges.push_back({"links_to", "a:x", "a:y", "2025-02-02", std::nullopt, std::nullopt, maps::Count{"at_least", 4},
                     std::nullopt, std::nullopt});
  g.problems.push_back({"Notes/x.md", 3, "bad"});
  return g;
}

TEST(GraphJson, WritesTheFixedShapeWithItsNullsAndOmissions) {
  const std::string text = map_graph_json(small_graph());
  EXPECT_TRUE(json::parse(text)) << text;
  EXPECT_TRUE(
      text.starts_with("{\n  \"map\": \"shop\",\n  \"from\": \"2025-01-01\",\n  \"to\": \"2025-03-31\",\n"
                       "  \"nodes\": [\n    {\n      \"type\": \"product\",\n      \"id\": \"product\",\n"))
      << text;
  // An edge without its optional members has exactly kind, from and to.
  EXPECT_NE(text.find("{\n      \"kind\": \"touched\",\n      \"from\": \"product\",\n      \"to\": \"p:ann\"\n    }"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"followed\": {\n        \"state\": \"at_least\",\n        \"n\": 4\n      }"),
            std::string::npos);
  // A party without owner writes null; an event without via has no via key.
  EXPECT_NE(text.find("\"sector\": \"organic\",\n      \"owner\": null,\n      \"ring\": 2,"), std::string::npos);
  EXPECT_EQ(text.find("\"via\""), std::string::npos);
  EXPECT_NE(text.find("\"count\": {\n        \"state\": \"unknown\",\n        \"n\": null\n      },"),
            std::string::npos);
  EXPECT_NE(text.find("\"read\": null"), std::string::npos);
  EXPECT_TRUE(
      text.ends_with("  \"signups_per_week\": [],\n  \"places_collapsed\": [],\n  \"network_lede\": null,\n"
                     "  \"lifelines_lede\": null,\n  \"problems\": [\n    {\n      \"file\": \"Notes/x.md\",\n"
                     "      \"line\": 3,\n      \"message\": \"bad\"\n    }\n  ]\n}"))
      << text;
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
