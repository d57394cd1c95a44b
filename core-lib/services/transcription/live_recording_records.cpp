#include "core-lib/services/transcription/live_recording_records.h"

#include <algorithm>

#include "codec/json_reader.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/transcription/live_watcher.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/paths.h"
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
std::string record_name(const fs::path& recording) {
  return platform::sha256_hex(recording.native()).substr(0, 32) + ".json";
}
fs::path record_file(const fs::path& recording) { return live_records_dir() / record_name(recording); }

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A record that cannot be read is kept aside, under a name no later look
// takes up, for the person to see; its recording is left to the watch,
// which files it from the audio alone.
void keep_aside(const fs::path& file, std::string_view why) {
  fs::path aside = file;
  aside += ".damaged";
  std::error_code ec;
  fs::rename(file, aside, ec);
  log::warn(kLiveRecordsLog,
            "A live recording record cannot be read ({}): kept aside as {}; its recording is filed from the audio "
            "alone",
            why, ec ? file.string() : aside.string());
}

std::string text_of(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  return v && v->is_string() ? v->as_string().str() : std::string();
}

// The note of one finished recording, born with the text heard, and the text
// beside it; false when it cannot be made (the failure is logged).
bool file_finished(const LiveRecordingRecord& record, const fs::path& finished, index::RegistryIndex* index,
                   const runtime::EventEmitter* events, const FilingFailed& failed) {
  const bool heard = !base::trim(record.text).empty();
  auto memo = create_pending_voice_asset(base::lossy_utf8(finished.filename().native()), finished,
                                         models::VoiceSource::apple_voice_memos, index,
                                         heard ? std::optional<std::string_view>(record.text) : std::nullopt);
  if (!memo) {
    log::error(kLiveRecordsLog, "Failed to file the recording of a watch cut short, {}: {}", finished.string(),
               memo.error().display());
    if (failed) failed(record, finished, memo.error());
    return false;
  }
  if (heard) {
    const fs::path live_file = live_transcript_path(memo->path);
    if (auto w = base::write_file_atomically(live_file, record.text); !w) {
      log::error(kLiveRecordsLog, "Failed to save the live transcript beside {}: {}", memo->path.string(),
                 w.error().display());
      if (failed) failed(record, finished, w.error());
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

fs::path live_records_dir() {
  constexpr std::string_view kFolder = "live-recordings";
  // The settings folder this daemon was pointed at is the vault's where it
  // stands now, even while its settings still name an old place.
  if (const auto dir = base::config_dir_from_env(); dir && base::is_settings_folder_name(fs::path(*dir))) {
    if (is_folder(fs::path(*dir))) return fs::path(*dir) / kFolder;
  }
  if (const auto config = config::load_config(); config && !config->quillmoor_path.empty()) {
    const fs::path settings = base::vault_config_dir(fs::path(config->quillmoor_path));
    if (is_folder(settings)) return settings / kFolder;
  }
  return cached_live_records_dir();
}

fs::path cached_live_records_dir() { return base::vault_cache_dir() / "live-recordings"; }

Result<void> keep_live_record(const LiveRecordingRecord& record) {
  json::Value value = json::Value::object();
  value["recording"] = base::lossy_utf8(record.recording.native());
  value["recordings_dir"] = base::lossy_utf8(record.recordings_dir.native());
  value["text"] = record.text;
  const fs::path file = record_file(record.recording);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return base::write_file_atomically(file, json::to_text(value));
}

void drop_live_record(const fs::path& recording) {
  for (const fs::path& folder : {live_records_dir(), cached_live_records_dir()}) {
    std::error_code ec;
    if (fs::remove(folder / record_name(recording), ec)) (void)platform::sync_folder(folder);
  }
}

std::vector<LiveRecordingRecord> live_records() {
  std::vector<LiveRecordingRecord> out;
  std::vector<fs::path> folders{live_records_dir()};
  if (const fs::path cached = cached_live_records_dir(); cached != folders[0]) folders.push_back(cached);
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".json") continue;
      auto text = base::read_bounded(it->path(), base::FileKind::note);
      if (!text) {
        // Filed and removed between the listing and the read: nothing to keep.
        if (std::error_code gone; !fs::exists(it->path(), gone) && !gone) continue;
        keep_aside(it->path(), text.error().display());
        continue;
      }
      auto value = json::parse(*text);
      if (!value || !value->is_object()) {
        keep_aside(it->path(), value ? std::string("not an object") : value.error().display());
        continue;
      }
      LiveRecordingRecord record{.recording = text_of(*value, "recording"),
                                 .recordings_dir = text_of(*value, "recordings_dir"),
                                 .text = text_of(*value, "text")};
      if (record.recording.empty()) {
        keep_aside(it->path(), "no recording named");
        continue;
      }
      // One record a recording, the newer place first.
      if (std::ranges::any_of(out, [&](const LiveRecordingRecord& r) { return r.recording == record.recording; }))
        continue;
      out.push_back(std::move(record));
    }
  }
  return out;
}

std::size_t finish_live_records(index::RegistryIndex* index, const runtime::EventEmitter* events,
                                const FilingFailed& failed) {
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
    if (!file_finished(record, finished, index, events, failed)) continue;
    drop_live_record(record.recording);
    ++filed;
  }
  return filed;
}

}  // namespace qm::services
