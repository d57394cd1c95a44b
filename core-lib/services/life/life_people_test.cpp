#include "core-lib/services/life/life_people.h"

#include <gtest/gtest.h>

#include "core-lib/services/life/life_test_support.h"

#include <fstream>

#include "codec/codec.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

using life_testing::write;

models::LifeNoteSummary month(std::string period, std::vector<models::MonthPerson> people) {
  models::LifeNoteSummary s;
  s.period = std::move(period);
  s.people = std::move(people);
  return s;
}

TEST(LifePeople, NotesAndMonthsMerge) {
  qm::testing::TempDir dir;
  write(dir / "alice/people/me.md", "---\nname: Alice\nis_me: true\n---\n");
  write(dir / "alice/people/ann-smith.md", "---\nname: Ann\nphoto_count: 12\nrelationship_to_user: ' Child '\n---\n");
  write(dir / "alice/people/bob.md", "---\nname: Bob\nslug: bobby\nphoto_count: '12'\n---\n");
  write(dir / "alice/people/nameless.md", "---\nname: '  '\nslug: x\n---\n");
  write(dir / "alice/people/Vov.MD", "---\nname: Vov\n---\n");
  write(dir / "alice/people/neg.md", "---\nname: Neg\nphoto_count: -3\n---\n");
  const std::vector<models::LifeNoteSummary> months = {
      month("2024-03", {{"Vov", std::nullopt, "partner", false}, {"Alice", std::nullopt, std::nullopt, false}}),
      month("2024-01", {{"Vov", std::nullopt, "friend", true}, {"Robert", "bobby", std::nullopt, false}}),
      month("2023-05", {{"ann", "unknown-slug", std::nullopt, false}}),
  };
  auto view = list_life_people(dir.path(), months);
  ASSERT_TRUE(view.me);
  EXPECT_EQ(view.me->name, "Alice");
  EXPECT_TRUE(view.me->months.empty());
  std::vector<std::string> names;
  for (const auto& p : view.people) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Vov", "Ann", "Alice", "Bob", "Neg"}));
  const auto& vov = view.people[0];
  EXPECT_EQ(vov.months, (std::vector<std::string>{"2024-01", "2024-03"}));
  EXPECT_EQ(vov.role, "partner");
  EXPECT_TRUE(vov.child);
  EXPECT_EQ(view.people[1].slug, "ann-smith");
  EXPECT_EQ(view.people[1].relationship, "Child");
  EXPECT_TRUE(view.people[1].child);
  EXPECT_EQ(view.people[1].months, (std::vector<std::string>{"2023-05"}));
  EXPECT_EQ(view.people[3].photo_count, 0u);
  EXPECT_EQ(view.people[3].months, (std::vector<std::string>{"2024-01"}));
  EXPECT_EQ(view.people[4].photo_count, 0u);
}

TEST(LifePeople, NothingGivesNullOwnerAndNoPeople) {
  qm::testing::TempDir dir;
  EXPECT_EQ(codec::to_json_text(list_life_people(dir / "missing", {})), R"({"me":null,"people":[]})");
}

}  // namespace
}  // namespace qm::life
