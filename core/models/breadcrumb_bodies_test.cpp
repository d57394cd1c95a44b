#include "core/models/breadcrumb_bodies.h"

#include <gtest/gtest.h>

#include "core/models/config_sources.h"
#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::malformed;
using testing::read_ok;
using testing::refusal;

TEST(BreadcrumbBodies, SyncAndToggle) {
  EXPECT_EQ(read_ok<SyncBody>("{}"), SyncBody{});
  EXPECT_EQ(read_ok<SyncBody>(R"({"source_id":null})"), SyncBody{});
  EXPECT_EQ(read_ok<SyncBody>("[]"), SyncBody{});
  EXPECT_EQ(read_ok<SyncBody>(R"({"source_id":""})"), (SyncBody{""}));
  EXPECT_EQ(refusal<SyncBody>(R"({"source_id":["a"]})"),
            "source_id: invalid type: sequence, expected a string at line 1 column 13");
  EXPECT_EQ(read_ok<ToggleBody>(R"({"enabled":false})").enabled, false);
  EXPECT_EQ(refusal<ToggleBody>("{}"), "missing field `enabled` at line 1 column 2");
  EXPECT_EQ(refusal<ToggleBody>("[]"),
            "invalid length 0, expected struct ToggleBody with 1 element at line 1 column 2");
}

