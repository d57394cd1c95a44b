#include "core-lib/services/maintenance_jobs.h"

#include <fmt/core.h>

#include <chrono>
#include <map>

#include "core-lib/services/vault/vault_paths.h"
#include "core-lib/vault/note_rewrites.h"
#include "platform/files.h"

namespace qm::services {
namespace {

constexpr std::chrono::seconds kBusyTimeout{10};

Result<index::Connection> open_for_finder(const std::filesystem::path& index_path) {
  auto db = index::Connection::open(index_path);
  if (!db) return db;
  if (auto set = db->set_busy_timeout(kBusyTimeout); !set) return fail(std::move(set.error()));
  return db;
}

constexpr std::string_view kVoiceMemoQuery =
    "SELECT file_path, source_file_xxhash, captured_at,\n"
    "       LENGTH(IFNULL(transcription, '')) AS transcript_len,\n"
    "       IFNULL(transcription_accepted, 0) AS accepted,\n"
    "       IFNULL(transcript_only, 0) AS only_txt,\n"
    "       audio_status,\n"
    "       file_mtime\n"
    "FROM registry_items\n"
    "WHERE item_type = 'voice_memo'\n"
    "  AND source_file_xxhash IS NOT NULL\n"
    "  AND source_file_xxhash != ''\n"
    "ORDER BY source_file_xxhash";

constexpr std::string_view kCloudIdQuery =
    "SELECT file_path, cloud_identifier FROM registry_items WHERE cloud_identifier IS NOT NULL AND "
    "cloud_identifier != '' AND item_type = 'photo' ORDER BY cloud_identifier";

constexpr std::string_view kStuckCaptionsQuery =
    "SELECT file_path FROM registry_items WHERE visual_status = 'processing'";

Result<VoiceMemoRow> voice_memo_row(const index::Statement& row) {
  VoiceMemoRow r;
  auto path = row.text(0);
  if (!path) return fail(std::move(path.error()));
  r.file_path = std::move(*path);
  auto captured = row.optional_integer(2);
  auto len = row.integer(3);
  auto accepted = row.integer(4);
  auto only_txt = row.integer(5);
  auto audio = row.optional_text(6);
  auto mtime = row.optional_integer(7);
  for (const Error* e :
       {captured ? nullptr : &captured.error(), len ? nullptr : &len.error(), accepted ? nullptr : &accepted.error(),
        only_txt ? nullptr : &only_txt.error(), audio ? nullptr : &audio.error(), mtime ? nullptr : &mtime.error()}) {
    if (e != nullptr) return fail(*e);
  }
  r.captured_at = *captured;
  r.transcript_len = *len;
  r.accepted = *accepted != 0;
  r.only_txt = *only_txt != 0;
  r.audio_done = *audio == std::optional<std::string>("done");
  r.file_mtime = *mtime;
  return r;
}

}  // namespace

Result<std::vector<VoiceMemoDuplicates>> find_voice_memo_duplicates(const std::filesystem::path& index_path) {
  auto db = open_for_finder(index_path);
  if (!db) return fail(std::move(db.error()));
  auto stmt = db->prepare(kVoiceMemoQuery);
  if (!stmt) return fail(std::move(stmt.error()));
  std::map<std::string, std::vector<VoiceMemoRow>> by_hash;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto hash = stmt->text(1);
    if (!hash) return fail(std::move(hash.error()));
    auto row = voice_memo_row(*stmt);
    if (!row) return fail(std::move(row.error()));
    by_hash[std::move(*hash)].push_back(std::move(*row));
  }
  std::vector<VoiceMemoDuplicates> groups;
  for (auto& [hash, rows] : by_hash) {
    if (rows.size() > 1) groups.push_back({hash, std::move(rows)});
  }
  return groups;
}

Result<std::vector<CloudIdDuplicates>> find_cloud_id_duplicates(const std::filesystem::path& index_path) {
  auto db = open_for_finder(index_path);
  if (!db) return fail(std::move(db.error()));
  auto stmt = db->prepare(kCloudIdQuery);
  if (!stmt) return fail(std::move(stmt.error()));
  std::map<std::string, std::vector<std::string>> by_id;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto path = stmt->text(0);
    if (!path) return fail(std::move(path.error()));
    auto id = stmt->text(1);
    if (!id) return fail(std::move(id.error()));
    by_id[std::move(*id)].push_back(std::move(*path));
  }
  std::vector<CloudIdDuplicates> groups;
  for (auto& [id, paths] : by_id) {
    if (paths.size() > 1) groups.push_back({id, std::move(paths)});
  }
  return groups;
}

Result<std::size_t> requeue_stuck_captions(const std::filesystem::path& index_path,
                                           const std::filesystem::path& registry) {
  std::vector<std::string> paths;
  {
    auto db = index::Connection::open_read_only(index_path);
    if (!db) return fail(std::move(db.error()));
    auto stmt = db->prepare(kStuckCaptionsQuery);
    if (!stmt) return fail(std::move(stmt.error()));
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      if (auto path = stmt->text(0)) paths.push_back(std::move(*path));
    }
  }
  std::size_t count = 0;
  for (const auto& path : paths) {
    if (!base::path_lies_under(std::filesystem::path(path).lexically_normal(), registry.lexically_normal())) continue;
    if (vault::requeue_caption_note(path)) ++count;
  }
  return count;
}

Result<index::Connection> open_index_for_view(const std::filesystem::path& index_path) {
  auto db = index::Connection::open_read_only(index_path);
  if (!db) return fail(fmt::format("open {}: {}", index_path.string(), db.error().display()));
  return db;
}

Result<std::string> read_photo_original(const std::filesystem::path& photo_path) {
  auto bytes = platform::read_file(photo_path);
  if (!bytes) return fail(fmt::format("could not read {}: {}", photo_path.string(), bytes.error().display()));
  return bytes;
}

}  // namespace qm::services
