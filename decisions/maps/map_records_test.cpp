#include "decisions/maps/map_records.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "decisions/maps/map_scan.h"
#include "decisions/maps/map_state.h"
#include "platform/testing/build_paths.h"

namespace qm::decisions::maps {
namespace {

namespace fs = std::filesystem;

fs::path fixture_root() {
  const char* source = std::getenv("QM_TEST_SOURCE_DIR");
  return source ? fs::path(source) / "decisions/maps/testdata"
                : fs::path(qm::build_paths::source_root()) / "decisions/maps/testdata";
}

VaultFileSet load_fixture() {
  VaultFileSet set;
  const fs::path root = fixture_root();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    set[fs::relative(entry.path(), root).generic_string()] = text.str();
  }
  return set;
}

std::string show(const Doubts& doubts) {
  std::string out;
  for (const MapDoubt& d : doubts) {
    out += fmt::format("{}:{}: {}\n", d.about, d.line ? std::to_string(*d.line) : "-", d.what);
  }
  return out;
}

TEST(MapFixture, ReadsChecksAndReportsEveryMistake) {
  const VaultFileSet set = load_fixture();
  ASSERT_FALSE(set.empty());
  const auto folder = read_growth_map(set, "shop");
  ASSERT_TRUE(folder);
  const MapRecords r = check_growth_map(*folder);
  EXPECT_EQ(
      show(r.doubts),
      "Notes/lurewell/maps/shop/map.md:15: `analytics: site stats` cannot see Unaware, Considering: nobody there has "
      "done anything it records, so those cells stay unknown\n"
      "Notes/lurewell/maps/shop/map.md:16: sector `brand` is now `audience`\n"
      "Notes/lurewell/maps/shop/map.md:17: source for unknown sector `retail`\n"
      "Notes/lurewell/maps/shop/map.md:18: `rings 9` is not a ring range\n"
      "Notes/lurewell/maps/shop/map.md:22: maturity `organic: excellent` is not a sector and one of none, ad-hoc, "
      "repeatable, measured, optimised\n"
      "Notes/lurewell/maps/shop/map.md:28: `many` is not a count\n"
      "Notes/lurewell/maps/shop/map.md:35: a lede line is `- <YYYY-MM-DD> · <one sentence>`\n"
      "Notes/lurewell/who/ann.md:11: degree `3rd` is not `1st` or `2nd` (an unknown path is not written)\n"
      "Notes/lurewell/who/rovu.md:-: `record: party` in a who file\n"
      "Notes/lurewell/who/rovu.md:-: no `name`\n"
      "Notes/lurewell/maps/shop/parties/ann.md:-: `sector: Brand` is now `audience`\n"
      "Notes/lurewell/maps/shop/parties/ann.md:25: unknown event `danced`: it moves nothing\n"
      "Notes/lurewell/maps/shop/parties/ann.md:26: `2025-13-01` is not a YYYY-MM-DD date\n"
      "Notes/lurewell/maps/shop/parties/ann.md:18: business case: `Likes us` is neither cited (— source: …) nor marked "
      "(assumption)\n"
      "Notes/lurewell/maps/shop/parties/bob.md:-: `ring:` is ignored: the ring is computed from the log\n"
      "Notes/lurewell/maps/shop/parties/bob.md:-: no `who`: which who/ file is this?\n"
      "Notes/lurewell/maps/shop/parties/bob.md:-: `sector: retail` is not one of organic, audience, team, referrals, "
      "partner_sales, paid\n"
      "Notes/lurewell/maps/shop/parties/bob.md:-: `next_step_by: me` is `person`, `agent` or `them`\n"
      "Notes/lurewell/maps/shop/parties/bob.md:-: `due: next week` is not YYYY-MM-DD\n"
      "Notes/lurewell/maps/shop/parties/carl.md:-: `record: who` in a party file\n"
      "Notes/lurewell/maps/shop/parties/carl.md:-: `kind: buyer` is not one of customer, partner, investor, tester, "
      "press, other\n"
      "Notes/lurewell/maps/shop/parties/carl.md:-: no `identity`\n"
      "Notes/lurewell/maps/shop/opportunities/pilot.md:-: `kind: Pilot` is not one of deal, partnership, investment, "
      "pilot, other\n"
      "Notes/lurewell/maps/shop/tallies.md:5: a tally is `date · sector · ring · count · what — source: …`\n"
      "Notes/lurewell/maps/shop/tallies.md:7: no `— source:`\n"
      "Notes/lurewell/who/ann.md:10: `via friend-x` has no who/friend-x.md\n"
      "Notes/lurewell/maps/shop/parties/bob.md:-: `who: bob` has no who/bob.md\n"
      "Notes/lurewell/maps/shop/parties/bob.md:-: `owner: stranger` is not in the map's team\n"
      "Notes/lurewell/maps/shop/parties/bob.md:-: they said no, and there is no `not_now` here or `do_not_contact` on "
      "their who/ file\n"
      "Notes/lurewell/maps/shop/parties/bob.md:13: a investor's introduction is `introduced` (ring 4); `referred` "
      "(ring 8) is for someone who used the product\n"
      "Notes/lurewell/maps/shop/opportunities/pilot.md:-: a no to this deal: set `status: lost` (a no to the person is "
      "`not_now` on their party)\n"
      "Notes/lurewell/maps/shop/opportunities/pilot.md:-: `part_of: pilot` names no other opportunity on this map\n"
      "Notes/lurewell/maps/shop/opportunities/pilot.md:-: lists `dora`, which has no party file on this map\n"
      "Notes/lurewell/maps/shop/assets/blog.md:-: `owned: maybe` is yes or no\n"
      "Notes/lurewell/maps/shop/assets/blog.md:13: `2025-03-31..2025-01-01` is not a `<from>..<to>` date window\n"
      "Notes/lurewell/maps/shop/assets/blog.md:18: one pieces line per place; this one is ignored\n"
      "Notes/lurewell/maps/shop/assets/post-1.md:-: `planned: soon` is not YYYY-MM-DD\n"
      "Notes/lurewell/maps/shop/assets/blog.md:11: links to `newsletter`, which has no assets/newsletter.md (or "
      "`product`)\n"
      "Notes/lurewell/maps/shop/assets/post-1.md:-: `part_of: shop` has no assets/shop.md\n"
      "Notes/lurewell/maps/shop/parties/ann.md:23: `via nowhere` names no asset or party on this map: the line counts, "
      "without the edge\n"
      "Notes/lurewell/maps/shop/tallies.md:6: `via ann` names no asset on this map: the count stands, without the "
      "edge\n");

  EXPECT_EQ(r.map.name, "The corner shop");
  ASSERT_TRUE(r.map.shared);
  EXPECT_TRUE(r.map.shared->empty());
  EXPECT_EQ(r.map.team, (std::vector<std::string>{"owner", "sam"}));
  EXPECT_EQ(r.map.repo, "/home/someone/shop");  // kept as data, never followed
  EXPECT_EQ(r.map.returning_window_days, -5);
  EXPECT_EQ(r.map.market_estimate, 1200u);
  ASSERT_TRUE(r.map.lede);
  EXPECT_EQ(r.map.lede->date, "2025-03-01");
  EXPECT_EQ(r.map.view_ledes.at("network").text, "The network grows.");
  ASSERT_EQ(r.map.sources.size(), 2u);
  EXPECT_EQ(r.map.sources[0].rings, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(r.map.sources[1].sector, "audience");
  EXPECT_EQ(r.map.maturity, (std::map<std::string, std::string>{{"team", "measured"}}));

  ASSERT_EQ(r.tallies.size(), 3u);
  EXPECT_EQ(r.tallies[0].count, 1200u);
  EXPECT_EQ(r.tallies[0].ring, 1);
  EXPECT_EQ(r.tallies[0].via, "blog");
  EXPECT_EQ(r.tallies[0].what, "newsletter readers");
  EXPECT_EQ(r.tallies[1].sector, "audience");
  EXPECT_EQ(r.tallies[1].count, 12000u);

  ASSERT_EQ(r.parties.size(), 3u);
  const Party& ann = r.parties[0];
  EXPECT_EQ(ann.sector, "audience");
  EXPECT_EQ(ann.business_case.amount, 1200.0);
  EXPECT_EQ(ann.next_step_by, "agent");
  ASSERT_EQ(ann.log.size(), 3u);
  EXPECT_EQ(ann.log[0].via, "blog");
  EXPECT_EQ(ann.log[0].what, "the shop page");
  EXPECT_EQ(ann.log[1].line, 23);
  ASSERT_EQ(ann.business_case_lines.size(), 2u);
  EXPECT_TRUE(ann.business_case_lines[1].assumption);
  EXPECT_EQ(ann.business_case_lines[1].line, 17);
  EXPECT_EQ(r.parties[1].who, "bob");
  EXPECT_EQ(r.parties[2].kind, "unknown");

  EXPECT_EQ(organisation_party(r, ann), "carl");
  EXPECT_EQ(organisation_party(r, r.parties[2]), std::nullopt);

  // Agent steps: the party comes before the opportunity on the same day.
  const auto due = agent_steps_due(r, "2025-03-10");
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0], (AgentStepDue{ann.path, "ann", "send the offer", "2025-03-10"}));
  EXPECT_EQ(due[1].title, "pilot");
  EXPECT_TRUE(agent_steps_due(r, "2025-03-09").empty());
  EXPECT_TRUE(agent_steps_due(r, "March").empty());
  EXPECT_EQ(next_agent_step_after(r, "2025-03-09")->file, ann.path);
  EXPECT_EQ(next_agent_step_after(r, "2025-03-10"), std::nullopt);

