#include "decisions/help_list.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(HelpList, ReadsItemsKeysAndTheNewSection) {
  const HelpList list = parse_help_list(
      "---\nrecord: what-i-help-with\nlist: Work\noffered: [bills, \"where-money-went\"]\n---\n# What I help with\n\n"
      "- [X] Pay the month's bills\n- [ ] pay THE month's   bills\n* [x] Something of my own\n- [ ] bills\n"
      "- [ ]    \nnot an item\n\n## New in this version\n- [x] Plan trips and vacations\n- [ ] Car service and "
      "inspection\n");
  EXPECT_EQ(list.list, HelpListKind::business);
  EXPECT_EQ(list.offered, (std::vector<std::string>{"bills", "where-money-went", "trip", "car"}));
  ASSERT_EQ(list.items.size(), 5u);
  EXPECT_EQ(list.items[0], (HelpItem{"Pay the month's bills", "bills", true, false}));
  EXPECT_EQ(list.items[1], (HelpItem{"Something of my own", std::nullopt, true, false}));
  EXPECT_EQ(list.items[2], (HelpItem{"bills", "bills", false, false}));
  EXPECT_EQ(list.items[3], (HelpItem{"Plan trips and vacations", "trip", true, false}));
  EXPECT_EQ(list.items[4], (HelpItem{"Car service and inspection", "car", false, true}));
  EXPECT_EQ(ticked_help_items(list), 3u);
  // The ticked item under the new heading moves above it on writing.
  EXPECT_EQ(
      render_help_list(list),
      "---\nrecord: what-i-help-with\nlist: business\noffered: [bills, where-money-went, trip, car]\n---\n"
      "# What I help with\n\n- [x] Pay the month's bills\n- [x] Something of my own\n- [ ] bills\n- [x] Plan trips and "
      "vacations\n\n## New in this version\n- [ ] Car service and inspection\n");
}

TEST(HelpList, WithoutFrontMatterIsAPersonalList) {
  const HelpList list = parse_help_list("- [ ] bills\n- [ ] Mine\n");
  EXPECT_EQ(list.list, HelpListKind::personal);
  EXPECT_EQ(list.offered, std::vector<std::string>{"bills"});
  EXPECT_TRUE(render_help_list(list).starts_with("---\nrecord: what-i-help-with\nlist: personal\noffered: [bills]\n"));
  EXPECT_EQ(parse_help_list(render_help_list(list)), list);
}

TEST(HelpList, OffersNewCatalogueItemsOnce) {
  HelpList list;
  list.list = HelpListKind::business;
  EXPECT_TRUE(offer_new_help_items(list));
  ASSERT_EQ(list.items.size(), 10u);
  EXPECT_EQ(list.items.front(), (HelpItem{"Keep each of my work streams moving", "biz-streams", false, true}));
  EXPECT_FALSE(offer_new_help_items(list));
  list.items.erase(list.items.begin());
  EXPECT_FALSE(offer_new_help_items(list));
}

TEST(HelpStreams, CatalogueAndOwnStreams) {
  const auto own = help_stream_of(HelpItem{"Something of my own", std::nullopt, true, false});
  EXPECT_EQ(own, (HelpStream{"Something of my own", "something-of-my-own", "Your own", "Something of my own.", false,
                             HelpCadenceKind::other}));
  const auto trip = help_stream_of(HelpItem{"Plan trips", "trip", true, false});
  EXPECT_EQ(trip, (HelpStream{"Plan trips", "trip", "Family and friends",
                              "Plan trips and vacations: Travel, costs, then the packing list.", true,
                              HelpCadenceKind::other}));
  const auto goals = help_stream_of(HelpItem{"Goals", "biz-week-goals", true, false});
  EXPECT_EQ(goals->cadence_kind, HelpCadenceKind::week_goals);
  EXPECT_EQ(goals->summary,
            "Goals for the week, followed up day by day: Monday: each stream's goals. Each day: what moved, and "
            "what's next.");
  for (std::string_view ref : {"biz-week-goals", "rovu-biz-week-goals", "biz-week-goals-2025"}) {
    EXPECT_TRUE(help_stream_matches(*goals, ref, "")) << ref;
  }
  EXPECT_FALSE(help_stream_matches(*goals, "biz-week", ""));
  EXPECT_TRUE(help_stream_matches(*own, "x", "something  OF my own"));
  EXPECT_EQ(help_stream_of(HelpItem{"日本", std::nullopt, true, false}), std::nullopt);
  EXPECT_EQ(help_stream_slug("alpha beta gamma delta epsilon zeta eta theta"),
            "alpha-beta-gamma-delta-epsilon-zeta-eta");
  EXPECT_EQ(help_stream_slug(std::string(45, 'a')), std::string(40, 'a'));
  EXPECT_EQ(count_ticked_keyed({{"a", "k", true, std::nullopt},
                                {"b", "k", true, false},
                                {"c", std::nullopt, true, true},
                                {"d", "k", false, true},
                                {"e", "k", true, true}}),
            2u);
}

TEST(AreaKindAndFirstAnswer, ReadWordsAndWriteLines) {
  EXPECT_EQ(area_kind_word("  Business "), HelpListKind::business);
  EXPECT_EQ(area_kind_word("PROJECT"), HelpListKind::team);
  EXPECT_EQ(area_kind_word("Teams"), HelpListKind::personal);
  EXPECT_EQ(area_kind_word("companies"), HelpListKind::personal);
  EXPECT_EQ(first_answer_things_line(true, 1), "Here's what I heard: 1 thing");
  EXPECT_EQ(first_answer_things_line(false, 3), "Here's what you picked: 3 things");
  EXPECT_EQ(first_answer_things_line(false, 0), "Here's what you picked: 0 things");
  EXPECT_EQ(first_answer_left_out_line({"bills", "photos"}), "Left out, as you said: bills, photos.");
  EXPECT_EQ(first_answer_left_out_line({}), std::nullopt);
  EXPECT_TRUE(is_work_computer_answer("\n\r\n   For my work: this computer is for work.  \nmore"));
  EXPECT_FALSE(is_work_computer_answer("hi\nFor my work: this computer is for work."));
  EXPECT_FALSE(is_work_computer_answer("For my work: this computer is for work"));
}

TEST(HelpList, HostileTextsStayOnTheirLines) {
  HelpList list;
  list.items.push_back(HelpItem{"a\n---\nlist: team", std::nullopt, true, false});
  list.offered = {"ok", "bad]: x"};
  const std::string text = render_help_list(list);
  EXPECT_NE(text.find("- [x] a --- list: team\n"), std::string::npos);
  EXPECT_NE(text.find("offered: [ok, \"bad]: x\"]"), std::string::npos);
  EXPECT_EQ(parse_help_list(text).list, HelpListKind::personal);
}

}  // namespace
}  // namespace qm::decisions
