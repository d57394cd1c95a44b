#include "core-lib/vault/note_frontmatter.h"

#include <gtest/gtest.h>

#include <optional>

namespace qm::vault::testing_frontmatter {
struct Rollup {
  std::string type;
  std::optional<std::string> lock;
};
}  // namespace qm::vault::testing_frontmatter

template <>
inline constexpr auto qm::codec::describe<qm::vault::testing_frontmatter::Rollup> =
    qm::codec::record<qm::vault::testing_frontmatter::Rollup>(
        "Rollup", field(&qm::vault::testing_frontmatter::Rollup::type, "type"),
        field(&qm::vault::testing_frontmatter::Rollup::lock, "lock").omit_if_none());

namespace qm::vault {
namespace {

TEST(NoteFrontmatter, ReplacingTheBlockKeepsTheBody) {
  const testing_frontmatter::Rollup rollup{"daily", std::nullopt};
  EXPECT_EQ(*replace_note_frontmatter("---\nold: 1\n---\n\n\nBody  \n\n", rollup), "---\ntype: daily\n---\n\nBody\n");
  EXPECT_EQ(*replace_note_frontmatter("---\nold: 1\n---", rollup), "---\ntype: daily\n---\n");
  EXPECT_EQ(*replace_note_frontmatter("---\nold: a---b\n---\nBody\n---\nmore\n", rollup),
            "---\ntype: daily\n---\n\nBody\n---\nmore\n");
  EXPECT_EQ(replace_note_frontmatter("---\nold: 1\n", rollup).error().display(), "No frontmatter found in markdown");
}

}  // namespace
}  // namespace qm::vault
