#include "core-lib/services/film_render/film_people.h"

#include <gtest/gtest.h>

#include <limits>

#include "codec/codec.h"

namespace qm::film {
namespace {

models::LifePerson listed(std::string name, std::uint64_t photos) {
  models::LifePerson p;
  p.name = std::move(name);
  p.photo_count = photos;
  return p;
}

TEST(FilmPeople, EveryFieldCrossesAndEntriesThatDoNotReadBackAreLeftOut) {
  EXPECT_TRUE(film_people({}).empty());

  models::LifePerson ann = listed("Ann", 12);
  ann.slug = "ann";
  ann.relationship = "sister";
  ann.first_seen = "2019-04-02";
  ann.last_seen = "2024-08-30";
  ann.best_photo = "PH-1";
  ann.months = {"2019-04", "2024-08"};
  ann.role = "host";
  ann.child = true;
  // A photo count past what the film's record holds does not read back.
  const auto people =
      film_people({ann, listed("Too many", std::numeric_limits<std::uint64_t>::max()), listed("Bo", 0)});
  ASSERT_EQ(people.size(), 2u);
  const models::Person& first = people[0];
  EXPECT_EQ(first.name, "Ann");
  EXPECT_EQ(first.slug, "ann");
  EXPECT_EQ(first.relationship, "sister");
  EXPECT_EQ(first.photo_count, 12u);
  EXPECT_EQ(first.first_seen, "2019-04-02");
  EXPECT_EQ(first.last_seen, "2024-08-30");
  EXPECT_EQ(first.best_photo, "PH-1");
  EXPECT_EQ(first.months, (std::vector<std::string>{"2019-04", "2024-08"}));
  EXPECT_EQ(first.role, "host");
  EXPECT_TRUE(first.child);
  EXPECT_EQ(people[1].name, "Bo");
  EXPECT_EQ(people[1].relationship, std::nullopt);  // null reads back as none, not ""
}

TEST(FilmPeople, AListingEntryIsWrittenWithEveryKeyInOrder) {
  EXPECT_EQ(codec::to_json_text(listed("Bo", 3)),
            R"({"name":"Bo","slug":null,"relationship":null,"photo_count":3,"first_seen":null,"last_seen":null,)"
            R"("best_photo":null,"months":[],"role":null,"child":false})");
}

}  // namespace
}  // namespace qm::film
