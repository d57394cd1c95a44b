#include "core-lib/services/setup/areas_overview.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/testing/persons_receipt.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

using base::Edition;

std::string card(std::string_view fields) {
  return "---\nentity_type: question\nslug: a-card\nstatus: open\n" + std::string(fields) + "---\n# Question\n";
}

struct OverviewVault {
  qm::testing::TempDir dir;
  qm::testing::TempDir home;
  OverviewVault() {
    dir.write("Notes/tallyfern/areas.md",
              "## Contracts\nruns: here\nset: corvel\n"
              "## Household\nruns: here\n"
              "## Garden\nruns: lurewell\n"
              "## Music\nruns: Lurewell\nset: corvel\n"
              "## Photos\nruns: quillmoor\n"
              "## Own\nruns: tallyfern\n"
              "## Shop\nruns: tabs\ntabs: a, b\n");
    const std::string ws = "Notes/tallyfern/workstreams/";
    dir.write(ws + "timesheet/CHARTER.md", "---\narea: contracts\n---\n# Timesheets\n");
    dir.write(ws + "meals/CHARTER.md", "---\narea: household\n---\n# Meals\n");
    dir.write(ws + "stall/CHARTER.md", "---\narea: shop\n---\n# Stall\n");
    dir.write("Notes/bookkeeping/books/corvel.md", "---\nname: Corvel Works\n---\n");
    const std::string q = "Registry/ada/questions/";
    dir.write(q + "a-new.md",
              card("question: \"Which \\\"one\\\"?\"\nasked_at: 2026-11-03T00:00:00Z\nkind: consent\n"));
    dir.write(q + "b-old.md", card("question: Old\nasked_at: 2026-11-01T00:00:00Z\n"));
    dir.write(q + "c-undated.md", card("question: Undated\n"));
    dir.write(q + "d-books.md", card("question: Books\nbooks: corvel\nsuggested_actions: \"Yes | | No\"\n"));
    dir.write(q + "e-ws-late.md", card("question: Late\nworkstream: timesheet\nasked_at: 2026-11-05T00:00:00Z\n"));
    dir.write(q + "f-ws-early.md", card("question: Early\nworkstream: meals\nasked_at: 2026-11-02T00:00:00Z\n"));
    dir.write(q + "g-ws-undated.md", card("question: Undated ws\nworkstream: meals\n"));
    dir.write("Registry/ada/questions/answered.md", "---\nstatus: answered\n---\n");
    dir.write("Registry/bob/questions/h-other.md", card("question: Other\nlist: business\n"));
    home.write("Lurewell/Registry/x/questions/one.md", card("question: Elsewhere\n"));
  }
  models::AreasOverview of(std::optional<std::string> set) {
    return areas_overview(dir.path(), Edition::Tallyfern, home.path(), set);
  }
};

// The slugs in order, with the undated cards without a workstream (whose
// order is the folder listing's) sorted among themselves.
std::vector<std::string> slugs(const std::vector<models::CardSummary>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.slug);
  auto first = std::find_if(cards.begin(), cards.end(), [](const auto& c) { return !c.workstream && !c.asked_at; });
  auto last = std::find_if(first, cards.end(), [](const auto& c) { return c.workstream.has_value(); });
  std::sort(out.begin() + (first - cards.begin()), out.begin() + (last - cards.begin()));
  return out;
}

TEST(AreasOverview, PersonalChoiceWithTwoSets) {
  OverviewVault v;
  const auto o = v.of(std::string("no-such-set"));
  ASSERT_EQ(o.sets.size(), 2u);
  EXPECT_EQ(o.sets[0], (models::SetEntry{"", "Personal", 2}));
  EXPECT_EQ(o.sets[1], (models::SetEntry{"corvel", "Corvel Works", 2}));
  EXPECT_EQ(o.set, "");
  // The card of the other set is left out; cards of no set stay.
  EXPECT_EQ(slugs(o.needs_you),
            (std::vector<std::string>{"a-new", "b-old", "c-undated", "h-other", "g-ws-undated", "f-ws-early"}));
  EXPECT_EQ(o.needs_you[0].question, "Which \"one\"?");
  EXPECT_TRUE(o.needs_you[0].tap_only);
  EXPECT_EQ(o.needs_you[4].area, "household");
  ASSERT_EQ(o.run_here.size(), 1u);
  EXPECT_EQ(o.run_here[0].slug, "household");
  EXPECT_EQ(o.run_here[0].waiting, 2u);
  ASSERT_EQ(o.run_here[0].workstreams.size(), 1u);
  ASSERT_EQ(o.still_tabs.size(), 1u);
  EXPECT_EQ(o.still_tabs[0].tabs, (std::vector<std::string>{"a", "b"}));
  // Its workstream shows under the unplaced ones, not in the tabs area.
  EXPECT_TRUE(o.still_tabs[0].workstreams.empty());
  ASSERT_EQ(o.unplaced.size(), 1u);
  EXPECT_EQ(o.unplaced[0].name, "stall");
  ASSERT_EQ(o.handed_to.size(), 2u);
  EXPECT_EQ(o.handed_to[0], (models::AppHandOver{"lurewell", "Lurewell", "app.lurewell.desktop", {"Garden"}, 1}));
  EXPECT_EQ(o.handed_to[1].app, "quillmoor");
  EXPECT_EQ(o.handed_to[1].waiting, std::nullopt);
  EXPECT_TRUE(o.has_areas);
  EXPECT_EQ(o.first_answer, std::nullopt);
  EXPECT_EQ(o.getting_ready, std::nullopt);
}

