#include "core-lib/services/time_logs/time_log_generator.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/testing/log_capture.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::time_logs {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) { return platform::read_file(p).value_or("<missing>"); }

// The file with its write time blanked.
std::string without_timestamp(std::string text) {
  return std::regex_replace(text, std::regex(R"("timestamp": "[^"]*")"), R"("timestamp": "T")");
}

TEST(TimeLogSourceHash, HashesUtf16Units) {
  EXPECT_EQ(time_log_source_hash(""), "45h");
  EXPECT_EQ(time_log_source_hash("abc"), "3772q3");
  // A character outside the BMP counts as its two surrogate units; a long
  // text wraps around 32 bits.
  EXPECT_EQ(time_log_source_hash("\xF0\x9F\x92\xA1"), "4lyo3");
  EXPECT_EQ(time_log_source_hash(std::string(40, 'a')), "70nwpf");
  EXPECT_NE(time_log_source_hash("abd"), time_log_source_hash("abc"));
}

TEST(TimeLogSettings, PluginSettingsOrDefaults) {
  struct Case {
    std::optional<std::string> file;
    std::string folder;
    double factor;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "time-logs", 1.0},
      {R"({"timeTracking": {}})", "time-logs", 1.0},
      {R"({"other": 1, "timeTracking": {"logsFolder": "work", "reportingFactor": 0.8}})", "work", 0.8},
      {R"({"timeTracking": {"reportingFactor": 2}})", "time-logs", 2.0},
      {R"({"timeTracking": {"logsFolder": "a"}, "timeTracking": {"logsFolder": "b"}})", "time-logs", 1.0},
      {R"({"timeTracking": {"reportingFactor": "x"}})", "time-logs", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("no file"));
    qm::testing::TempDir dir;
    if (c.file) dir.write(".obsidian/plugins/quillmoor-ai/data.json", *c.file);
    testing::LogCapture logs;
    EXPECT_EQ(time_logs_folder_setting(dir.path()), c.folder);
    EXPECT_EQ(reporting_factor_setting(dir.path()), c.factor);
    const bool twice = c.file && c.file->find("logsFolder\": \"a") != std::string::npos;
    if (twice) {
      EXPECT_EQ(logs.count("Failed to parse Obsidian plugin settings"), 2);
    }
  }
}

constexpr std::string_view kNote = "start 2024-01-15 09:00\n09:45, wrote the report\n";

constexpr std::string_view kDataFile = R"({
  "metadata": {
    "sourceHash": "HASH",
    "parseStatus": "OK",
    "timestamp": "T",
    "sourcePath": "time-logs/2024/rovu.md",
    "reportingFactor": 1.0
  },
  "entries": [
    {
      "category": "Uncategorized",
      "client": null,
      "date": "2024-01-15",
      "dateRaw": "\t2024-01-15 09:45",
      "gmtTimestamp": "2024-01-15 09:45",
      "hours": 0.75,
      "hoursRounded": 0.75,
      "lineWithoutDate": " 45min wrote the report",
      "project": null,
      "sessionMeta": {
        "session_ref": "start 2024-01-15 09:00",
        "tzFirst": "UTC"
      },
      "text": " wrote the report",
      "ts": 1705311900,
      "tz": "UTC"
    }
  ]
})";

