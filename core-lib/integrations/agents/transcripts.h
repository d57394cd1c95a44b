// Which agent runs in a round session and where its own conversation log
// lies: a small record "<session>.transcript" in the private sessions folder,
// written when the round starts and again once the log has been found.
//
//   std::string id = new_agent_session_id();          // given to Claude Code
//   record_claude_transcript(name, id);
//   RecentTranscript r = recent_transcript(name);     // known, last 5 messages
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/maps/record_forms.h"

namespace qm::agents {

struct Record {
  std::string engine;
  std::optional<std::string> id;
  std::optional<std::int64_t> since;
  std::optional<std::string> path;
  friend bool operator==(const Record&, const Record&) = default;
};

struct RecentTranscript {
  bool known = false;
  std::vector<decisions::maps::Message> recent;
};

std::string new_agent_session_id();
std::filesystem::path transcript_record_path(std::string_view session_name);
void write_transcript_record(std::string_view session_name, const Record& record);
std::optional<Record> read_transcript_record(std::string_view session_name);
void record_claude_transcript(std::string_view session_name, std::string_view agent_session_id);
void record_codex_transcript(std::string_view session_name, std::int64_t since);
std::optional<std::string> session_for_agent_session_id(std::string_view agent_session_id);
RecentTranscript recent_transcript(std::string_view session_name);
// Whether a message in the session's agent log holds this text, alone or run
// together with other text (white space compared loosely); none when its log
// is not known.
std::optional<bool> transcript_holds_message(std::string_view session_name, std::string_view text);
// Whether the session's agent log holds a message that begins with `start`
// and contains `text` anywhere (both compared loosely, as above); none when
// its log is not known.
std::optional<bool> transcript_holds_message_within(std::string_view session_name, std::string_view start,
                                                    std::string_view text);

}  // namespace qm::agents

namespace qm::codec {
template <>
inline constexpr auto describe<agents::Record> = record<agents::Record>(
    "Record", field(&agents::Record::engine, "engine"), field(&agents::Record::id, "id").omit_if_none(),
    field(&agents::Record::since, "since").omit_if_none(), field(&agents::Record::path, "path").omit_if_none());
}  // namespace qm::codec
