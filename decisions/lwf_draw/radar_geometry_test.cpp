#include "decisions/lwf_draw/radar_geometry.h"

#include <gtest/gtest.h>

namespace qm::decisions::lwf_draw {
namespace {

using maps::Cell;
using maps::Count;

Cell cell(std::string sector, std::int64_t ring, Count count, std::uint64_t anonymous = 0) {
  Cell c;
  c.sector = std::move(sector);
  c.ring = ring;
  c.count = std::move(count);
  c.anonymous = anonymous;
  return c;
}

TEST(RadarGeometry, BandsFoldInnerRings) {
  EXPECT_TRUE(band_of_ring(6, false, false).band.is_inner());
  EXPECT_EQ(band_of_ring(6, false, true).band, Band::of_ring(6));
  EXPECT_EQ(band_of_ring(7, true, true).band, Band::of_ring(4));
  EXPECT_EQ(band_of_ring(7, true, true).r_out, 92);
  EXPECT_EQ(radar_bands(false, false).size(), 6u);
}

TEST(RadarGeometry, SpansSplitTheTeamPerMember) {
  EXPECT_TRUE(radar_spans({}, {"ann"}).empty());
  const auto spans = radar_spans({"organic", "team"}, {"ann", "sam"});
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].start, 11);
  EXPECT_EQ(spans[0].end, 180);
  EXPECT_EQ(spans[1].owner, "ann");
  EXPECT_EQ(spans[1].end, 180 + 84.5);
  EXPECT_EQ(spans[2].end, 349);
  const auto lone = radar_spans({"team"}, {});
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0].owner, std::nullopt);
  EXPECT_EQ(annular_sector_path(40, 88, 0, 90), "M0 -88A88 88 0 0 1 88 0L40 0A40 40 0 0 0 0 -40Z");
  EXPECT_EQ(annular_sector_path(40, 88, 0, 270).substr(0, 22), "M0 -88A88 88 0 1 1 -88");
}

TEST(RadarGeometry, CellFigures) {
  maps::MapScreen s;
  s.summary.cells = {cell("x", 5, {"exact", 3}), cell("x", 6, {"exact", 4}), cell("x", 6, {"exact", 99}),
                     cell("y", 5, {"exact", 1}), cell("y", 6, {"exact", 2}), cell("y", 7, {"exact", 0}),
                     cell("y", 8, {"exact", 5}), cell("z", 1, {"exact", 2}), cell("w", 1, {"exact", 4}, 2)};
  s.summary.cells[0].parties = 3;
  s.summary.cells[1].parties = 4;
  s.summary.cells[2].parties = 50;  // a second cell of the same place never counts
  s.summary.cells[7].by_owner = {{"ann", 2}};
  s.summary.cells[8].by_kind = {{"customer", 1}};
  EXPECT_EQ(cell_named_count(s, "x", true, 0), 7u);
  const CellFigure inner = cell_figure(s, "x", Band::inner(), std::nullopt, std::nullopt);
  EXPECT_EQ(inner.text, "\u22657");
  EXPECT_FALSE(inner.unknown);
  EXPECT_EQ(cell_figure(s, "y", Band::inner(), std::nullopt, std::nullopt).text, "8");
  const CellFigure none = cell_figure(s, "v", Band::inner(), std::nullopt, std::nullopt);
  EXPECT_EQ(none.text, "?");
  EXPECT_TRUE(none.unknown);
  // An owner's share of an exact cell without anonymous parties, even 0.
  EXPECT_EQ(cell_figure(s, "z", Band::of_ring(1), "sam", std::nullopt).text, "0");
  EXPECT_EQ(cell_figure(s, "z", Band::of_ring(1), "ann", std::nullopt).text, "2");
  EXPECT_EQ(cell_figure(s, "w", Band::of_ring(1), "sam", std::nullopt).text, "?");
  // By kind: anonymous parties make the figure a floor, muted.
  const CellFigure kind = cell_figure(s, "w", Band::of_ring(1), std::nullopt, "customer");
  EXPECT_EQ(kind.text, "\u22651");
  EXPECT_TRUE(kind.muted);
  EXPECT_EQ(cell_figure(s, "w", Band::of_ring(1), std::nullopt, "press").text, "4");
  const CellFigure zero = cell_figure(s, "z", Band::of_ring(1), std::nullopt, "press");
  EXPECT_EQ(zero.text, "0");
  EXPECT_TRUE(zero.muted);
}

TEST(RadarGeometry, DotsOncePerSlugWithStableJitter) {
  EXPECT_DOUBLE_EQ(dot_jitter("a"), 0.42);
  EXPECT_DOUBLE_EQ(dot_jitter(""), 0.261);
  maps::MapScreen s;
  maps::PlacedParty ann;
  ann.slug = "ann";
  ann.name = "Ann";
  ann.sector = "team";
  ann.owner = "sam";
  ann.placement.ring = 3;
  s.summary.parties = {ann};
  s.board.past.moves = {
      {"ann", "Ann", "team", 1, 2, {}}, {"ann", "Ann", "team", std::nullopt, 3, {}}, {"bob", "Bob", "team", 4, 2, {}}};
  s.board.stuck = {{"ann", "Ann", 3, {}, {}}, {"zed", "Zed", 2, {}, {}}};
  const auto dots = radar_dots(s, {"ann", "nobody"});
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].dot_kind, DotKind::Moved);
  EXPECT_EQ(dots[0].ring, 2);
  EXPECT_EQ(dots[0].owner, "sam");
  EXPECT_EQ(moves_by_ring(s, "team"), (std::map<std::int64_t, std::uint64_t>{{2, 1}, {3, 1}}));
  EXPECT_EQ(stuck_by_ring(s, "team"), (std::map<std::int64_t, std::uint64_t>{{3, 1}}));
}

}  // namespace
}  // namespace qm::decisions::lwf_draw
