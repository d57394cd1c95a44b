#include "desktop-app/screen_kit/screen_operations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(ScreenOperations, MediaCountsLabelsAndFolderNames) {
  auto db = base::sqlite::Connection::open_in_memory();
  ASSERT_TRUE(db);
  auto row = db->prepare("SELECT 9, NULL, NULL, NULL, NULL, 2, 3, 4, 5");
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->step().value_or(false));
  EXPECT_EQ(json::to_text(media_counts_from_row(*row, 1).value()),
            R"({"photos":0,"time_entries":0,"total":0,"videos":0,"voice_memos":0})");
  EXPECT_EQ(media_counts_from_row(*row, 5).value().find("total")->as_i64(), 14);

  const auto en = decisions::locale_chain("en");
  EXPECT_EQ(app_label_of("attached_label", en), "Attached");
  EXPECT_EQ(app_label_of("no_such_key_here", en), "no_such_key_here");

  const fs::path folder = fs::temp_directory_path() / ("qm-names-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  EXPECT_TRUE(dir_file_names(folder).empty());
  fs::create_directories(folder / "b");
  std::ofstream(folder / "a.md") << "";
  EXPECT_EQ(dir_file_names(folder), (std::vector<std::string>{"a.md", "b"}));
  fs::remove_all(folder);
}

TEST(ScreenOperations, RunningAgesAndTheMonthsPeople) {
  const std::pair<std::int64_t, std::string_view> ages[] = {
      {-5, "just started"},  {89, "just started"},        {90, "1 min ago"},
      {3599, "59 min ago"},  {3600, "about an hour ago"}, {7199, "about an hour ago"},
      {7200, "2 hours ago"}, {172799, "47 hours ago"},    {172800, "2 days ago"}};
  for (const auto& [elapsed, text] : ages) EXPECT_EQ(running_session_age(1000, 1000 + elapsed), text) << elapsed;
  EXPECT_EQ(running_session_age(std::nullopt, 5), "started at an unknown time");
  const auto people =
      month_people(json::parse(R"({"people":[{"name":"Ada","role":"aunt"},{"name":3},"Bo",{"name":"Cy"}]})").value());
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].second, "aunt");
  EXPECT_EQ(people[1].first, "Cy");
  EXPECT_FALSE(people[1].second);
  EXPECT_TRUE(month_people(json::parse(R"({"people":{}})").value()).empty());
}

}  // namespace
}  // namespace qm::desktop
