#include "decisions/maps/session_lines.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace qm::decisions::maps {
namespace {

json::Value parse_lines(std::string_view text) { return *json::parse(text); }

TEST(TranscriptLines, ToolSummaries) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"command": "ls -la"})", "Bash: ls -la"},      {R"({"command": ["git", "status", 3]})", "Bash: git status"},
      {R"({"command": "  ", "path": "/x"})", "Bash"},    {R"({"zeta": "z", "alpha": "a"})", "Bash: a"},
      {R"("first line\r\nsecond")", "Bash: first line"}, {R"(null)", "Bash"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(tool_call_summary("Bash", parse_lines(input)), want) << input;
  EXPECT_EQ(clip_text("a  b\n c", 10), "a b c");
  EXPECT_EQ(clip_text(std::string(301, 'x'), 300), std::string(299, 'x') + "…");
  EXPECT_EQ(clip_text("ab cd", 4), "ab…");
  EXPECT_EQ(clip_text("ab", 0), "…");
  EXPECT_EQ(harness_kind_from_word("Claude"), std::nullopt);
  EXPECT_EQ(harness_kind_from_word("codex"), AgentHarnessKind::codex);
}

TEST(TranscriptLines, TheMessagesTypedToTheAgent) {
  const std::string claude =
      R"({"type":"user","message":{"role":"user","content":"the first prompt"}})"
      "\n"
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"said by the user"}]}})"
      "\n"
      R"({"type":"user","message":{"content":[{"type":"tool_result","content":"user output"}]}})"
      "\n"
      R"({"type":"user","isSidechain":true,"message":{"content":"a subagent's task"}})"
      "\n"
      "{\"user\" broken\n"
      R"(  {"type":"user","message":{"content":[{"type":"text","text":"an "},{"type":"image"},{"type":"text","text":"answer"}]}})"
      "\r\n";
  EXPECT_EQ(user_messages(AgentHarnessKind::claude_code, claude),
            (std::vector<std::string>{"the first prompt", "an answer"}));
  const std::string codex =
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"go"}]}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"user"}]}})"
      "\n"
      R"({"type":"event_msg","payload":{"type":"user_message","message":"go"}})"
      "\n";
  EXPECT_EQ(user_messages(AgentHarnessKind::codex, codex), std::vector<std::string>{"go"});
  EXPECT_TRUE(user_messages(AgentHarnessKind::codex, claude).empty());
}

TEST(TranscriptLines, ClaudeAndCodexTails) {
  const std::string claude =
      R"({"type":"assistant","timestamp":"2025-03-01T10:00:00.5+01:00","message":{"content":[{"type":"text","text":"one"}]}})"
      "\n"
      R"({"type":"assistant","isSidechain":true,"message":{"content":[{"type":"text","text":"side"}]}})"
      "\n"
      "not json\n\n"
      R"(  {"type":"assistant","isSidechain":"true","message":{"content":[{"type":"text","text":"a"},{"type":"tool_use","name":"Bash","input":{"command":"ls"}},{"type":"text","text":"c"}]}})"
      "\r\n";
  auto recent = recent_transcript_lines(AgentHarnessKind::claude_code, claude, 2, 300);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0], (Message{std::nullopt, "tool", "Bash: ls"}));
  EXPECT_EQ(recent[1].text, "c");
  recent = recent_transcript_lines(AgentHarnessKind::claude_code, claude, 5, 300);
  ASSERT_EQ(recent.size(), 4u);
  EXPECT_EQ(recent[0].text, "one");
  EXPECT_EQ(recent[0].at, 1740819600);
  EXPECT_TRUE(recent_transcript_lines(AgentHarnessKind::claude_code, claude, 0, 300).empty());

  const std::string codex =
      R"({"type":"response_item","payload":{"type":"function_call","name":"exec","arguments":"not json"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"function_call","name":"exec","arguments":"{\"cmd\":\"make\"}"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"local_shell_call","action":{"command":["git","log"]}}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"done"}]}})"
      "\n";
  recent = recent_transcript_lines(AgentHarnessKind::codex, codex, 5, 300);
  ASSERT_EQ(recent.size(), 4u);
  EXPECT_EQ(recent[0].text, "exec");
  EXPECT_EQ(recent[1].text, "exec: make");
  EXPECT_EQ(recent[2].text, "shell: git log");
  EXPECT_EQ(recent[3], (Message{std::nullopt, "said", "done"}));
}

TEST(RoundSessions, RowsFiltersAndLines) {
  const json::Value input = parse_lines(R"({
    "sessions": ["bare", "scan", "other", "work", 7],
    "parsed": [
      {"session": "scan", "cadence": "growth_round", "spawned_at": 1.0},
      {"session": "scan", "cadence": "workstream"},
      {"session": "other", "cadence": "map-scan", "map": "other", "spawned_at": 12},
      {"session": "work", "cadence": "workstream"}
    ],
    "progress": [
      {"session": "scan", "recent": [{"kind": "said", "text": "a\n  b"}], "moved_at": -3, "now": "x", "transcript": "true"},
      {"session": "other", "recent": [{"text": "no kind"}], "transcript": true}
    ]})");
  const auto all = round_session_rows(input, std::nullopt, 300);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].session, "bare");
  EXPECT_TRUE(all[0].recent.empty());
  EXPECT_FALSE(all[0].transcript);
  EXPECT_EQ(all[1].cadence, "growth_round");
  EXPECT_EQ(all[1].spawned_at, std::nullopt);
  EXPECT_EQ(all[1].recent.at(0).text, "a b");
  EXPECT_EQ(all[1].moved_at, -3);
  EXPECT_FALSE(all[1].transcript);
  EXPECT_TRUE(all[2].recent.empty());
  EXPECT_TRUE(all[2].transcript);
  EXPECT_EQ(all[2].spawned_at, 12);
  const auto shop = round_session_rows(input, "shop", 300);
  ASSERT_EQ(shop.size(), 1u);
  EXPECT_EQ(shop[0].session, "scan");

  EXPECT_EQ(session_times_line("09:00", "09:30"), "Started 09:00 · last moved 09:30");
  EXPECT_EQ(session_times_line(std::nullopt, "09:30"), "Last moved 09:30");
  EXPECT_EQ(session_times_line(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(message_line({std::nullopt, "tool", "Bash: ls"}), "› Bash: ls");
  EXPECT_EQ(message_line({std::nullopt, "said", "Done."}), "Done.");
}

}  // namespace
}  // namespace qm::decisions::maps
