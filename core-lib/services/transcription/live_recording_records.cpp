#include "core-lib/services/transcription/live_recording_records.h"

#include "codec/json_reader.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/transcription/live_watcher.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLiveRecordsLog = "quillmoor::services::voice_memos_watch";

// One file for each recording: its path's hash, so a path of any bytes
// names a plain file.
fs::path record_file(const fs::path& recording) {
  return live_records_dir() / (platform::sha256_hex(recording.native()).substr(0, 32) + ".json");
}

std::string text_of(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  return v && v->is_string() ? v->as_string().str() : std::string();
}

// The note of one finished recording, born with the text heard, and the text
// beside it; false when it cannot be made (the failure is logged).
bool file_finished(const LiveRecordingRecord& record, const fs::path& finished, index::RegistryIndex* index,
                   const runtime::EventEmitter* events) {
  const bool heard = !base::trim(record.text).empty();
  auto memo = markdown_service::create_pending_voice_asset(
      base::lossy_utf8(finished.filename().native()), finished, models::VoiceSource::apple_voice_memos, index,
      heard ? std::optional<std::string_view>(record.text) : std::nullopt);
  if (!memo) {
    log::error(kLiveRecordsLog, "Failed to file the recording of a watch cut short, {}: {}", finished.string(),
               memo.error().display());
    return false;
  }
  if (heard) {
    const fs::path live_file = live_transcript_path(memo->path);
    if (auto w = base::write_file_atomically(live_file, record.text); !w) {
      log::error(kLiveRecordsLog, "Failed to save the live transcript beside {}: {}", memo->path.string(),
                 w.error().display());
      return false;
    }
  }
  log::info(kLiveRecordsLog, "Filed the recording of a watch cut short: {} as {}", finished.string(),
            memo->path.string());
  if (!memo->created) return true;
  if (index) (void)index::upsert_registry_item(*index, memo->path);
  if (events) {
    events->emit("registry-updated", json::Value::object());
    events->emit("timeline-updated", json::Value::object());
  }
  return true;
}

}  // namespace

fs::path live_transcript_path(const fs::path& note) {
  fs::path p = note;
  return p.replace_extension("live.txt");
}

fs::path live_records_dir() { return base::vault_cache_dir() / "live-recordings"; }

Result<void> keep_live_record(const LiveRecordingRecord& record) {
  json::Value value = json::Value::object();
  value["recording"] = base::lossy_utf8(record.recording.native());
  value["recordings_dir"] = base::lossy_utf8(record.recordings_dir.native());
  value["text"] = record.text;
  return base::write_file_atomically(record_file(record.recording), json::to_text(value));
}

void drop_live_record(const fs::path& recording) {
  std::error_code ec;
  fs::remove(record_file(recording), ec);
  (void)platform::sync_folder(live_records_dir());
}

std::vector<LiveRecordingRecord> live_records() {
  std::vector<LiveRecordingRecord> out;
  std::error_code ec;
  for (fs::directory_iterator it(live_records_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    auto text = base::read_bounded(it->path(), base::FileKind::note);
    if (!text) continue;
    auto value = json::parse(*text);
    if (!value || !value->is_object()) continue;
    LiveRecordingRecord record{.recording = text_of(*value, "recording"),
                               .recordings_dir = text_of(*value, "recordings_dir"),
                               .text = text_of(*value, "text")};
    if (record.recording.empty()) continue;
    out.push_back(std::move(record));
  }
  return out;
}

std::size_t finish_live_records(index::RegistryIndex* index, const runtime::EventEmitter* events) {
  std::size_t filed = 0;
  for (const LiveRecordingRecord& record : live_records()) {
    std::error_code ec;
    // Still being recorded: the watch that takes it up keeps the record.
    if (fs::exists(record.recording, ec)) continue;
    const fs::path finished = record.recordings_dir / record.recording.filename();
    if (!has_mp4_signature(finished)) {
      log::warn(kLiveRecordsLog, "The recording a watch followed is gone, and no note is made: {}",
                record.recording.string());
      drop_live_record(record.recording);
      continue;
    }
    if (!file_finished(record, finished, index, events)) continue;
    drop_live_record(record.recording);
    ++filed;
  }
  return filed;
}

}  // namespace qm::services
