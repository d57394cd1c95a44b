#include "decisions/maps/map_state.h"

#include "decisions/life_periods.h"

#include <gtest/gtest.h>

namespace qm::decisions::maps {
namespace {

constexpr std::string_view kMap = "Notes/lurewell/maps/m/";

std::string party(std::string_view front, std::string_view log) {
  // The first key line counts, so `front` overrides the defaults after it.
  return "---\n" + std::string(front) +
         "record: party\nkind: customer\nsector: organic\nidentity: ours\n---\n## Log\n" + std::string(log);
}

std::string state_event(std::string_view date, std::string_view word) {
  return "- " + std::string(date) + " · " + std::string(word) + " · x — source: said: me\n";
}

struct MapBuilder {
  VaultFileSet files{{std::string(kMap) + "map.md", "---\nrecord: map\nname: M\n---\n"}};
  MapBuilder& map(std::string text) {
    files[std::string(kMap) + "map.md"] = std::move(text);
    return *this;
  }
  MapBuilder& add(std::string_view folder, std::string_view slug, std::string text) {
    files[std::string(kMap) + std::string(folder) + "/" + std::string(slug) + ".md"] = std::move(text);
    return *this;
  }
  MapBuilder& who(std::string_view slug, std::string text) {
    files["Notes/lurewell/who/" + std::string(slug) + ".md"] = std::move(text);
    return *this;
  }
  MapRecords records() const { return check_growth_map(*read_growth_map(files, "m")); }
};

Placement place(const MapRecords& r, std::string_view day, size_t i = 0) {
  return place_party(party_events(r.opportunities, r.parties[i]), r.map.rings, day, r.map.returning_window_days);
}

TEST(Placement, RingSinceAndBecause) {
  const auto r =
      MapBuilder()
          .add("parties", "a",
               party("", state_event("2025-01-05", "visited") + state_event("2025-02-01", "replied") +
                             state_event("2025-03-01", "asked_demo") + state_event("2025-03-02", "note")))
          .add("parties", "b", party("", state_event("2025-03-01", "signed") + state_event("2025-03-05", "paid")))
          .add("parties", "c", party("", ""))
          .records();
  auto p = place(r, "2025-03-10");
  EXPECT_EQ(p.ring, 3);
  EXPECT_EQ(p.ring_name, "Considering");
  EXPECT_EQ(p.since, "2025-03-01");
  EXPECT_EQ(p.because->event, "asked_demo");
  p = place(r, "2025-02-15");
  EXPECT_EQ(p.ring, 2);
  EXPECT_EQ(p.since, "2025-02-01");
  p = place(r, "2025-03-10", 1);
  EXPECT_EQ(p.ring, 4);
  EXPECT_EQ(p.since, "2025-03-01");
  EXPECT_EQ(p.because->event, "paid");
  p = place(r, "2025-03-10", 2);
  EXPECT_EQ(p.ring, 0);
  EXPECT_EQ(p.ring_name, "Unaware");
  EXPECT_FALSE(p.because);
  EXPECT_FALSE(p.since);
}

TEST(Placement, LapsesAndReturningWindow) {
  const auto r =
      MapBuilder()
          .add("parties", "a",
               party("", state_event("2025-01-10", "onboarded") + state_event("2025-05-01", "lapsed") +
                             state_event("2025-06-01", "visited")))
          .add("parties", "b",
               party("", state_event("2025-01-10", "onboarded") + state_event("2025-05-01", "lapsed") +
                             state_event("2025-06-01", "visited") + state_event("2025-06-05", "first_use")))
          .add("parties", "c", party("", state_event("2025-01-01", "first_use") + state_event("2025-01-01", "renewed")))
          .records();
  EXPECT_EQ(place(r, "2025-06-10").ring, 1);
  EXPECT_EQ(place(r, "2025-06-10", 1).ring, 5);
  EXPECT_EQ(place(r, "2025-06-10", 1).since, "2025-06-05");
  // 2025-04-01 is 90 days after 2025-01-01; 2025-04-02 is 91.
  EXPECT_EQ(place(r, "2025-04-01", 2).ring, 6);
  EXPECT_EQ(place(r, "2025-04-02", 2).ring, 5);
  // On a life map nothing is held back by a lapse.
  VaultFileSet life{{"Notes/quillmoor/maps/l/map.md", "---\nrecord: map\nname: L\n---\n"}};
  life["Notes/quillmoor/maps/l/parties/a.md"] =
      "---\nrecord: party\n---\n## Log\n" + state_event("2025-01-01", "friend") + state_event("2025-02-01", "lapsed");
  const auto lr = check_map_folder(life_profile(), *read_map_folder(life_profile(), life, "l"));
  EXPECT_EQ(place(lr, "2025-03-01").ring, 2);
}

TEST(Placement, OrganisationsContactAndPaths) {
  const auto r =
      MapBuilder()
          .map("---\nrecord: map\nname: M\nteam: [owner, sam]\n---\n")
          .who("ann",
               "---\nrecord: who\ntype: person\nname: Ann\norganisation: rovu\n---\n## Connections\n"
               "- sam · club · 1st — source: said: sam\n"
               "- stranger · club · 1st — source: said: x\n")
          .who("rovu",
               "---\nrecord: who\ntype: organisation\nname: Rovu Ltd\n---\n## Connections\n"
               "- owner · alumni · 2nd via ann · since 2020-01-01 — source: said: owner\n"
               "- sam · work · 1st · since 2024-01-10 — source: mail: m1\n"
               "- owner · work · 1st · since 2023-05-01 — source: mail: m2\n")
          .who("dnc", "---\nrecord: who\ntype: person\nname: D\ndo_not_contact: 2099-01-01\n---\n")
          .add("parties", "ann",
               party("who: ann\n", state_event("2025-02-01", "asked") + state_event("2025-03-01", "note")))
          .add("parties", "rovu", party("who: rovu\n", state_event("2025-01-05", "visited")))
          .add("parties", "dnc", party("who: dnc\n", ""))
          .add("parties", "later", party("who: later\nnot_now: 2025-04-01\n", state_event("2025-01-01", "declined")))
          .add("parties", "no", party("who: no\n", state_event("2025-01-01", "declined")))
          .records();
  const auto placed = placed_parties(r, "2025-03-10");
  ASSERT_EQ(placed.size(), 4u);  // ann stands inside rovu
  EXPECT_EQ(placed[0].slug, "rovu");
  EXPECT_EQ(placed[0].name, "Rovu Ltd");
  EXPECT_EQ(placed[0].members, (std::vector<std::string>{"ann"}));
  EXPECT_EQ(placed[0].placement.ring, 3);
  EXPECT_EQ(placed[0].last_touch, "2025-02-01");
  EXPECT_EQ(placed[0].days_in_ring, 37);
  // Paths: first degree by since, then second degree; the stranger is not on the team.
  ASSERT_EQ(placed[0].paths.size(), 4u);
  EXPECT_EQ(placed[0].paths[0].member, "owner");
  EXPECT_EQ(placed[0].paths[0].network, "work");
  EXPECT_EQ(placed[0].paths[1].member, "sam");
  EXPECT_EQ(placed[0].paths[1].network, "work");
  EXPECT_EQ(placed[0].paths[2].through, "ann");  // undated first degree
  EXPECT_EQ(placed[0].paths[3].degree, 2);

  auto by_slug = [&](std::string_view slug) {
    return *std::find_if(r.parties.begin(), r.parties.end(), [&](const Party& p) { return p.slug == slug; });
  };
  EXPECT_FALSE(may_contact_party(r, by_slug("dnc"), "2025-03-10"));
  EXPECT_FALSE(may_contact_party(r, by_slug("later"), "2025-03-31"));
  EXPECT_TRUE(may_contact_party(r, by_slug("later"), "2025-04-01"));
  EXPECT_FALSE(may_contact_party(r, by_slug("no"), "2030-01-01"));
  EXPECT_TRUE(may_contact_party(r, by_slug("ann"), "2025-03-10"));
}

// A path's date is that of the first connection of its member with the same
// citation anywhere in the who table, not only in the file it came from.
TEST(Placement, PathsSortByDegreeThenTheFirstMatchingDateThenMember) {
  const auto r = MapBuilder()
                     .who("a-first",
                          "---\nrecord: who\ntype: person\nname: A\n---\n## Connections\n"
                          "- sam · club · 1st · since 2024-06-01 — source: said: shared\n"
                          "- amy · club · 1st · since 2001-01-01 — source: url: x\n")
                     .who("zed",
                          "---\nrecord: who\ntype: organisation\nname: Zed\n---\n## Connections\n"
                          "- cy · club · 2nd via a-first · since 2000-01-01 — source: said: y\n"
                          "- bob · club · 1st — source: said: other2\n"
                          "- sam · work · 1st — source: said: shared\n"
                          "- al · club · 1st — source: said: x3\n"
                          "- amy · work · 1st · since 2025-01-01 — source: url: x (read 2025-01-01)\n"
                          "- bob · work · 1st · since 2023-01-01 — source: said: other\n")
                     .add("parties", "zed", party("who: zed\n", ""))
                     .records();
  const auto paths = paths_in(r, r.parties[0]);
  std::vector<std::string> order;
  for (const PathIn& p : paths) order.push_back(p.member + " " + p.network);
  // The url line without a read day is a doubt, not a connection.
  EXPECT_EQ(order, (std::vector<std::string>{"bob work", "sam work", "amy work", "al club", "bob club", "cy club"}));
  EXPECT_EQ(path_since_key(r, paths[1]), "2024-06-01");
  EXPECT_EQ(path_since_key(r, paths[4]), "9999-99-99");
  // The one-pass order is the order of the comparison itself.
  auto compared = paths;
  std::reverse(compared.begin(), compared.end());
  std::stable_sort(compared.begin(), compared.end(),
                   [&](const PathIn& a, const PathIn& b) { return path_precedes(r, a, b); });
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(compared[i].network + compared[i].member, paths[i].network + paths[i].member);
}

TEST(Summary, CellsTalliesMoneyAndTotals) {
  const auto r =
      MapBuilder()
          .map("---\nrecord: map\nname: M\n---\n## Sources\n- organic: crm: list — rings 2\n")
          .add("parties", "a",
               party("value: paying\namount: 120\ncurrency: EUR\nper: year\n", state_event("2025-02-01", "replied")))
          .add("parties", "b", party("value: paying\namount: 5\ncurrency: EUR\n", state_event("2025-02-01", "replied")))
          .add("parties", "c",
               party("value: paying\namount: 5\ncurrency: EUR\nper: week\n", state_event("2025-02-01", "replied")))
          .add("parties", "d", party("sector: team\nvalue: paying\namount: 7\n", state_event("2025-02-01", "visited")))
          .files;
  VaultFileSet files = r;
  files[std::string(kMap) + "tallies.md"] =
      "- 2025-02-01 · paid · Touched · 40 · visitors — source: crm: ads\n"
      "- 2025-03-01 · paid · Touched · 55 · visitors — source: crm: ads\n"
      "- 2025-03-01 · paid · Touched · 5 · visitors — source: crm: other\n";
  const auto records = check_growth_map(*read_growth_map(files, "m"));
  const Summary s = build_summary(records, "2025-03-10");
  auto cell = [&](std::string_view sector, std::int64_t ring) {
    return *std::find_if(s.cells.begin(), s.cells.end(),
                         [&](const Cell& c) { return c.sector == sector && c.ring == ring; });
  };
  EXPECT_EQ(s.cells.size(), 6u * 9u);
  const Cell engaged = cell("organic", 2);
  EXPECT_EQ(engaged.count, (Count{"exact", 3}));
  EXPECT_EQ(engaged.paying, 3u);
  EXPECT_EQ(engaged.value.monthly.at("EUR"), 15.0);  // 10 a month from 120 a year, 5 a month, a week adds nothing
  EXPECT_EQ(engaged.by_kind.at("customer"), 3u);
  EXPECT_EQ(engaged.by_owner.at("unknown"), 3u);
  EXPECT_EQ(cell("organic", 1).count, (Count{"unknown", std::nullopt}));
  EXPECT_EQ(cell("team", 1).count, (Count{"at_least", 1}));
  EXPECT_TRUE(cell("team", 1).value.monthly.empty());  // no currency
  EXPECT_EQ(cell("paid", 1).anonymous, 60u);
  EXPECT_EQ(build_summary(records, "2025-02-15").cells.at(5 * 9 + 1).anonymous, 40u);
  EXPECT_EQ(s.ring_totals[1], (Count{"at_least", 61}));
  EXPECT_EQ(s.ring_totals[2], (Count{"at_least", 3}));
  EXPECT_EQ(s.ring_totals[0], (Count{"unknown", std::nullopt}));
  EXPECT_EQ(s.profile, "growth");
}

TEST(Board, DueQuietStuckAndMovement) {
  const auto r =
      MapBuilder()
          .add("parties", "a",
               party("next_step: call\ndue: 2025-04-01\n",
                     state_event("2025-02-01", "visited") + state_event("2025-03-05", "replied")))
          .add("parties", "b",
               party("next_step: write\ndue: 2025-03-01\nnext_step_by: agent\n", state_event("2025-02-16", "asked")))
          .add("parties", "c", party("next_step: ask\n", state_event("2025-01-01", "replied")))
          .add("parties", "d", party("next_step: today\ndue: 2025-03-10\n", state_event("2025-02-17", "asked")))
          .add("parties", "e", party("", state_event("2025-03-01", "visited")))
          .records();
  const Board b = build_board(r, "2025-03-10", 14);
  ASSERT_EQ(b.due.size(), 4u);
  EXPECT_EQ(b.due[0].title, "b");
  EXPECT_TRUE(b.due[0].overdue);
  EXPECT_EQ(b.due[1].title, "d");
  EXPECT_FALSE(b.due[1].overdue);
  EXPECT_EQ(b.due[3].title, "c");
  EXPECT_EQ(b.yours, 3u);
  EXPECT_EQ(b.yours_late, 0u);
  // b has stood on Considering for 22 days, d for 21.
  ASSERT_EQ(b.stuck.size(), 2u);
  EXPECT_EQ(b.stuck[0].slug, "b");
  EXPECT_EQ(b.stuck[1].slug, "c");
  // c was last touched 68 days ago; b and d within 30 days.
  ASSERT_EQ(b.quiet.size(), 1u);
  EXPECT_EQ(b.quiet[0].slug, "c");
  EXPECT_EQ(b.quiet[0].days, 68);
  EXPECT_EQ(b.past.from, "2025-02-24");
  ASSERT_EQ(b.past.moves.size(), 2u);
  EXPECT_EQ(b.past.moves[0].slug, "a");
  EXPECT_EQ(b.past.moves[0].from, 1);
  EXPECT_EQ(b.past.moves[0].to, 2);
  EXPECT_EQ(b.past.moves[1].slug, "e");
  EXPECT_FALSE(b.past.moves[1].from);
  EXPECT_EQ(b.past.flows[0].moved_in, 1u);
  EXPECT_EQ(b.past.flows[0].new_, 1u);
}

TEST(MapScreen, NeedsAMapAndADay) {
  const MapBuilder m;
  EXPECT_TRUE(read_growth_map_as_of(m.files, "m", "2025-03-10", 14));
  EXPECT_FALSE(read_growth_map_as_of(m.files, "m", "March", 14));
  EXPECT_FALSE(read_growth_map_as_of(m.files, "other", "2025-03-10", 14));
  // Far days and huge windows stay bounded.
  const auto far = read_growth_map_as_of(m.files, "m", "9999-12-31", std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(far);
  EXPECT_EQ(far->board.past.from, "9899-10-16");
}

}  // namespace
}  // namespace qm::decisions::maps

namespace qm::decisions::maps {
namespace {

TEST(StateSelections, RingTotalsAndLogLimits) {
  const std::vector<Ring> rings{{0, "A", {}}, {1, "B", {}}, {2, "C", {}}, {3, "D", {}}, {4, "E", {}}, {5, "F", {}}};
  auto cell = [](std::int64_t ring, Count count) {
    Cell c;
    c.ring = ring;
    c.count = std::move(count);
    return c;
  };
  const std::vector<Cell> cells{cell(0, {"exact", 2}),    cell(0, {"exact", 5}),    cell(1, {"exact", 3}),
                                cell(1, {"unknown", {}}), cell(2, {"exact", 0}),    cell(2, {"unknown", {}}),
                                cell(3, {"at_least", 0}), cell(4, {"unknown", {}}), cell(4, {"unknown", {}})};
  EXPECT_EQ(compute_ring_totals(rings, cells),
            (std::vector<Count>{
                {"exact", 7}, {"at_least", 3}, {"unknown", {}}, {"unknown", {}}, {"unknown", {}}, {"exact", 0}}));
  LogLine on, after, words;
  on.date = "2024-05-01";
  after.date = "2024-05-02";
  words.date = "May 2024";
  const std::vector<const LogLine*> lines{&on, &after, &words};
  EXPECT_EQ(log_lines_until(lines, parse_iso_date("2024-05-01")), (std::vector<const LogLine*>{&on}));
  EXPECT_EQ(log_lines_until(lines, std::nullopt), (std::vector<const LogLine*>{&on, &after}));
}

}  // namespace
}  // namespace qm::decisions::maps
