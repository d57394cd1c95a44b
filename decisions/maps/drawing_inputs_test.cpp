#include "decisions/maps/drawing_inputs.h"

#include <gtest/gtest.h>

namespace qm::decisions::maps {
namespace {

TEST(DrawingInputs, LabelsAndIds) {
  EXPECT_EQ(drawing_id_slug("Café & Co. 2024"), "caf-co-2024");
  EXPECT_EQ(drawing_id_slug("--x--"), "x");
  const GraphTexts en = graph_texts(*map_vocabulary(base::Edition::Lurewell));
  EXPECT_EQ(en.locale, "en");
  EXPECT_EQ(date_label(en, "2025-03-07", "2025-12-31"), "7 Mar");
  EXPECT_EQ(date_label(en, "2025-03-07", "2024-12-31"), "7 Mar 2025");
  EXPECT_EQ(date_label(en, "2025-03-07", ""), "7 Mar 2025");
  EXPECT_EQ(date_label(en, "soon", "2025-01-01"), "soon");
  GraphTexts de = en;
  de.locale = "de";
  EXPECT_EQ(date_label(de, "2025-03-07", "2025-12-31"), "7. März");
  EXPECT_EQ(field_label(en, "first_seen"), "First Seen");
  EXPECT_EQ(field_label(en, "partner_sales"), "Partner sales");  // the vocabulary's label
  EXPECT_EQ(field_label(en, "channel"), "Channel");
  EXPECT_EQ(label_words(" x"), (std::vector<std::string>{"", "X"}));
  EXPECT_EQ(label_words("ßa URL"), (std::vector<std::string>{"SSa", "Url"}));
  EXPECT_EQ(en.today_and_future, "TODAY · FUTURE →");
}

TEST(DrawingInputs, TheDrawingsWordsInThePersonsLanguage) {
  const auto words = *map_vocabulary(base::Edition::Tallyfern);
  // English from the table is the built-in wording.
  const GraphTexts built_in = graph_texts(words), en = graph_texts(words, locale_chain("en"));
  EXPECT_EQ(en.past_arrow, built_in.past_arrow);
  EXPECT_EQ(en.counted_not_named, built_in.counted_not_named);
  EXPECT_EQ(en.since, built_in.since);
  const GraphTexts de = graph_texts(*map_vocabulary(base::Edition::Tallyfern, locale_chain("de")), locale_chain("de"));
  EXPECT_EQ(de.locale, "de");
  EXPECT_EQ(de.past_arrow, "← VERGANGENHEIT");
  EXPECT_EQ(de.people_heading, "Personen");
  EXPECT_EQ(de.sector_hints.at("audience"), "Menschen, die dir folgen");
  EXPECT_EQ(fill_placeholders(de.since, {{"date", "5. März"}}), "seit 5. März");
  // A language without texts keeps the English words.
  EXPECT_EQ(graph_texts(words, locale_chain("is")).people_heading, "People");
}

TEST(DrawingInputs, SelectionsOfTheSummary) {
  MapScreen screen;
  Summary& s = screen.summary;
  s.sectors = {"organic", "team", "paid"};
  auto cell = [](std::string sector, std::int64_t ring, Count count, std::map<std::string, std::uint64_t> owners = {}) {
    Cell c;
    c.sector = std::move(sector);
    c.ring = ring;
    c.count = std::move(count);
    c.by_owner = std::move(owners);
    return c;
  };
  s.cells = {cell("team", 2, {"at_least", 2}, {{"ann", 1}, {"bo", 1}}), cell("team", 5, {"at_least", 1}, {{"ann", 1}}),
             cell("Team", 3, {"at_least", 1}, {{"zed", 1}}), cell("organic", 0, {"exact", 4}),
             cell("paid", 5, {"exact", 0})};
  EXPECT_EQ(map_team_members(s), (std::vector<std::string>{"ann", "bo", "ann"}));
  const NetworkViewInput input = network_view_input(screen);
  EXPECT_EQ(input.team_owners, (std::vector<std::string>{"ann", "bo"}));
  EXPECT_EQ(input.not_counted, (std::vector<std::string>{"organic"}));

  struct Edge {
    std::string kind, from, to;
  };
  const std::vector<Edge> edges{{"touched", "p:ann", "a:blog"},
                                {"touched", "a:x", "a:blog"},
                                {"part_of", "p:bo", "a:blog"},
                                {"touched", "p:", "a:blog"},
                                {"touched", "p:cy", "a:other"}};
  EXPECT_EQ(touching_party_keys(edges, "a:blog"), (std::vector<std::string>{"p:ann", "p:"}));
}

}  // namespace
}  // namespace qm::decisions::maps
