#include "decisions/lwf_draw/map_view.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "decisions/lwf_draw/drawing_test_support.h"

namespace qm::decisions::lwf_draw {
namespace {

using testing::load_vault;
using testing::parse_svg;

TEST(MapView, OptionsAreReadFromThePageWithDefaultsAndNeverTheLogo) {
  auto read = [](std::string_view text) { return read_view_opts(*json::parse(text)); };
  const auto opts = read(R"({"show_people": true, "expanded": ["a:blog", "a:blog"], "selection": {"cell": [1, 2]},)"
                         R"( "logo": "data:image/png;base64,AAAA", "zoom": 3, "focus_party": null})");
  ASSERT_TRUE(opts) << opts.error().message();
  EXPECT_TRUE(opts->show_people);
  EXPECT_FALSE(opts->who_pays);
  EXPECT_EQ(opts->expanded, (std::vector<std::string>{"a:blog", "a:blog"}));
  ASSERT_TRUE(opts->selection);
  EXPECT_TRUE(opts->selection->is_object());
  EXPECT_FALSE(opts->logo);
  EXPECT_FALSE(opts->focus_party);
  const auto empty = read("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->show_archived);
  EXPECT_FALSE(read(R"({"show_people": "yes"})"));
}

TEST(MapView, ViewWordsAndMapKinds) {
  const maps::VaultFileSet shop = load_vault("decisions/maps/testdata");
  const maps::MapVocabulary growth = *maps::map_vocabulary(base::Edition::Lurewell);
  const maps::MapVocabulary life = *maps::map_vocabulary(base::Edition::Quillmoor);
  for (std::string_view view : {"map", "network", "lifelines"}) {
    const auto svg = draw_map_view(shop, "shop", view, "2025-03-10", growth, "en", {});
    ASSERT_TRUE(svg) << view;
    parse_svg(*svg);
    EXPECT_FALSE(draw_map_view(shop, "shop", view, "today", growth, "en", {})) << view;
    EXPECT_FALSE(draw_map_view(shop, "shop", view, "2025-03-10", life, "en", {})) << view;
  }
  for (std::string_view view : {"Map", "map ", "stages", "board"}) {
    EXPECT_FALSE(draw_map_view(shop, "shop", view, "2025-03-10", growth, "en", {})) << view;
  }
  const maps::VaultFileSet people = load_vault("decisions/lwf_draw/testdata/vault");
  EXPECT_TRUE(draw_map_view(people, "people", "network", "2025-03-10", life, "en", {}));
}

TEST(MapView, OptionsReachTheViews) {
  const maps::VaultFileSet shop = load_vault("decisions/maps/testdata");
  const maps::MapVocabulary growth = *maps::map_vocabulary(base::Edition::Lurewell);
  ViewOpts opts;
  opts.selection = *json::parse(R"({"band":"2"})");
  EXPECT_FALSE(radar_opts(opts).selection);
  opts.selection = *json::parse(R"({"hit":"market"})");
  EXPECT_TRUE(radar_opts(opts).selection);
  opts.focus_party = "p:nobody";
  opts.expanded = {"a:blog", "a:blog"};
  opts.show_people = true;
  EXPECT_TRUE(draw_map_view(shop, "shop", "network", "2025-03-10", growth, "en", opts));
  const auto lines = draw_map_view(shop, "shop", "lifelines", "2025-03-10", growth, "en", opts);
  ASSERT_TRUE(lines);
  // The window starts eight months back, on the first of the month.
  EXPECT_NE(lines->find(">JUL</text>"), std::string::npos);
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