TEST(AreasOverview, NamedSetFiltersAreasWorkstreamsAndCards) {
  OverviewVault v;
  const auto o = v.of(std::string("corvel"));
  EXPECT_EQ(o.set, "corvel");
  EXPECT_EQ(slugs(o.needs_you),
            (std::vector<std::string>{"a-new", "b-old", "c-undated", "d-books", "h-other", "e-ws-late"}));
  EXPECT_EQ(o.needs_you[3].suggested_actions, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(o.needs_you[5].books, "corvel");
  ASSERT_EQ(o.run_here.size(), 1u);
  EXPECT_EQ(o.run_here[0].workstreams[0].name, "timesheet");
  ASSERT_EQ(o.handed_to.size(), 1u);
  EXPECT_EQ(o.handed_to[0].areas, std::vector<std::string>{"Music"});
  EXPECT_TRUE(o.unplaced.empty());
  const std::string json = codec::to_json_text(o);
  EXPECT_EQ(json.find("setting_up"), std::string::npos);
  EXPECT_EQ(json.find("help_ticked"), std::string::npos);
  EXPECT_NE(json.find("\"first_answer\":null,\"getting_ready\":null}"), std::string::npos);
}

TEST(AreasOverview, FirstAnswerGettingReadyAndHelpCount) {
  qm::testing::TempDir dir;
  qm::testing::give_persons_setup_receipt(
      dir.path(), dir.write("Registry/ada/questions/setup-business.md",
                            "---\nslug: setup-business\nstatus: answered\n---\n\n## Answer\n\nMeals\n"));
  dir.write("Registry/ada/questions/q.md", card("question: Q\nworkstream: meals\n"));
  dir.write("Notes/hearthly/what-i-help-with.md",
            "---\nrecord: what-i-help-with\nlist: personal\noffered: []\n---\n# What I help with\n\n"
            "- [x] Meal plan and the grocery order\n- [ ] Plan trips and vacations\n");
  auto o = areas_overview(dir.path(), Edition::Tallyfern, {}, std::nullopt);
  EXPECT_TRUE(o.sets.empty());
  EXPECT_EQ(o.getting_ready, kGettingReadyText);
  EXPECT_EQ(o.help_ticked, 1u);
  EXPECT_EQ(o.setting_up, "Setting up what you ticked: 0 of 1 ready. The rest follow by themselves.");
  EXPECT_FALSE(o.has_areas);

  dir.write("Notes/tallyfern/first-answer.md",
            "---\nthings: [\"meals\", 'trip']\nhad_words: true\nleft_out: [car]\n---\n");
  o = areas_overview(dir.path(), Edition::Tallyfern, {}, std::nullopt);
  EXPECT_EQ(o.getting_ready, std::nullopt);
  ASSERT_TRUE(o.first_answer);
  EXPECT_EQ(*o.first_answer, (models::FirstAnswer{"Here's what I heard: 2 things",
                                                  "Each one says the one thing I need to know first. Answer them one "
                                                  "at a time.",
                                                  "Left out, as you said: car.",
                                                  {"meals", "trip"},
                                                  {"car"}}));
  dir.write("Notes/tallyfern/first-answer.md", "---\nthings: [garden]\n---\n");
  EXPECT_EQ(areas_overview(dir.path(), Edition::Tallyfern, {}, std::nullopt).first_answer, std::nullopt);
}

}  // namespace
}  // namespace qm::services
