// Failure sentences that several operations build from one formatted text.
// A failure made from one of them carries only that text: no kind, no code.
// "Join failure text" below is the async runtime's text for a background task
// that did not deliver its value (which task, cancelled or panicked, and the
// panic message when there is one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::base {

// "MCP server terminated: {join failure}": the tool-server task gave no value.
std::string mcp_server_terminated(std::string_view join_failure);
// "MCP server error: {failure}": the tool server stopped with a failure.
std::string mcp_server_error(std::string_view failure);
// "Task join error: {join failure}": a background parse job gave no value.
std::string task_join_error(std::string_view join_failure);
// "Invalid JSON input: {reader failure}. Expected a JSON array of strings."
std::string invalid_json_string_array(std::string_view reader_failure);
// "{source} is not valid JSON: {reader failure}": tool arguments not JSON.
std::string not_valid_json(std::string_view source, std::string_view reader_failure);
// "could not read coordinates from stdin as JSON: {reader failure}"
std::string unreadable_coordinates(std::string_view reader_failure);
// "Download stalled: no data for {}s at {}/{} bytes" (format_download_error).
std::string format_download_error(std::uint64_t stalled_secs, std::uint64_t received, std::uint64_t expected);
// "the delivery stopped: {join failure}": a note delivery task gave no value.
std::string delivery_stopped(std::string_view join_failure);
// "Source {id} not found": no breadcrumb source with that id.
std::string source_not_found(std::string_view source_id);
// "Importer task panicked: {join failure}"
std::string importer_task_panicked(std::string_view join_failure);
// "sqlite: {database failure}": a step of a duplicate merge failed.
std::string sqlite_failure(std::string_view database_failure);
// "join error: {join failure}": a duplicate merge's job gave no value.
std::string join_error(std::string_view join_failure);
// "Failed to get voice memos path: {failure}"
std::string voice_memos_path_failure(std::string_view failure);
// "lock index for photo prune: {lock failure}"
std::string photo_prune_lock_failure(std::string_view lock_failure);
// "Failed to evaluate parser bundle: {script failure}"
std::string parser_bundle_failure(std::string_view script_failure);
// "the recording {path} is not in {folder}"
std::string recording_not_in(std::string_view recording, std::string_view folder);
// "not a question card: {path}"
std::string not_a_question_card(std::string_view path);
// "{label} needs the Photos library, which exists only on macOS (this build
// targets linux). No photo was read, written or skipped."
std::string photos_unavailable_text(std::string_view operation_label);
inline Error photos_unavailable_error(std::string_view operation_label) {
  return Error(photos_unavailable_text(operation_label));
}
// "Failed to read source image: {os failure}"
std::string source_image_unreadable(std::string_view os_failure);
// "Failed to read extracted frame: {os failure}"
std::string extracted_frame_unreadable(std::string_view os_failure);
// "Failed to read converted HEIC: {os failure}"
std::string converted_heic_unreadable(std::string_view os_failure);
// "Could not determine timestamp for media file: {path}"
std::string media_timestamp_unknown(std::string_view path);
// "data/messages/{language}/{table}.json is not a flat string map: {reader
// failure}": a built-in text table is broken, a fault of the program itself.
std::string message_table_fault(std::string_view language, std::string_view table, std::string_view reader_failure);

}  // namespace qm::base
