#include "decisions/screen_records.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "decisions/money_paths.h"
#include "platform/testing/temp_dir.h"

namespace qm::decisions {
namespace {

json::Value parse_screen_json(std::string_view text) { return *json::parse(text); }

TEST(ScreenRecords, IdentitiesAndPeriods) {
  const auto rows = identity_rows(parse_screen_json(R"([
      {"id": "ada", "display_name": "Ada L", "demo_dataset_root": "/demo"},
      {"id": "bo", "display_name": 7, "demo_dataset_root": ""},
      {"display_name": "no id"}, {"id": 3}, "x"])"));
  EXPECT_EQ(rows, (std::vector<IdentityRow>{{"ada", "Ada L", true}, {"bo", "bo", false}}));
  EXPECT_EQ(codec::to_json_text(rows[0]), R"({"id":"ada","name":"Ada L","demo":true})");
  EXPECT_TRUE(identity_rows(parse_screen_json(R"({"id": "x"})")).empty());
  EXPECT_EQ(periods_with_entry(parse_screen_json(R"([{"period": "2025-01", "has_entry": true},
      {"period": "2025-02", "has_entry": "true"}, {"period": 3, "has_entry": true}, {"has_entry": true}])")),
            std::vector<std::string>{"2025-01"});
  const auto records = period_records(parse_screen_json(R"([
      {"period": "  ", "books": "x"},
      {"period": " 2025-03 ", "books": "   ", "status": " closed ",
       "interruptions": [{"started": "a", "stopped": "b"}, {"started": "open"}]},
      {"period": "2025-04", "interruptions": {"started": "a", "stopped": "b"}}])"));
  EXPECT_EQ(records, (std::vector<PeriodRecord>{{"2025-03", std::nullopt, "closed", {{"a", "b"}}},
                                                {"2025-04", std::nullopt, std::nullopt, {}}}));
}

TEST(ScreenRecords, Sessions) {
  const json::Value sessions = parse_screen_json(R"([
      {"session": "a", "message": "hi", "question": 5, "resets_at": "10:00", "cadence": "weekly",
       "period": "2025-W01", "spawned_at": -12, "map": "rovu"},
      {"session": "b", "spawned_at": 1.5, "resets_at": 3},
      {"session": "c", "spawned_at": 18446744073709551615},
      {"message": "no session"}])");
  EXPECT_EQ(session_messages(sessions), (std::vector<TextPair>{{"a", "hi"}, {"b", ""}, {"c", ""}}));
  EXPECT_EQ(session_questions(sessions), (std::vector<TextPair>{{"a", ""}, {"b", ""}, {"c", ""}}));
  EXPECT_EQ(session_resets(sessions)[0].second, "10:00");
  EXPECT_EQ(session_resets(sessions)[1].second, std::nullopt);
  const auto rows = session_rows(sessions);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (SessionRow{"a", "weekly", "2025-W01", -12, "rovu"}));
  EXPECT_EQ(rows[1].spawned_at, std::nullopt);
  EXPECT_EQ(rows[2].spawned_at, std::nullopt);
  EXPECT_EQ(interruption_spans(parse_screen_json(R"([{"started": "a", "stopped": "b"}, {"started": "c"}])")),
            (std::vector<TextPair>{{"a", "b"}}));
}

TEST(ScreenRecords, NotesOfFolders) {
  qm::testing::TempDir dir;
  dir.write("f/a.md", "alpha\n");
  dir.write("f/b.md.md", "beta\n");
  dir.write("f/plain", "plain\n");
  dir.write("f/blank.md", "\n  \n\t\n");
  dir.write("secret.md", "outside\n");
  dir.write("f/lines/l.md", "line\n");
  dir.write("f/evidence/e.pdf.md", "evidence\n");
  dir.write("f/rows/r1.md", "row\n");
  const std::filesystem::path f = dir / "f";
  EXPECT_EQ(folder_notes({"a.md", "b.md.md", "plain", "blank.md", "missing.md", "../secret.md", "..", ""}, f),
            (std::vector<TextPair>{{"a", "alpha\n"}, {"b", "beta\n"}, {"plain", "plain\n"}}));
  EXPECT_EQ(line_notes({"l.md", "a.md"}, f), (std::vector<TextPair>{{"l", "line\n"}}));
  EXPECT_EQ(evidence_notes({"e.pdf.md"}, f), (std::vector<TextPair>{{"evidence/e.pdf.md", "evidence\n"}}));
  EXPECT_EQ(row_notes({"r1", "r2", "../rows/r1"}, f), (std::vector<TextPair>{{"r1", "row\n"}}));
  const std::filesystem::path views = money_path(dir.path(), std::nullopt, MoneyEntry::views);
  dir.write(views.lexically_relative(dir.path()).string() + "/v.md", "view\n");
  EXPECT_EQ(view_notes({"v.md"}, dir.path(), std::nullopt), (std::vector<TextPair>{{"v", "view\n"}}));
  EXPECT_EQ(read_nonblank_file(dir / "f"), std::nullopt);
}

TEST(ScreenRecords, NumbersAndRuns) {
  EXPECT_EQ(number_pieces({"x", "-", "+7", "12", "", "99999999999999999999", "-0", "1 "}),
            (std::vector<std::int64_t>{7, 12, 0}));
  const std::function<std::vector<int>(std::string_view)> runs = [](std::string_view set) {
    return set == "home" ? std::vector<int>{1, 2} : std::vector<int>{};
  };
  EXPECT_EQ(set_period_runs<int>({"home", "shop", "home"}, runs),
            (std::vector<std::pair<std::string, int>>{{"home", 1}, {"home", 2}, {"home", 1}, {"home", 2}}));
}

}  // namespace
}  // namespace qm::decisions
