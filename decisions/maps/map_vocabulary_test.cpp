#include "decisions/maps/map_vocabulary.h"

#include <gtest/gtest.h>

namespace qm::decisions::maps {
namespace {

TEST(MapVocabulary, EditionsAndTheirTables) {
  EXPECT_FALSE(map_vocabulary(base::Edition::Hearthly));
  EXPECT_FALSE(map_vocabulary(base::Edition::Tonewell));
  const auto q = *map_vocabulary(base::Edition::Quillmoor);
  const auto l = *map_vocabulary(base::Edition::Lurewell);
  const auto t = *map_vocabulary(base::Edition::Tallyfern);
  EXPECT_FALSE(l.ring_hints);
  EXPECT_EQ(q.ring_hints->size(), 5u);
  EXPECT_EQ(t.ring_hints->size(), 9u);
  EXPECT_EQ(q.ring_names.back(), "Family");
  EXPECT_EQ(l.ring_names.at(8), "Ambassador");
  EXPECT_EQ(l.sectors.front().first, "organic");
  EXPECT_EQ(l.sectors.back().first, "paid");
  EXPECT_EQ(q.views.front(), (std::pair<std::string, std::string>{"map", "People"}));
  EXPECT_EQ(t.count_many, "{n} clients work with {name}");
  EXPECT_EQ(t.party_word.first, "person or organisation");
  EXPECT_TRUE(t.meetings_first);
  EXPECT_FALSE(l.meetings_first);
  EXPECT_EQ(l.inner_band_label, "USING IT · 5–8");
  EXPECT_EQ(l.sector_hints[2].second, "Everyone’s own relationships");
  EXPECT_EQ(q.paying_label, "");
  EXPECT_EQ(l.at_least_prefix, "At least ");
}

}  // namespace
}  // namespace qm::decisions::maps

namespace qm::decisions::maps {
namespace {

TEST(MapVocabulary, TheScreensWordsInThePersonsLanguage) {
  // English from the table is the built-in record, field by field.
  const auto built_in = *map_vocabulary(base::Edition::Tallyfern);
  const auto en = *map_vocabulary(base::Edition::Tallyfern, locale_chain("en"));
  EXPECT_EQ(en.ring_names, built_in.ring_names);
  EXPECT_EQ(en.ring_hints, built_in.ring_hints);
  EXPECT_EQ(en.sectors, built_in.sectors);
  EXPECT_EQ(en.sector_hints, built_in.sector_hints);
  EXPECT_EQ(en.role_names, built_in.role_names);
  EXPECT_EQ(en.roles, built_in.roles);
  EXPECT_EQ(en.views, built_in.views);
  for (auto field : {&MapVocabulary::ask_placeholder, &MapVocabulary::paying_label, &MapVocabulary::inner_rings_link,
                     &MapVocabulary::inner_band_label, &MapVocabulary::outer_ring_label,
                     &MapVocabulary::market_unknown_label, &MapVocabulary::count_unknown, &MapVocabulary::count_one,
                     &MapVocabulary::count_many, &MapVocabulary::first_seen_label}) {
    EXPECT_EQ(en.*field, built_in.*field);
  }

  // Every shown text changes in German and Japanese; the keys stay.
  for (const char* tag : {"de", "ja"}) {
    const auto v = *map_vocabulary(base::Edition::Tallyfern, locale_chain(tag));
    for (std::size_t i = 0; i < v.ring_names.size(); ++i) {
      EXPECT_NE(v.ring_names[i], built_in.ring_names[i]) << tag << " ring " << i;
      EXPECT_NE((*v.ring_hints)[i], (*built_in.ring_hints)[i]) << tag << " hint " << i;
    }
    // Tab labels may share a loanword ("Pipeline"); the map's own is translated.
    for (std::size_t i = 0; i < v.views.size(); ++i) EXPECT_EQ(v.views[i].first, built_in.views[i].first);
    EXPECT_NE(v.views.front().second, built_in.views.front().second) << tag;
    EXPECT_EQ(v.sectors.front().first, "organic");
    EXPECT_NE(v.market_unknown_label, built_in.market_unknown_label);
    EXPECT_NE(v.ask_placeholder.find("{name}"), std::string::npos);
  }
  // Japanese keeps one plural form: "one" says it too, never the English.
  const auto ja = *map_vocabulary(base::Edition::Tallyfern, locale_chain("ja"));
  EXPECT_EQ(ja.count_one, ja.count_many);
  // The editions the table does not speak for keep their English words.
  EXPECT_EQ(map_vocabulary(base::Edition::Lurewell, locale_chain("de"))->views,
            map_vocabulary(base::Edition::Lurewell)->views);
  EXPECT_FALSE(map_vocabulary(base::Edition::Hearthly, locale_chain("de")));
}

TEST(MapVocabulary, CountLinesTakeTheLanguagesPluralForm) {
  const auto words = [](const char* tag) { return *map_vocabulary(base::Edition::Tallyfern, locale_chain(tag)); };
  const struct {
    const char* tag;
    std::uint64_t n;
    const char* line;
  } cases[] = {
      {"en", 1, "1 client works with Rovu"},     {"en", 0, "0 clients work with Rovu"},
      {"pl", 1, "Z Rovu współpracuje 1 klient"}, {"pl", 3, "Z Rovu współpracuje 3 klientów"},
      {"ru", 2, "С Rovu работают 2 клиента"},    {"ru", 5, "С Rovu работают 5 клиентов"},
      {"ru", 21, "С Rovu работает 21 клиент"},   {"ja", 1, "Rovuと取引している顧客：1件"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_line(words(c.tag), c.n, "Rovu", locale_chain(c.tag)), c.line) << c.tag << " " << c.n;
  }
}

}  // namespace
}  // namespace qm::decisions::maps