  EXPECT_EQ(last_touch(r, ann, "2025-03-01"), "2025-02-21");  // the opportunity's ask counts
  EXPECT_EQ(last_touch(r, ann, "2025-01-31"), "2025-01-05");
  EXPECT_EQ(party_events(r.opportunities, ann).size(), 5u);
  EXPECT_FALSE(never_in_conversation(ann));
  EXPECT_TRUE(never_in_conversation(r.parties[2]));

  const Asset& post = r.assets[1];
  EXPECT_EQ(asset_ended_on(post, "2025-03-15"), "2025-03-01");
  EXPECT_EQ(asset_ended_on(post, "2025-02-15"), std::nullopt);
  EXPECT_EQ(first_release_entry(post, "2025-02-15"), "2025-02-01");
  const Asset& blog = r.assets[0];
  EXPECT_TRUE(blog.owned);
  ASSERT_EQ(blog.links.size(), 2u);
  EXPECT_EQ(blog.links[0].followed, 120u);
  ASSERT_TRUE(blog.pieces);
  EXPECT_EQ(blog.pieces->count, 14u);

  // The same folder as the map screen shows it on a day.
  const auto screen = read_growth_map_as_of(set, "shop", "2025-03-10", 14);
  ASSERT_TRUE(screen);
  const Summary& summary = screen->summary;
  ASSERT_EQ(summary.problems.size(), r.doubts.size());
  EXPECT_EQ(summary.problems[0].message, r.doubts[0].what);
  EXPECT_EQ(summary.name, "The corner shop");
  ASSERT_EQ(summary.parties.size(), 2u);  // ann stands inside carl, the party of her organisation
  EXPECT_EQ(summary.parties[0].slug, "bob");
  EXPECT_EQ(summary.parties[0].placement.ring, 8);
  EXPECT_EQ(summary.parties[1].slug, "carl");
  EXPECT_EQ(summary.parties[1].members, (std::vector<std::string>{"ann"}));
  EXPECT_EQ(summary.parties[1].placement.ring, 3);  // ann asked in the pilot
  const Board& board = screen->board;
  ASSERT_EQ(board.due.size(), 2u);
  EXPECT_EQ(board.due[0].title, "Ann Smith");
  EXPECT_TRUE(board.due[0].may_contact);  // only her own who file can say do not contact
  EXPECT_EQ(board.yours, 0u);
}

}  // namespace
}  // namespace qm::decisions::maps

