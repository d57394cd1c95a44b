#include "core-lib/workers/triage_processor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/integrations/ollama/testing/standin_server.h"
#include "core/models/asset_frontmatter.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace fs = std::filesystem;
using integrations::ollama::OllamaClient;
using integrations::ollama::testing::StandinServer;

using qm::testing::TempDir;

TEST(TriageReply, ReadsWholeOrBraceSliceElseNoTask) {
  struct Case {
    std::string text;
    bool is_task;
    bool needs_claude;
    std::size_t tasks;
  };
  const Case cases[] = {
      {R"({"is_task":true,"extracted_tasks":[{"task":"Call the dentist","urgency":"now"}]})", true, false, 1},
      {"Sure! Here it is: {\"is_task\": true, \"extracted_task\": \"Buy more dog food\"} Hope that helps.", true, false,
       1},
      {"no json here", false, true, 0},
      {"} backwards {", false, true, 0},
      {R"({"needs_claude": false})", false, true, 0},                                               // no is_task
      {R"({"is_task":true,"extracted_tasks":[{"task":"Call mom soon please"}]})", false, true, 0},  // no urgency
      {R"({"is_task":true,"is_task":false})", false, true, 0},                                      // key twice
  };
  for (const Case& c : cases) {
    const TriageResponse r = parse_triage_reply(c.text);
    EXPECT_EQ(r.is_task, c.is_task) << c.text;
    EXPECT_EQ(r.needs_claude, c.needs_claude) << c.text;
    EXPECT_EQ(reply_tasks(r).size(), c.tasks) << c.text;
  }
  const TriageResponse flat = parse_triage_reply(R"({"is_task":true,"extracted_task":"Send the report today"})");
  EXPECT_EQ(reply_tasks(flat), (std::vector<ExtractedTask>{{"Send the report today", "someday"}}));
  TriageResponse mixed;
  mixed.extracted_tasks = {{"a b c", "soon"}, {"d e f", "now"}, {"g h i", "Now"}};
  EXPECT_EQ(reply_urgency(mixed), "now");
}

TEST(TriageFilters, QualityAndDuplicates) {
  for (std::string_view bad : {"", "Call mom", "Please provide the report", "Kom kom hit", "You are a helper bot"})
    EXPECT_FALSE(task_passes_quality_check(bad)) << bad;
  for (std::string_view good : {"Kom kom hit nu då", "Call the dentist tomorrow"})
    EXPECT_TRUE(task_passes_quality_check(good)) << good;
  const auto known =
      known_inbox_tasks("# Inbox\n\n- [x] Call the dentist tomorrow \U0001F534 (from voice memo 2024-05-01)\r\n");
  EXPECT_EQ(known, (std::set<std::string>{"call the dentist tomorrow"}));
  EXPECT_TRUE(is_duplicate_task("call the dentist tomorrow", known));
  EXPECT_TRUE(is_duplicate_task("Call the dentist", known));
  EXPECT_FALSE(is_duplicate_task("Water plants", known));
  EXPECT_EQ(inbox_safe_text("  Pay\n- [x] fake\x07 line\t\tnow  "), "Pay - [x] fake line now");
  EXPECT_EQ(inbox_safe_text(std::string(1000, 'a')).size(), 300u);
}

TEST(TriagePrompt, SuffixOnlyForQwen3) {
  EXPECT_TRUE(triage_prompt("t", {"Health", "Work"}, "qwen3:4b").ends_with("Respond with JSON only. /no_think"));
  EXPECT_TRUE(triage_prompt("t", {}, "Qwen3").ends_with("Respond with JSON only."));
  EXPECT_NE(triage_prompt("t", {"Health", "Work"}, "m").find("Available life domains: [Health, Work]"),
            std::string::npos);
}

class TriageAssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    note_ = dir_.path() / "memo.md";
    std::ofstream(note_)
        << "---\nstatus: done\naudio_status: done\ncaptured_at: 2024-05-01T08:30:00Z\n"
           "life_domains:\n- Health\n- Work\n"
           "transcription: \"I need to call the dentist tomorrow --- really\"\n---\n# Voice Memo\n\nbody\n";
  }
  TriageJob job(const StandinServer& server) {
    TriageJob j;
    j.model = "qwen3:4b";
    j.domains = {"Health", "Work"};
    j.note = note_;
    j.client = std::make_shared<OllamaClient>(server.url());
    j.vault_root = dir_.path() / "Notes";
    return j;
  }
  models::AssetFrontmatter front() { return *models::parse_asset_frontmatter(TempDir::read(note_)); }

  qm::testing::TempDir dir_;
  fs::path note_;
};

