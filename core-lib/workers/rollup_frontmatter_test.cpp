#include "core-lib/workers/rollup_frontmatter.h"

#include <gtest/gtest.h>

namespace qm::workers::reconciler {
namespace {

TEST(RollupFrontmatter, ReadsAnyScalarAsTextAndWritesItBackTheSame) {
  auto fm =
      rollup_frontmatter_from_yaml("title: T\ntype: true\nlock: ~\nrollup_status: 2\nrollup_version: 2\n2024: x\n");
  ASSERT_TRUE(fm) << fm.error().display();
  EXPECT_EQ(fm->type, "true");
  EXPECT_EQ(fm->rollup_status, "2");
  EXPECT_FALSE(fm->lock);
  auto yaml = rollup_frontmatter_to_yaml(*fm);
  ASSERT_TRUE(yaml);
  EXPECT_EQ(
      *yaml,
      "type: 'true'\nrollup_status: '2'\nlock: null\ntitle: T\nrollup_version: 2\n2024: x\n");  // kept keys as written
  auto again = rollup_frontmatter_from_yaml(*yaml);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rollup_status, "2");
  EXPECT_EQ(again->type, "true");
}

TEST(RollupFrontmatter, RefusesWhatIsNotOneMappingWithItsKeys) {
  for (std::string_view bad : {"type: a\nrollup_status: b\nlock: {x: 1}\n", "type: a\n---\ntype: b\n", "- a\n- b\n", "",
                               "type: a\ntype: b\nrollup_status: c\n", "rollup_status: c\n"}) {
    EXPECT_FALSE(rollup_frontmatter_from_yaml(bad)) << bad;
  }
  EXPECT_EQ(rollup_frontmatter_from_yaml("type: a\nrollup_status: ''\nlock: 'null'\n")->lock, "null");
}

}  // namespace
}  // namespace qm::workers::reconciler
