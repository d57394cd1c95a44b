#include "decisions/lwf_draw/conventions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec/json_reader.h"

namespace qm::decisions::lwf_draw {
namespace {

TEST(DrawingConventions, RolesNameTheirCustomProperty) {
  EXPECT_EQ(role_var(Role::paperDeep), "var(--map-paper-deep)");
  EXPECT_EQ(role_var(Role::actOnFill), "var(--map-act-on-fill)");
  EXPECT_EQ(role_var(Role::mapNew), "var(--map-map-new)");
  EXPECT_EQ(role_var(Role::ink), "var(--map-ink)");
  EXPECT_EQ(role_var(Role::radarInner), "var(--map-radar-inner)");
  for (size_t i = 0; i < kRoleNames.size(); ++i) {
    EXPECT_EQ(role_named(kRoleNames[i]), static_cast<Role>(i));
  }
  EXPECT_EQ(role_named("Paper"), std::nullopt);
  EXPECT_EQ(role_named(""), std::nullopt);
}

TEST(DrawingConventions, CountTexts) {
  EXPECT_EQ(count_text(maps::Count{"exact", 0}), "0");
  EXPECT_EQ(count_text(maps::Count{"at_least", 7}), "\u22657");
  EXPECT_EQ(count_text(maps::Count{"unknown", std::nullopt}), "?");
  EXPECT_EQ(count_text(std::optional<maps::Count>{}), "?");
  EXPECT_EQ(saturating_add(~std::uint64_t{0} - 1, 5), ~std::uint64_t{0});
  EXPECT_EQ(saturating_add(2, 3), 5u);
}

TEST(DrawingConventions, NumbersForSvg) {
  EXPECT_EQ(svg_number(-0.0), "0");
  EXPECT_EQ(svg_number(-0.001), "0");
  EXPECT_EQ(svg_number(2.50), "2.5");
  EXPECT_EQ(svg_number(1234567.0), "1234567");
  EXPECT_EQ(svg_number(100.0), "100");
  EXPECT_EQ(svg_number(std::nan("")), "0");
  EXPECT_EQ(svg_number(-std::numeric_limits<double>::infinity()), "0");
}

std::optional<Selection> selection_of(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return parse_selection(*value);
}

TEST(DrawingConventions, SelectionsFromThePage) {
  EXPECT_EQ(selection_of(R"({"hit":"cell","band":"+3","sector":""})"), Selection(PickedCell{Band::of_ring(3), "", {}}));
  EXPECT_EQ(selection_of(R"({"hit":"cell","band":"inner","sector":"paid","owner":"ann"})"),
            Selection(PickedCell{Band::inner(), "paid", "ann"}));
  EXPECT_EQ(selection_of(R"({"hit":"cell","band":"2","sector":"paid","owner":""})"),
            Selection(PickedCell{Band::of_ring(2), "paid", {}}));
  EXPECT_EQ(selection_of(R"({"hit":"cell","band":"18446744073709551615","sector":"x","owner":3})"),
            Selection(PickedCell{Band::of_ring(18446744073709551615u), "x", {}}));
  EXPECT_EQ(selection_of(R"({"hit":"centre","band":5})"), Selection(PickedCentre{}));
  EXPECT_EQ(selection_of(R"({"hit":"market"})"), Selection(PickedMarket{}));
  for (std::string_view none :
       {R"({"hit":"cell","band":"-1","sector":""})", R"({"hit":"cell","band":3,"sector":""})",
        R"({"hit":"cell","band":"","sector":""})", R"({"hit":"cell","band":"+","sector":""})",
        R"({"hit":"cell","band":"18446744073709551616","sector":""})", R"({"hit":"cell","band":" 3","sector":""})",
        R"({"hit":"cell","band":"3"})", R"({"hit":"cell","band":"3","sector":null})", R"({"hit":"Centre"})",
        R"({"hit":1})", R"({})", R"(["hit","centre"])", R"("centre")", R"(null)"}) {
    EXPECT_EQ(selection_of(none), std::nullopt) << none;
  }
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