namespace qm::decisions::maps {
namespace {

TEST(MapFolders, GroupsOnlyTheMapsOwnFiles) {
  const VaultFileSet set{
      {"Notes\\lurewell\\maps\\shop\\map.md", "m"},
      {"./Notes/lurewell/maps/shop/parties/ann.md", "p"},
      {"Notes/lurewell/maps/shop/parties/a/b.md", "x"},
      {"Notes/lurewell/maps/shop/parties/a.txt", "x"},
      {"Notes/lurewell/maps/shop/drafts/x.md", "x"},
      {"Notes/lurewell/maps/shop/notes.md", "x"},
      {"Notes/lurewell/maps/shopfront/parties/zed.md", "x"},
      {"Notes/lurewell/maps/shopfront/map.md", "m2"},
      {"Notes/lurewell/who/ann.md", "w"},
      {"Notes/lurewell/who/old/ann.md", "x"},
  };
  const auto folder = read_growth_map(set, "shop");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->map.path, "Notes/lurewell/maps/shop/map.md");
  ASSERT_EQ(folder->parties.size(), 1u);
  EXPECT_EQ(folder->parties[0].path, "Notes/lurewell/maps/shop/parties/ann.md");
  ASSERT_EQ(folder->who.size(), 1u);
  EXPECT_FALSE(folder->tallies);
  EXPECT_FALSE(read_growth_map({{"Notes/lurewell/maps/shop/parties/ann.md", "p"}}, "shop"));
  const auto maps = list_growth_maps(set);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].first, "shop");
  EXPECT_EQ(maps[1].first, "shopfront");
  EXPECT_EQ(normalise_vault_path(".\\Notes\\a.md"), "Notes/a.md");
  EXPECT_EQ(normalise_vault_path("/Notes/x.md"), "/Notes/x.md");
  EXPECT_EQ(normalise_vault_path("././Notes/x.md"), "Notes/x.md");
}

