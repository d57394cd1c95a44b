#include "core-lib/services/time_logs/time_log_note.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "platform/testing/temp_dir.h"

namespace qm::time_logs {
namespace {

TEST(TimeLogNote, FrontMatterBlocks) {
  EXPECT_EQ(extract_time_log_frontmatter("\n\n---\na: 1\n---\nbody"), "a: 1");
  EXPECT_EQ(extract_time_log_frontmatter("text\n---\na: 1\n---\n"), std::nullopt);
  EXPECT_EQ(extract_time_log_frontmatter("---\na: 1\nbody without a close"), std::nullopt);
  EXPECT_EQ(extract_time_log_frontmatter("---\ntitle: a---b\n---\n"), "title: a");
}

TEST(TimeLogNote, EventPayloadsOfEachKind) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"type: time-data\nhour: 9",
       R"({"category":null,"client":null,"date":null,"file_type":"time-data","hour":9,"path":"p",)"
       R"("project":null,"reported_mins":null,"tracked_mins":null})"},
      {"type: time-log-summary\ntracked_hours: 1.5\nclients: [rovu, beta]\nprojects: []",
       R"({"category":null,"client":"rovu, beta","date":null,"file_type":"time-log-summary","hour":null,)"
       R"("path":"p","project":"","reported_mins":null,"tracked_mins":90.0})"},
      {"type: time-data\nhour: nine", R"({"category":null,"client":null,"date":null,"file_type":null,"hour":null,)"
                                      R"("path":"p","project":null,"reported_mins":null,"tracked_mins":null})"},
      {"type: Time-Data\nhour: 9", R"({"category":null,"client":null,"date":null,"file_type":null,"hour":null,)"
                                   R"("path":"p","project":null,"reported_mins":null,"tracked_mins":null})"},
      {"foo: 1", R"({"category":null,"client":null,"date":null,"file_type":null,"hour":null,)"
                 R"("path":"p","project":null,"reported_mins":null,"tracked_mins":null})"},
  };
  for (const auto& [block, payload] : cases) {
    SCOPED_TRACE(block);
    EXPECT_EQ(json::to_text(time_logs_updated_payload("p", time_log_note_fields(block))), payload);
  }

  qm::testing::TempDir dir;
  EXPECT_EQ(read_time_log_note(dir.write("a.md", "no front matter")).error().message(), "No frontmatter found");
  EXPECT_FALSE(read_time_log_note(dir / "missing.md"));
  EXPECT_EQ(read_time_log_note(dir.write("b.md", "---\ntype: time-data\ndate: 2024-01-15\n---\n"))->date, "2024-01-15");
}

}  // namespace
}  // namespace qm::time_logs
