#include "core-lib/services/iteration_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codec/json_writer.h"

namespace qm::services {
namespace {

TEST(IterationPieces, ModelSizesGroupsAndCardOrder) {
  for (const auto& [bytes, mb] : {std::pair<std::uint64_t, int>{1048575, 0}, {1048576, 1}, {2097151, 1}}) {
    EXPECT_EQ(json::to_text(running_model_entry({.name = "m:1b", .size = bytes, .size_vram = 9})),
              R"({"name":"m:1b","size_mb":)" + std::to_string(mb) + "}");
  }
  auto groups = duplicate_cloud_id_groups({{"one", {"a"}}, {"three", {"c", "a", "b"}}});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].second, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_TRUE(duplicate_cloud_id_groups({}).empty());

  std::vector<std::string> keys = {
      stream_card_sort_key("keep-working-x-9", "---\nasked_at: 2026-01-01T00:00:00Z\n---\n"),
      stream_card_sort_key("keep-working-x-10", "---\nasked_at: 2026-01-01T00:00:00Z\n---\n"),
      stream_card_sort_key("keep-working-x-1", "no front matter"),
  };
  std::ranges::stable_sort(keys);
  EXPECT_EQ(keys.back(), "|keep-working-x-1");
  EXPECT_EQ(keys[1], "2026-01-01T00:00:00Z|keep-working-x-9");
}

}  // namespace
}  // namespace qm::services
