#include "core-lib/services/record_list_steps.h"

#include <gtest/gtest.h>

#include <ctime>

#include "base/civil_days.h"
#include "platform/testing/scoped_env.h"

namespace qm::services {
namespace {

TEST(RecordListSteps, OcrBatchSkipsAndStopsAtTheLimit) {
  std::vector<index::OcrCandidate> photos;
  for (int i = 0; i < 300; ++i) photos.push_back({"p" + std::to_string(i), "u" + std::to_string(i)});
  auto batch = take_ocr_batch(photos, {}, 250);
  ASSERT_EQ(batch.size(), 250u);
  EXPECT_EQ(batch.back().file_path, "p249");
  std::set<std::string> skip;
  for (int i = 0; i < 10; ++i) skip.insert("p" + std::to_string(i * 7));
  batch = take_ocr_batch(photos, skip, 250);
  ASSERT_EQ(batch.size(), 250u);
  EXPECT_EQ(batch.front().file_path, "p1");
  EXPECT_EQ(batch.back().file_path, "p259");
  EXPECT_TRUE(take_ocr_batch(photos, {}, 0).empty());
}

TEST(RecordListSteps, JoinSectionLines) {
  EXPECT_EQ(join_section_lines({{"Blank", {"", "  ", "\t"}},
                                {"Story", {"", "First line", "", "second", "", ""}},
                                {"Empty", {}},
                                {"Space", {"\u00a0x\u3000"}}}),
            (std::vector<std::pair<std::string, std::string>>{{"Story", "First line\n\nsecond"}, {"Space", "x"}}));
}

TEST(RecordListSteps, RunningCloseRunsOfOnePeriod) {
  const std::vector<models::RunSummary> runs = {
      {.period = "2025-03", .books = "home", .status = "running"},
      {.period = "2025-03", .books = "shop", .status = "Running"},
      {.period = "2025-03", .books = "farm", .status = std::nullopt},
      {.period = "2025-04", .books = "home", .status = "running"},
      {.period = "2025-03", .books = "cafe", .status = "running"},
  };
  const auto kept = keep_running_close_runs(runs, "2025-03");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].books, "home");
  EXPECT_EQ(kept[1].books, "cafe");
}

TEST(RecordListSteps, NamesFromFrontMatter) {
  EXPECT_EQ(names_from_front_matter({{"shop", "---\nname: The Shop\n---\nbody"},
                                     {"bare", "no front matter"},
                                     {"unnamed", "---\nrecord: map\n---\n"}}),
            (std::vector<std::pair<std::string, std::string>>{
                {"shop", "The Shop"}, {"bare", "bare"}, {"unnamed", "unnamed"}}));
}

TEST(RecordListSteps, WorkstreamNamesOfArea) {
  std::vector<models::WorkstreamSummary> w(4);
  w[0].name = "books", w[0].area = "home";
  w[1].name = "garden", w[1].area = "Home";
  w[2].name = "loose";
  w[3].name = "meals", w[3].area = "home";
  EXPECT_EQ(workstream_names_of_area(w, "home"), (std::vector<std::string>{"books", "meals"}));
  EXPECT_TRUE(workstream_names_of_area(w, "").empty());
}

}  // namespace
}  // namespace qm::services
