// The person's work streams: the workstreams of the area "Your work
// streams", each with its next steps and its goals files, and the section a
// workstream round's prompt carries for the round that makes the streams,
// the two goals rounds and the round on one stream.
//
//   if (auto text = streams_round_prompt(vault, "tallyfern", "biz-week-goals", "2026-11-23")) prompt += *text;
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::services {

// What the streams read of a workstream: its folder name, the title of its
// charter and the slug of the area it belongs to.
struct WorkstreamEntry {
  std::string name;
  std::string title;
  std::optional<std::string> area;
  friend bool operator==(const WorkstreamEntry&, const WorkstreamEntry&) = default;
};

// The workstreams under Notes/<folder word>/workstreams with a charter, by
// name; none when the folder cannot be listed.
std::vector<WorkstreamEntry> list_workstream_entries(const std::filesystem::path& vault, std::string_view folder_word);

// The work streams: the workstreams of the area "Your work streams", the
// stream-making workstream "biz-streams" left out.
std::vector<WorkstreamEntry> work_streams_section(const std::filesystem::path& vault, std::string_view folder_word);

// The streams section of the workstream round `slug` on `today`
// (YYYY-MM-DD): the making, weekly-goals or month-and-year text, the text of
// the stream of that name, or nothing.
std::optional<std::string> streams_round_prompt(const std::filesystem::path& vault, std::string_view folder_word,
                                                std::string_view slug, std::string_view today);

}  // namespace qm::services
