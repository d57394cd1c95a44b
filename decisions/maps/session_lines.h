// What a coding agent's session lately said and did, read from the tail of
// its JSON Lines transcript, and the rows of the live round sessions that
// the status text prints.
//
//   auto recent = recent_transcript_lines(AgentHarnessKind::claude_code, tail, 5, 300);
//   for (const Message& m : recent) print(message_line(m));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/maps/record_forms.h"

namespace qm::decisions::maps {

enum class AgentHarnessKind { claude_code, codex };

std::optional<AgentHarnessKind> harness_kind_from_word(std::string_view word);
std::vector<Message> recent_transcript_lines(AgentHarnessKind harness, std::string_view transcript,
                                             std::size_t max_entries, std::size_t max_chars);
// Every message the person or a program typed to the agent (its prompts),
// oldest first, as the log holds them.
std::vector<std::string> user_messages(AgentHarnessKind harness, std::string_view transcript);
std::string tool_call_summary(std::string_view name, const json::Value& input);
// One line of at most `max_chars` characters, ending in "…" when cut.
std::string clip_text(std::string_view text, std::size_t max_chars);
std::optional<json::Value> parse_json_text(std::string_view text);

struct RoundSessionRow {
  std::string session;
  std::optional<std::string> cadence;
  std::optional<std::string> map;
  std::optional<std::int64_t> spawned_at;
  std::vector<Message> recent;
  std::optional<std::int64_t> moved_at;
  std::optional<std::string> now;
  bool transcript = false;
};

std::vector<RoundSessionRow> round_session_rows(const json::Value& input, std::optional<std::string_view> map_filter,
                                                std::size_t max_chars);
std::optional<std::string> session_times_line(std::optional<std::string_view> started,
                                              std::optional<std::string_view> last_moved);
std::string message_line(const Message& message);

}  // namespace qm::decisions::maps