TEST(MapText, SectionsBodiesAndLists) {
  EXPECT_EQ(note_body("---\nname: x\n---  \r\nbody\n"), "body\n");
  EXPECT_EQ(note_body("---\ntitle: a --- b\n---\nbody"), "body");  // never the first "---" substring
  EXPECT_EQ(note_body("---\nname: x\nno closing\n"), "---\nname: x\nno closing\n");
  const std::string text =
      "---\na: 1\n---\n## Log\n- one\n### sub\n##   LOG  \n- two\n##Log\n- three\n## Other\n- four\n";
  const auto lines = section_lines(note_body(text), "log");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "- one");
  EXPECT_EQ(lines[1].text, "### sub");
  EXPECT_EQ(lines[2].text, "- two");
  EXPECT_EQ(lines[3].text, "##Log");
  EXPECT_EQ(body_first_line(text), 4);
  EXPECT_EQ(list_field("---\nl: [a, \"b c\", , d]\n---\n", "l"), (std::vector<std::string>{"a", "b c", "d"}));
  Doubts doubts;
  EXPECT_EQ(word_field({"p.md", "---\nkind: Customer\n---\n"}, "kind", {"customer", "partner"}, std::nullopt, doubts),
            "unknown");
  ASSERT_EQ(doubts.size(), 1u);
  EXPECT_EQ(doubts[0], file_doubt("p.md", "`kind: Customer` is not one of customer, partner"));
}

