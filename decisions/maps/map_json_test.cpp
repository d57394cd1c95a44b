#include "decisions/maps/map_json.h"

#include <gtest/gtest.h>

namespace qm::decisions::maps {
namespace {

std::string event(std::string_view date, std::string_view word, std::string_view tail = "") {
  return "- " + std::string(date) + " · " + std::string(word) + " · x" + std::string(tail) + " — source: said: me\n";
}

TEST(MapJson, TheScreenRoundTrips) {
  const std::string root = "Notes/lurewell/maps/m/";
  VaultFileSet files{
      {root + "map.md",
       "---\nrecord: map\nname: M\nshared: [a]\nteam: [owner]\n---\n## Sources\n- organic: crm: x — rings 2\n"
       "## Market\n- 40 · shops — source: crm: y\n## Lede\n- 2025-03-01 · One sentence.\n"},
      {root + "parties/ann.md",
       "---\nrecord: party\nwho: ann\nkind: customer\nsector: organic\nidentity: ours\n"
       "value: paying\namount: 12.5\ncurrency: EUR\nnext_step: call\nowner: owner\n---\n## Log\n" +
           event("2025-02-01", "replied", " · via ann") + event("2025-03-01", "asked")},
      {"Notes/lurewell/who/ann.md",
       "---\nrecord: who\ntype: person\nname: Ann\n---\n## Connections\n"
       "- owner · club · 1st · since 2024-01-01 — source: url: x (read 2025-01-01)\n"},
  };
  const auto screen = read_growth_map_as_of(files, "m", "2025-03-10", 14);
  ASSERT_TRUE(screen);
  const std::string text = codec::to_json_text(*screen);
  EXPECT_EQ(text.find("\"profile\""), std::string::npos);  // a growth map leaves it out
  auto back = codec::read_from_text<MapScreen>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(codec::to_json_text(*back), text);
  EXPECT_EQ(back->summary.parties.at(0).paths.at(0).source.read, "2025-01-01");
  EXPECT_EQ(back->summary.cells.at(3).value.monthly.at("EUR"), 12.5);

  Summary life;
  life.profile = "life";
  EXPECT_NE(codec::to_json_text(life).find("\"profile\":\"life\""), std::string::npos);
}

}  // namespace
}  // namespace qm::decisions::maps
