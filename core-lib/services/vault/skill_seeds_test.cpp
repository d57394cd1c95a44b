#include "core-lib/services/vault/skill_seeds.h"

#include <gtest/gtest.h>

namespace qm::services {
namespace {

TEST(SkillSeeds, TheCatalogueOffersNothingToThisAppAndOrdersByRankThenTitle) {
  EXPECT_EQ(skill_seed_catalogue().size(), 13u);
  for (const auto& [file, text] : skill_seed_catalogue()) {
    auto seed = parse_skill_seed(text);
    ASSERT_TRUE(seed) << file;
    EXPECT_EQ(file, seed->id + ".md");
  }
  EXPECT_TRUE(list_skill_seeds("tallyfern").empty());
  std::vector<std::string> order;
  for (const Seed& s : list_skill_seeds("quillmoor")) order.push_back(s.id);
  EXPECT_EQ(order,
            (std::vector<std::string>{"monthly-bookkeeping", "spending-check", "portfolio-review", "ask-anything",
                                      "biography", "career-strategy", "journaling", "health-tracking", "people-keeping",
                                      "memoir", "parenting-log", "reflection", "weekly-orientation"}));
  EXPECT_EQ(list_skill_seeds("fennickai").size(), 1u);
}

TEST(SkillSeeds, FrontMatterIsReadLeniently) {
  struct Case {
    std::string_view text;
    std::int64_t rank;
  };
  for (const Case& c : std::initializer_list<Case>{{"sort_order: +5", 5},
                                                   {"sort_order: -3", -3},
                                                   {"sort_order: 7a", 100},
                                                   {"sort_order:", 100},
                                                   {"sort_order: -", 100},
                                                   {"sort_order: 99999999999999999999", 100}}) {
    auto seed = parse_skill_seed("---\nid: a\ntitle: A\ndescription: d\n" + std::string(c.text) + "\n---\nbody");
    ASSERT_TRUE(seed) << c.text;
    EXPECT_EQ(seed->sort_order, c.rank) << c.text;
  }
  auto seed =
      parse_skill_seed("intro ---\r\nid: \"x\"\r\ntitle: \"\r\ndescription:\r\nbrand: a, ,b\r\n---\n body --- more \n");
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->id, "x");
  EXPECT_EQ(seed->title, "\"");
  EXPECT_EQ(seed->description, "");
  EXPECT_EQ(seed->brands, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(seed->body, "body --- more");
  EXPECT_FALSE(parse_skill_seed("---\nid: a\ntitle: A\ndescription: d\n"));
  EXPECT_FALSE(parse_skill_seed("---\nid: a\ndescription: d\n---\n"));
  EXPECT_EQ(skill_seed_prompt(".tmp/skill-seed-journaling.md"),
            "Read .tmp/skill-seed-journaling.md and do what it says.");
}

}  // namespace
}  // namespace qm::services