TEST(MapText, SourceReferences) {
  struct Case {
    std::string_view text;
    std::string_view message;  // empty: a citation
    std::string_view reference = "";
  };
  const Case cases[] = {
      {"mail:x", "", "x"},
      {"MAIL : x", "", "x"},
      {"nothing here", "source `nothing here` has no scheme (mail:, url:, …)"},
      {"web: x",
       "source scheme `web` is not one of mail, thread, calendar, transcript, url, analytics, crm, stripe, store, "
       "file, "
       "said, db, photo"},
      {"mail:", "source `mail:` names nothing after `mail:`"},
      {"url: https://a.example", "a `url:` source needs `(read YYYY-MM-DD)`: a page changes"},
      {"url: https://a.example (read 2025-03-02)", "", "https://a.example"},
      {"analytics: stats (read March)", "read date `March` is not YYYY-MM-DD"},
      {"url: https://a.example (read 2025-03-02", "a `url:` source needs `(read YYYY-MM-DD)`: a page changes"},
      {"file: a/b.md (read 2025-03-02)", "", "a/b.md"},
  };
  for (const Case& c : cases) {
    const auto read = parse_source_ref(c.text);
    EXPECT_EQ(read.message, c.message) << c.text;
    if (c.message.empty()) {
      ASSERT_TRUE(read.value) << c.text;
      EXPECT_EQ(read.value->reference, c.reference) << c.text;
    }
  }
}

