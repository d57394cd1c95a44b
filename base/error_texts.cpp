#include "base/error_texts.h"

#include <fmt/core.h>

#include "platform/system.h"

namespace qm::base {

std::string mcp_server_terminated(std::string_view join_failure) {
  return fmt::format("MCP server terminated: {}", join_failure);
}
std::string mcp_server_error(std::string_view failure) { return fmt::format("MCP server error: {}", failure); }
std::string task_join_error(std::string_view join_failure) { return fmt::format("Task join error: {}", join_failure); }
std::string invalid_json_string_array(std::string_view reader_failure) {
  return fmt::format("Invalid JSON input: {}. Expected a JSON array of strings.", reader_failure);
}
std::string not_valid_json(std::string_view source, std::string_view reader_failure) {
  return fmt::format("{} is not valid JSON: {}", source, reader_failure);
}
std::string unreadable_coordinates(std::string_view reader_failure) {
  return fmt::format("could not read coordinates from stdin as JSON: {}", reader_failure);
}
std::string format_download_error(std::uint64_t stalled_secs, std::uint64_t received, std::uint64_t expected) {
  return fmt::format("Download stalled: no data for {}s at {}/{} bytes", stalled_secs, received, expected);
}
std::string delivery_stopped(std::string_view join_failure) {
  return fmt::format("the delivery stopped: {}", join_failure);
}
std::string source_not_found(std::string_view source_id) { return fmt::format("Source {} not found", source_id); }
std::string importer_task_panicked(std::string_view join_failure) {
  return fmt::format("Importer task panicked: {}", join_failure);
}
std::string sqlite_failure(std::string_view database_failure) { return fmt::format("sqlite: {}", database_failure); }
std::string join_error(std::string_view join_failure) { return fmt::format("join error: {}", join_failure); }
std::string voice_memos_path_failure(std::string_view failure) {
  return fmt::format("Failed to get voice memos path: {}", failure);
}
std::string photo_prune_lock_failure(std::string_view lock_failure) {
  return fmt::format("lock index for photo prune: {}", lock_failure);
}
std::string parser_bundle_failure(std::string_view script_failure) {
  return fmt::format("Failed to evaluate parser bundle: {}", script_failure);
}
std::string recording_not_in(std::string_view recording, std::string_view folder) {
  return fmt::format("the recording {} is not in {}", recording, folder);
}
std::string not_a_question_card(std::string_view path) { return fmt::format("not a question card: {}", path); }
std::string photos_unavailable_text(std::string_view operation_label) {
  return fmt::format(
      "{} needs the Photos library, which exists only on macOS (this build targets {}). No photo was read, "
      "written or skipped.",
      operation_label, platform::kOsWord);
}
std::string source_image_unreadable(std::string_view os_failure) {
  return fmt::format("Failed to read source image: {}", os_failure);
}
std::string extracted_frame_unreadable(std::string_view os_failure) {
  return fmt::format("Failed to read extracted frame: {}", os_failure);
}
std::string converted_heic_unreadable(std::string_view os_failure) {
  return fmt::format("Failed to read converted HEIC: {}", os_failure);
}
std::string media_timestamp_unknown(std::string_view path) {
  return fmt::format("Could not determine timestamp for media file: {}", path);
}
std::string message_table_fault(std::string_view language, std::string_view table, std::string_view reader_failure) {
  return fmt::format("data/messages/{}/{}.json is not a flat string map: {}", language, table, reader_failure);
}

}  // namespace qm::base
