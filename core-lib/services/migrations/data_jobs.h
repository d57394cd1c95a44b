// The on-demand data jobs that repair notes in place while the daemon runs:
// duplicate cleanup of photos (same cloud identifier) and voice memos (same
// source hash), photo notes renamed after their cloud identifier, missing
// cloud identifiers and voice memo titles filled in. Each reports on its own
// progress event and answers a summary. Blocking: run on the blocking pool.
//
// Nothing is deleted on the index's word alone: a duplicate group is cleaned
// only when every path lies inside the registry folder, the kept note exists
// and still carries the group's identifier, and every note to delete, read
// again, carries it too; otherwise the whole group is left as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/maintenance_jobs.h"
#include "platform/error.h"

namespace qm::migrations {

Result<std::string> dedup_cloud_ids(const runtime::EventEmitter& emitter);
Result<std::string> dedup_voice_memos(const runtime::EventEmitter& emitter);
Result<std::string> rename_cloud_id_files(const runtime::EventEmitter& emitter);
Result<std::string> backfill_cloud_ids(const runtime::EventEmitter& emitter);
Result<std::string> backfill_voice_memo_titles(const runtime::EventEmitter& emitter);

// The rank of a photo note among its duplicates, from its first 50 lines.
std::int32_t dedup_note_score(const std::filesystem::path& note);
// The rank of a voice memo among its duplicates.
std::uint64_t voice_memo_keep_score(const services::VoiceMemoRow& row);
// The path holds "/YYYY/MM/DD/" of the capture time's UTC date.
bool path_in_capture_date_folder(std::string_view path, std::optional<std::int64_t> captured_at);
// The file stem of a photo note: the identifier with "/" as "_".
std::string cloud_id_file_stem(std::string_view cloud_identifier);
// The note with "cloud_identifier: <id>" after each local identifier line;
// none when it has a cloud identifier already or no local identifier line.
std::optional<std::string> insert_cloud_identifier_line(std::string_view text, std::string_view cloud_identifier);

}  // namespace qm::migrations
