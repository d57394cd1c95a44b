#include "base/error_texts.h"

#include <gtest/gtest.h>

namespace qm::base {
namespace {

TEST(ErrorTexts, SentencesAsTheSystemShowsThem) {
  const std::pair<std::string, std::string_view> cases[] = {
      {mcp_server_terminated("task 7 panicked"), "MCP server terminated: task 7 panicked"},
      {mcp_server_error("bind"), "MCP server error: bind"},
      {task_join_error("task 3 was cancelled"), "Task join error: task 3 was cancelled"},
      {invalid_json_string_array("expected value at line 1 column 1"),
       "Invalid JSON input: expected value at line 1 column 1. Expected a JSON array of strings."},
      {not_valid_json("--args", "EOF"), "--args is not valid JSON: EOF"},
      {unreadable_coordinates("x"), "could not read coordinates from stdin as JSON: x"},
      {format_download_error(30, 1024, 18446744073709551615ull),
       "Download stalled: no data for 30s at 1024/18446744073709551615 bytes"},
      {delivery_stopped("c"), "the delivery stopped: c"},
      {source_not_found("garmin-1"), "Source garmin-1 not found"},
      {importer_task_panicked("p"), "Importer task panicked: p"},
      {sqlite_failure("database is locked"), "sqlite: database is locked"},
      {join_error("j"), "join error: j"},
      {voice_memos_path_failure("f"), "Failed to get voice memos path: f"},
      {photo_prune_lock_failure("poisoned"), "lock index for photo prune: poisoned"},
      {parser_bundle_failure("SyntaxError"), "Failed to evaluate parser bundle: SyntaxError"},
      {recording_not_in("/a/b.m4a", "/c"), "the recording /a/b.m4a is not in /c"},
      {not_a_question_card("/v/q.md"), "not a question card: /v/q.md"},
      {photos_unavailable_error("photos_search").display(),
       "photos_search needs the Photos library, which exists only on macOS (this build targets linux). No photo "
       "was read, written or skipped."},
      {source_image_unreadable("No such file or directory (os error 2)"),
       "Failed to read source image: No such file or directory (os error 2)"},
      {extracted_frame_unreadable("e"), "Failed to read extracted frame: e"},
      {converted_heic_unreadable("e"), "Failed to read converted HEIC: e"},
      {media_timestamp_unknown("/m/IMG_1.jpg"), "Could not determine timestamp for media file: /m/IMG_1.jpg"},
      {message_table_fault("de", "home", "trailing characters"),
       "data/messages/de/home.json is not a flat string map: trailing characters"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace qm::base
