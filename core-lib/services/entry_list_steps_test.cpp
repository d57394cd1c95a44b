#include "core-lib/services/entry_list_steps.h"

#include <gtest/gtest.h>

#include "codec/yaml_value.h"

namespace qm::services {
namespace {

TEST(EntryListSteps, HourLines) {
  std::map<std::string, HourAggregate> hours;
  hours["14"] = {.place = "Harbour", .photos = 1, .memos = 2, .work = 0, .note = ""};
  hours["09"] = {.place = "", .photos = 0, .memos = 0, .work = 3, .note = ""};
  hours["07"] = {.place = "", .photos = 0, .memos = 0, .work = 0, .note = ""};
  hours["08"] = {.place = "Home", .photos = 0, .memos = 0, .work = 0, .note = ""};
  hours["10"] = {.place = "", .photos = 2, .memos = 1, .work = 1, .note = "Lunch by the river"};
  std::vector<models::PieceRow> lines{{"before", "kept", std::nullopt}};
  format_hour_lines(std::move(hours), lines);
  EXPECT_EQ(lines, (std::vector<models::PieceRow>{
                       {"before", "kept", std::nullopt},
                       {"07:00", "", std::nullopt},
                       {"08:00", "Home \u00b7 ", std::nullopt},
                       {"09:00", "work", std::nullopt},
                       {"10:00", "2 photos, 1 memo, work \u00b7 Lunch by the river", std::nullopt},
                       {"14:00", "Harbour \u00b7 1 photo, 2 memos", std::nullopt},
                   }));
}

TEST(EntryListSteps, IdentityVisualAssets) {
  const std::vector<index::PendingItem> items = {
      {"/reg/ann/photos/a.md", "photo", 5},
      {"/reg/bo/photos/b.md", "photo", std::nullopt},
      {"/elsewhere/c.md", "video", 7},
  };
  using Kept = std::vector<std::pair<std::filesystem::path, std::optional<std::int64_t>>>;
  EXPECT_EQ(keep_identity_visual_assets(items, std::nullopt, "/reg"),
            (Kept{{"/reg/ann/photos/a.md", 5}, {"/reg/bo/photos/b.md", std::nullopt}, {"/elsewhere/c.md", 7}}));
  EXPECT_EQ(keep_identity_visual_assets(items, "ann", "/reg"),
            (Kept{{"/reg/ann/photos/a.md", 5}, {"/elsewhere/c.md", 7}}));
}

TEST(EntryListSteps, WorkstreamCards) {
  std::vector<models::WorkstreamSummary> w(4);
  w[0].name = "biz-streams", w[0].area = "your-work-streams";
  w[1].name = "shop", w[1].area = "your-work-streams";
  w[2].name = "loose";
  w[3].name = "garden", w[3].area = "home";
  const auto kept = keep_workstream_cards(w, "your-work-streams");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "shop");
}

}  // namespace
}  // namespace qm::services