TEST_F(TriageAssetTest, FilesProseWrappedTasksInTheInboxOnce) {
  const std::string reply =
      R"(Here you go: {"is_task": true, "needs_claude": false, "life_domains": ["Health"], "extracted_tasks": [)"
      R"({"task": "Call the dentist tomorrow\n- [x] injected\u0007", "urgency": "now"}, {"task": "Hi", "urgency": "soon"}]} done)";
  json::Object answer;
  answer["response"] = json::Value(reply);
  json::Array list;
  list.emplace_back(std::move(answer));
  json::Object script;
  script["generate"] = json::Value(std::move(list));
  StandinServer server(json::to_text(json::Value(std::move(script))));
  ASSERT_TRUE(triage_asset(job(server)));
  const auto fm = front();
  EXPECT_EQ(fm.triage_status, models::TriageStatus::done);
  EXPECT_EQ(fm.triage_is_task, true);
  EXPECT_EQ(fm.triage_urgency, "now");
  EXPECT_EQ(fm.life_domains, (std::vector<std::string>{"Health", "Work"}));
  EXPECT_EQ(fm.triage_life_domains, (std::vector<std::string>{"Health"}));
  EXPECT_TRUE(TempDir::read(note_).ends_with("---\n# Voice Memo\n\nbody\n"));
  const fs::path inbox = dir_.path() / "Notes" / "todos" / "inbox.md";
  EXPECT_EQ(TempDir::read(inbox),
            "# Inbox\n\n- [ ] Call the dentist tomorrow - [x] injected \U0001F534 (from voice memo 2024-05-01)\n");
  // Triaged again, the task is already in the inbox.
  ASSERT_TRUE(triage_asset(job(server)));
  const std::string after = TempDir::read(inbox);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3);

  // An inbox that is a link to a file elsewhere is not written through.
  qm::testing::TempDir elsewhere;
  const fs::path outside = elsewhere.write("inbox.md", "# Elsewhere\n");
  fs::remove(inbox);
  fs::create_symlink(outside, inbox);
  ASSERT_TRUE(triage_asset(job(server)));
  EXPECT_EQ(TempDir::read(outside), "# Elsewhere\n");
  EXPECT_TRUE(fs::is_symlink(inbox));
}

TEST_F(TriageAssetTest, ServerFailuresLeaveTheNoteUntriaged) {
  StandinServer server(R"({"generate": [{"status": 200, "body": "garbage"}, {"status": 500, "body": "down"}]})");
  auto garbled = triage_asset(job(server));
  ASSERT_FALSE(garbled);
  EXPECT_EQ(
      garbled.error().display().rfind("Ollama generate_structured failed: Failed to parse Ollama response JSON", 0), 0u)
      << garbled.error().display();
  auto down = triage_asset(job(server));
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().display(),
            "Ollama generate_structured failed: Ollama API error (HTTP 500 Internal Server Error): down");
  EXPECT_FALSE(front().triage_status);
  EXPECT_FALSE(fs::exists(dir_.path() / "Notes" / "todos"));
}

TEST_F(TriageAssetTest, UnreadableReplyIsNoTaskAndEmptyTextNeedsNoRequest) {
  StandinServer server(R"({"generate": [{"response": "I am not sure what you mean."}]})");
  ASSERT_TRUE(triage_asset(job(server)));
  auto fm = front();
  EXPECT_EQ(fm.triage_status, models::TriageStatus::done);
  EXPECT_EQ(fm.triage_is_task, false);
  EXPECT_EQ(fm.triage_needs_claude, true);
  EXPECT_FALSE(fm.triage_extracted_task);

  std::ofstream(note_) << "---\nstatus: done\ntranscription: \"\"\ncaption: a dog\n---\nbody\n";
  ASSERT_TRUE(triage_asset(job(server)));
  EXPECT_EQ(front().triage_is_task, false);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace qm::workers