TEST(MapText, EventLinesAndVia) {
  struct Case {
    std::string_view line;
    std::string_view message;
  };
  const Case cases[] = {
      {"* 2025-03-01 · met · fair -- source: said: x", ""},
      {"2025-03-01 · met · fair — source: said: x", "not a list item"},
      {"- 2025-03-01 — source: said: x", "no event word"},
      {"- 1 March · met — source: said: x", "`1 March` is not a YYYY-MM-DD date"},
      {"- 2025-03-01 · met · fair", "no `— source:`: every fact cites its source"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_event_line(c.line).message, c.message) << c.line;
  EXPECT_EQ(split_via("a · b · via blog-2"), (std::pair<std::string, std::optional<std::string>>{"a · b", "blog-2"}));
  EXPECT_EQ(split_via("via blog"), (std::pair<std::string, std::optional<std::string>>{"", "blog"}));
  EXPECT_EQ(split_via("a · via Blog").second, std::nullopt);
  EXPECT_EQ(split_via("a · via my blog").first, "a · via my blog");
}

TEST(MapText, CountsConnectionsAndBusinessCases) {
  EXPECT_EQ(read_count("12 000"), 12000u);
  EXPECT_EQ(read_count("+12_000"), 12000u);
  EXPECT_EQ(read_count("-3"), std::nullopt);
  EXPECT_EQ(read_count("+"), std::nullopt);
  EXPECT_EQ(read_count("3.5"), std::nullopt);
  EXPECT_EQ(read_count("18446744073709551616"), std::nullopt);
  EXPECT_FALSE(lacks_whole_count(" 14 "));
  EXPECT_FALSE(lacks_whole_count("+14"));
  for (std::string_view v : {"14 days", "-1", "4294967296", ""}) EXPECT_TRUE(lacks_whole_count(v)) << v;
  EXPECT_TRUE(lacks_whole_count(std::nullopt));

  struct Case {
    std::string_view line;
    std::string_view message;
  };
  const Case connections[] = {
      {"- owner · alumni · 1st — source: said: owner", ""},
      {"- owner ·· alumni · 2nd via friend-x · since 2024-05-01 · since 2024-06-01 — source: said: owner", ""},
      {"- owner · alumni · 1st via friend-x — source: said: owner", "a `1st` goes through nobody: drop the `via`"},
      {"- owner · alumni · 2nd — source: said: owner", "a `2nd` names who it goes through: `2nd via <who slug>`"},
      {"- owner · alumni · 1St — source: said: owner",
       "degree `1St` is not `1st` or `2nd` (an unknown path is not written)"},
      {"- owner · alumni · 1st · since May 2024 — source: said: owner", "`since May 2024` is not `since YYYY-MM-DD`"},
      {"- owner · alumni · 1st -- source: said: owner", "no `— source:`: a connection cites where it was seen"},
      {"- owner · 1st — source: said: owner", "a connection is `<team member> · <network> · <1st|2nd via who>`"},
  };
  for (const Case& c : connections) EXPECT_EQ(parse_connection_line(c.line).message, c.message) << c.line;
  const auto second = parse_connection_line(connections[1].line);
  EXPECT_EQ(second.value->via, "friend-x");
  EXPECT_EQ(second.value->since, "2024-06-01");
  EXPECT_EQ(second.value->network, "alumni");

  const Case lines[] = {
      {"- Pays monthly (assumption)", ""},
      {"- Pays monthly", "business case: `Pays monthly` is neither cited (— source: …) nor marked (assumption)"},
      {"- (assumption)", "an empty business case line"},
      {"* Cited — source: web: x",
       "source scheme `web` is not one of mail, thread, calendar, transcript, url, analytics, crm, stripe, store, "
       "file, said, db, photo"},
  };
  for (const Case& c : lines) EXPECT_EQ(parse_business_case_line(c.line).message, c.message) << c.line;

  Doubts doubts;
  const auto bc = read_business_case({"p.md", "---\nvalue: paying\namount: about 1200\n---\n"}, doubts);
  EXPECT_EQ(bc.amount, std::nullopt);
  EXPECT_EQ(show(doubts), "p.md:-: `amount: about 1200` is not a number\np.md:-: `value: paying` with no `amount`\n");
  doubts.clear();
  EXPECT_EQ(read_business_case({"p.md", "---\nvalue: Paying\n---\n"}, doubts).value, "unknown");
  EXPECT_EQ(doubts.size(), 1u);
}

TEST(MapFile, RingsRangesAndOwnRings) {
  Doubts doubts;
  const MapFile own = read_map_file(
      growth_profile(), {"m.md", "---\nrecord: map\nname: m\n---\n## Rings\n- Fans: followed, note\n"}, "m", doubts);
  ASSERT_EQ(own.rings.rings.size(), 1u);
  EXPECT_EQ(own.rings.rings[0].events, (std::vector<std::string>{"followed"}));
  EXPECT_EQ(show(doubts), "m.md:6: ring `Fans` lists `note`, which is not a placing event\n");
  EXPECT_EQ(ring_position_by_name(own.rings, "Unaware"), std::nullopt);

  doubts.clear();
  const std::string text =
      "---\nrecord: map\nname: m\n---\n## Sources\n- organic: crm: a — rings Touched, engaged\n- paid: crm: b — rings "
      "3-1\n- team: crm: c — rings ALL\n";
  const MapFile map = read_map_file(growth_profile(), {"m.md", text}, "m", doubts);
  EXPECT_EQ(map.rings.rings.size(), 9u);
  EXPECT_EQ(ring_position_by_name(map.rings, "engaged"), 2);
  ASSERT_EQ(map.sources.size(), 2u);
  // A register sees no page visits: Touched stays unknown.
  EXPECT_EQ(map.sources[0].rings, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(map.sources[1].rings, (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(
      show(doubts),
      "m.md:6: `crm: a` cannot see Touched: nobody there has done anything it records, so those cells stay "
      "unknown\n"
      "m.md:7: `rings 3-1` is not a ring range\n"
      "m.md:8: `crm: c` cannot see Unaware, Touched: nobody there has done anything it records, so those cells stay "
      "unknown\n");

  const RingSet renamed = read_map_file(life_profile(), {"l.md", "---\nrecord: map\n---\n"}, "l", doubts,
                                        std::vector<std::string>{"A", "B", "C", "D", "E"})
                              .rings;
  EXPECT_EQ(renamed.rings[4].name, "E");
  EXPECT_EQ(ring_position_by_name(renamed, "inner_circle"), 3);  // the profile's own name still matches
}

}  // namespace
}  // namespace qm::decisions::maps