TEST(TimeLogGenerator, WritesDataFilesAndSkipsUnchangedNotes) {
  qm::testing::TempDir dir;
  const fs::path logs = dir / "time-logs";
  const fs::path out = dir / "parsed-time-logs";
  dir.write("time-logs/2024/rovu.md", kNote);
  dir.write("time-logs/.hidden/h.md", "---\nreporting_factor: 0.5\n---\nstart 2024-01-15 09:00\n10:00, x\n");
  dir.write("time-logs/NOTES.MD", kNote);
  dir.write("time-logs/broken.md", "just words\n");

  testing::LogCapture logs_seen;
  Result<GenerationSummary> first = generate_all_time_log_data(logs, out, 1.0, false);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->total, 3u);
  EXPECT_EQ(first->parsed_count, 3u);
  EXPECT_TRUE(first->errors.empty());
  // Sorted by path: .hidden/h.md, 2024/rovu.md, broken.md.
  ASSERT_EQ(first->parsed.size(), 3u);
  EXPECT_EQ(first->parsed[1].source_path, "time-logs/2024/rovu.md");
  EXPECT_FALSE(first->parsed[1].had_previous);
  EXPECT_EQ(first->parsed[1].new_minutes, 45);
  EXPECT_EQ(first->parsed[2].status, "Failed");
  EXPECT_EQ(logs_seen.count("Tracked minutes changed for time-logs/2024/rovu.md: (none) -> 45"), 1);

  std::string want(kDataFile);
  want.replace(want.find("HASH"), 4, time_log_source_hash(kNote));
  const std::string written = read(out / "2024/rovu/data.json");
  EXPECT_EQ(without_timestamp(written), want);
  EXPECT_TRUE(
      std::regex_search(written, std::regex(R"("timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00")")));
  EXPECT_NE(read(out / ".hidden/h/data.json").find("\"reportingFactor\": 0.5"), std::string::npos);
  EXPECT_NE(read(out / "broken/data.json").find("\"parseStatus\": \"Failed\""), std::string::npos);

  Result<GenerationSummary> again = generate_all_time_log_data(logs, out, 1.0, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->skipped_count, 3u);
  EXPECT_EQ(again->parsed_count, 0u);

  dir.write("time-logs/2024/rovu.md", std::string(kNote) + "10:30, more\n");
  Result<GenerationSummary> edited = generate_all_time_log_data(logs, out, 1.0, false);
  ASSERT_TRUE(edited);
  ASSERT_EQ(edited->parsed.size(), 1u);
  EXPECT_TRUE(edited->parsed[0].had_previous);
  EXPECT_EQ(edited->parsed[0].previous_minutes, 45);
  EXPECT_EQ(edited->parsed[0].new_minutes, 90);

  Result<GenerationSummary> forced = generate_all_time_log_data(logs, out, 1.0, true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->parsed_count, 3u);
}

TEST(TimeLogGenerator, FrontMatterFactorRulesAndFailures) {
  struct Case {
    std::string note;
    std::string factor;
  };
  const std::vector<Case> cases = {
      {"---\nreporting_factor: 0.5\n---\n", "0.5"},
      {"---\r\nreporting_factor: 0.25\r\n---\r\n", "0.25"},
      {"---\nreporting_factor: abc\nreporting_factor: 0.5\n---\n", "0.8"},
      {"text\n---\nreporting_factor: 0.5\n---\n", "0.8"},
      {"---\n---\nreporting_factor: 0.5\n", "0.8"},
  };
  Result<TimeLogParser> parser = TimeLogParser::create();
  ASSERT_TRUE(parser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    qm::testing::TempDir dir;
    const fs::path note = dir.write("n.md", c.note + std::string(kNote));
    GenerateOutcome o = generate_time_log_data(note, dir / "out/n", "time-logs/n.md", 0.8, *parser, false);
    ASSERT_TRUE(std::holds_alternative<Parsed>(o));
    EXPECT_NE(read(dir / "out/n/data.json").find("\"reportingFactor\": " + c.factor + "\n"), std::string::npos);
  }

  qm::testing::TempDir dir;
  const fs::path bad = dir.write("bad.md", "\xff\xfe not text");
  GenerateOutcome o = generate_time_log_data(bad, dir / "out/bad", "time-logs/bad.md", 1, *parser, false);
  ASSERT_TRUE(std::holds_alternative<Error>(o));
  EXPECT_TRUE(std::get<Error>(o).message().starts_with("Failed to read source file: "));
  EXPECT_FALSE(fs::exists(dir / "out/bad"));

  // A missing folder is no notes, not a failure.
  Result<GenerationSummary> none = generate_all_time_log_data(dir / "absent", dir / "out", 1, false);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->total, 0u);
}

}  // namespace
}  // namespace qm::time_logs