TEST(BreadcrumbBodies, PhoneHealthDays) {
  EXPECT_EQ(read_ok<PhoneHealthBody>(R"({"days":[]})").days.size(), 0u);
  auto minimal = read_ok<PhoneHealthBody>(R"({"days":[{"date":"2026-03-01","tz":"+0100"}]})");
  ASSERT_EQ(minimal.days.size(), 1u);
  PhoneHealthDay day;
  day.date = "2026-03-01";
  day.tz = "+0100";
  EXPECT_EQ(minimal.days[0], day);
  EXPECT_EQ(minimal.days[0].v, 1u);
  EXPECT_EQ(read_ok<PhoneHealthDay>(R"([2,"2026-03-01","+0100"])").v, 2u);

  auto full = read_ok<PhoneHealthBody>(
      R"({"days":[{"v":2,"date":"2026-03-02","tz":"-0500","steps":null,"resting_hr":58,"unknown":{"a":[1]},)"
      R"("workouts":[{"type":"run","start":"2026-03-02T07:00:00-05:00","end":"2026-03-02T07:30:00-05:00",)"
      R"("distance_m":5000,"kcal":null}],)"
      R"("sums":{"steps":[[61,10],[63,12.5]],"floors":[]},"levels":{"hr":[[0,60,72.5]]},)"
      R"("spans":[{"kind":"mood","start":"2026-03-02T09:00:00-05:00","valence":-0.4,"labels":["tired"],)"
      R"("daily":true},{"kind":"workout","start":"s","end":"e","route_start":[52.5,13.4],"route_end":null}]}]})");
  ASSERT_EQ(full.days.size(), 1u);
  const PhoneHealthDay& d = full.days[0];
  EXPECT_EQ(d.v, 2u);
  EXPECT_EQ(d.steps, std::nullopt);
  EXPECT_EQ(d.resting_hr, 58);
  ASSERT_EQ(d.workouts.size(), 1u);
  EXPECT_EQ(d.workouts[0],
            (PhoneHealthWorkout{"run", "2026-03-02T07:00:00-05:00", "2026-03-02T07:30:00-05:00", 5000, std::nullopt}));
  EXPECT_EQ(d.sums.at("steps"), (std::vector<std::array<double, 2>>{{61, 10}, {63, 12.5}}));
  EXPECT_EQ(d.sums.at("floors").size(), 0u);
  EXPECT_EQ(d.levels.at("hr"), (std::vector<std::array<double, 3>>{{0, 60, 72.5}}));
  ASSERT_EQ(d.spans.size(), 2u);
  EXPECT_EQ(d.spans[0].end, "");
  EXPECT_EQ(d.spans[0].valence, -0.4);
  EXPECT_EQ(d.spans[0].labels, (std::vector<std::string>{"tired"}));
  EXPECT_EQ(d.spans[0].daily, true);
  EXPECT_EQ(d.spans[1].route_start, (std::array<double, 2>{52.5, 13.4}));
  EXPECT_EQ(d.spans[1].route_end, std::nullopt);
  // A signal key given twice keeps its later list.
  EXPECT_EQ(
      read_ok<PhoneHealthDay>(R"({"date":"d","tz":"z","sums":{"steps":[[1,1]],"steps":[[2,2]]}})").sums.at("steps"),
      (std::vector<std::array<double, 2>>{{2, 2}}));

  EXPECT_EQ(refusal<PhoneHealthBody>(R"({"days":[{"date":"d","tz":"z"},{"date":"d"}]})"),
            "days[1]: missing field `tz` at line 1 column 43");
  EXPECT_EQ(refusal<PhoneHealthBody>(R"({"days":[{"date":"d","tz":"z","steps":1234.5}]})"),
            "days[0].steps: invalid type: floating point `1234.5`, expected i64 at line 1 column 44");
  EXPECT_EQ(refusal<PhoneHealthBody>(R"({"days":[{"date":"d","tz":"z","distance_m":1500.5}]})"),
            "days[0].distance_m: invalid type: floating point `1500.5`, expected i64 at line 1 column 49");
  EXPECT_EQ(refusal<PhoneHealthBody>(R"({"days":[{"date":"d","tz":"z","sums":null}]})"),
            "days[0].sums: invalid type: null, expected a map at line 1 column 41");
  EXPECT_EQ(refusal<PhoneHealthBody>(R"({"days":[{"date":"d","tz":"z","workouts":null}]})"),
            "days[0].workouts: invalid type: null, expected a sequence at line 1 column 45");
  EXPECT_EQ(refusal<PhoneHealthBody>(R"({"days":[{"date":"d","tz":"z","levels":{"hr":[[0,60]]}}]})"),
            "days[0].levels.hr[0]: invalid length 2, expected an array of length 3 at line 1 column 52");
  EXPECT_EQ(malformed<PhoneHealthBody>(R"({"days":[{"date":"d","tz":"z","sums":{"steps":[[0,1,2]]}}]})"),
            "days[0].sums.steps[0]: trailing characters at line 1 column 53");
  EXPECT_EQ(refusal<PhoneHealthBody>(R"({"days":[{"v":-1,"date":"d","tz":"z"}]})"),
            "days[0].v: invalid value: integer `-1`, expected u32 at line 1 column 16");
  EXPECT_EQ(refusal<PhoneHealthBody>(R"({"days":[{"v":4294967296,"date":"d","tz":"z"}]})"),
            "days[0].v: invalid value: integer `4294967296`, expected u32 at line 1 column 24");
  EXPECT_EQ(
      refusal<PhoneHealthBody>(R"({"days":[{"date":"d","tz":"z","spans":[{"kind":"mood","start":"s","end":null}]}]})"),
      "days[0].spans[0].end: invalid type: null, expected a string at line 1 column 76");
  EXPECT_EQ(refusal<PhoneHealthBody>(
                R"({"days":[{"date":"d","tz":"z","workouts":[{"type":"t","start":"s","end":"e","distance_m":null}]}]})")
                .substr(0, 4),
            "read");
  EXPECT_EQ(refusal<PhoneHealthBody>("[]"),
            "invalid length 0, expected struct PhoneHealthBody with 1 element at line 1 column 2");
  EXPECT_EQ(refusal<PhoneHealthDay>("[]"),
            "invalid length 1, expected struct PhoneHealthDay with 14 elements at line 1 column 2");
  EXPECT_EQ(refusal<PhoneHealthDay>(R"([1])"),
            "invalid length 1, expected struct PhoneHealthDay with 14 elements at line 1 column 3");
  EXPECT_EQ(refusal<PhoneHealthDay>(R"([1,"d"])"),
            "invalid length 2, expected struct PhoneHealthDay with 14 elements at line 1 column 7");
  EXPECT_EQ(refusal<PhoneHealthWorkout>(R"(["run","s"])"),
            "invalid length 2, expected struct PhoneHealthWorkout with 5 elements at line 1 column 11");
  EXPECT_EQ(refusal<Span>(R"(["mood"])"), "invalid length 1, expected struct Span with 13 elements at line 1 column 8");
}

}  // namespace
}  // namespace qm::models
