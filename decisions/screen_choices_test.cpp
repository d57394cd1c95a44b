#include "decisions/screen_choices.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "decisions/json_members.h"

namespace qm::decisions {
namespace {

TEST(ScreenChoices, NamesProgramsAndWords) {
  EXPECT_EQ(pick_listed_or_first("Home", {"home", "work"}), "home");
  EXPECT_EQ(pick_listed_or_first("work", {"home", "work"}), "work");
  EXPECT_EQ(pick_listed_or_first("x", {}), "");
  EXPECT_EQ(plugin_install_commands(base::Edition::Hearthly), std::nullopt);
  EXPECT_EQ(plugin_install_commands(base::Edition::Tallyfern)->second, "/plugin install tallyfern@brambleway");
  EXPECT_EQ(plugin_install_commands(base::Edition::Tonewell)->first, "/plugin marketplace add brambleway/plugins");
  EXPECT_EQ(join_folder_file("C:\\a\\/", "x.exe"), "C:\\a\\x.exe");
  EXPECT_EQ(missing_program_message("d.exe", std::string("C:\\app"), std::nullopt),
            "d.exe is missing. This installation is damaged \u2014 reinstalling fixes it. Looked in: C:\\app\\d.exe, "
            "C:\\qmapp\\d.exe");
  const std::tuple<const char*, const char*, bool> words[] = {
      {"Rent, March", "rent", true}, {"house-rent", "rent", true}, {"parental", "rent", false}, {"", "rent", false},
      {"parking", "park", false},    {"parking", "parking", true}, {"árent", "rent", false},    {"x", "", false}};
  for (const auto& [text, word, in] : words) EXPECT_EQ(contains_word(text, word), in) << text << " / " << word;
  EXPECT_TRUE(is_live_bet_of_sector("food", std::string("food"), std::string("live")));
  EXPECT_FALSE(is_live_bet_of_sector("food", std::string("food"), std::nullopt));
}

TEST(ScreenChoices, ScreenWordsAndDates) {
  const auto one = processing_failure_rows(1, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].first, "1 transcription failed");
  EXPECT_EQ(processing_failure_rows(0, 1234)[0].first, "1,234 captions failed");
  EXPECT_EQ(counts_heading(2019), "Counts for 2019");
  EXPECT_EQ(counts_heading(std::nullopt), "All-time counts");
  EXPECT_EQ(photos_in_year(1500, 2020), "1,500 photos in 2020");
  const std::pair<const char*, std::optional<std::string>> dates[] = {{"2025-03-14T10:00", "14 Mar 2025"},
                                                                      {"2025-13-01", std::nullopt},
                                                                      {"2025-03", std::nullopt},
                                                                      {"2025-03-00", "0 Mar 2025"},
                                                                      {"2025-+3-+4", "4 Mar 2025"}};
  for (const auto& [text, label] : dates) EXPECT_EQ(archive_date_label(text), label) << text;
  EXPECT_EQ(people_tab_empty("network", true)->first, "No co-occurrences yet");
  EXPECT_EQ(people_tab_empty("network", false)->first, "No people yet");
  EXPECT_EQ(people_tab_empty("other", true), std::nullopt);
  EXPECT_EQ(jpeg_data_url(std::string("ab")), "data:image/jpeg;base64,YWI=");
  EXPECT_EQ(jpeg_data_url(std::nullopt), std::nullopt);
}

TEST(ScreenChoices, SendBackNamesYearlyCountsAndNonEmptyTexts) {
  EXPECT_EQ(send_back_reason_names({OffReason::broken, OffReason::writing_ai, OffReason::not_good_enough}),
            (std::vector<std::string>{"broken", "writing_ai", "not_good_enough"}));
  EXPECT_TRUE(send_back_reason_names({}).empty());

  const auto years = yearly_counts_json({{2021, 1, 2, 3, 4}, {2019, 10, 0, 0, 5}});
  ASSERT_EQ(years.size(), 2u);
  EXPECT_EQ(json::to_text(years[0]),
            R"({"photos":10,"time_entries":5,"total":15,"videos":0,"voice_memos":0,"year":2019})");
  EXPECT_EQ(years[1].find("total")->as_i64(), 10);

  auto value = json::parse(R"({"a":"x","empty":"","n":3,"nil":null})");
  ASSERT_TRUE(value);
  EXPECT_EQ(json_nonempty_text(*value, "a"), "x");
  for (const char* key : {"empty", "n", "nil", "missing"})
    EXPECT_EQ(json_nonempty_text(*value, key), std::nullopt) << key;
  EXPECT_EQ(json_nonempty_text(json::Value("a"), "a"), std::nullopt);
}

}  // namespace
}  // namespace qm::decisions
