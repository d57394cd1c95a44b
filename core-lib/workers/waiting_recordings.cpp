#include "core-lib/workers/waiting_recordings.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "base/atomic_write.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "codec/codec.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/daemon_record.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/transcription/live_recording_records.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::workers {
struct WaitingList {
  std::vector<WaitingRecording> recordings;
};
}  // namespace qm::workers

namespace qm::codec {

template <>
inline constexpr auto describe<workers::WaitingRecording> =
    record<workers::WaitingRecording>("WaitingRecording", field(&workers::WaitingRecording::recording, "recording"),
                                      field(&workers::WaitingRecording::text, "text").defaulted(),
                                      field(&workers::WaitingRecording::since, "since").defaulted(),
                                      field(&workers::WaitingRecording::failure, "failure").defaulted());
template <>
inline constexpr auto describe<workers::WaitingList> =
    record<workers::WaitingList>("WaitingList", field(&workers::WaitingList::recordings, "recordings").defaulted());

}  // namespace qm::codec

namespace qm::workers {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kWaitingLog = "quillmoor::workers::waiting_recordings";
constexpr std::chrono::seconds kFirstFilingWait{1};
constexpr std::uint64_t kWaitingListLimitBytes = 16 * 1024 * 1024;
// More room than this since a try is room returned: every one is tried.
constexpr std::uintmax_t kFilingRoomReturned = 1024 * 1024;

struct WaitingEntry {
  WaitingRecording recording;
  Clock::time_point next{};
  std::chrono::seconds wait = kFirstFilingWait;
  std::uintmax_t room_at_try = 0;
};

struct WaitingState {
  std::mutex lock;
  std::optional<fs::path> vault;  // the vault the list was read for
  std::vector<WaitingEntry> entries;
  bool unwritten = false;  // the kept list lags behind
};

WaitingState& waiting_state() {
  static WaitingState* w = new WaitingState;  // never destroyed: the workers may still call while the process ends
  return *w;
}

std::optional<fs::path> waiting_vault_now() {
  auto config = config::load_config();
  if (!config || config->quillmoor_path.empty()) return std::nullopt;
  return fs::path(config->quillmoor_path);
}

std::optional<fs::path> waiting_list_file(const fs::path& vault) {
  auto dir = services::daemon_state_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / "recordings-waiting.json";
}

std::uintmax_t filing_room_of(const std::optional<fs::path>& vault) {
  if (!vault) return 0;
  std::error_code ec;
  const auto space = fs::space(*vault, ec);
  return ec ? 0 : space.available;
}

// With the lock held: the list of the vault in force, read from its file
// the first time (a new start takes up what the last one left).
void load_waiting(WaitingState& w) {
  auto vault = waiting_vault_now();
  if (vault == w.vault) return;
  w.vault = vault;
  w.entries.clear();
  w.unwritten = false;
  if (!vault) return;
  auto file = waiting_list_file(*vault);
  std::error_code ec;
  if (!file || !fs::exists(fs::symlink_status(*file, ec))) return;
  auto text = platform::read_regular_file(*file, kWaitingListLimitBytes);
  auto list = text ? codec::read_from_text<WaitingList>(*text) : Result<WaitingList>(std::unexpected(text.error()));
  if (!list) {
    log::warn(kWaitingLog, "The list of recordings waiting to be filed ({}) cannot be read: {}", file->string(),
              list.error().display());
    return;
  }
  for (WaitingRecording& r : list->recordings) {
    if (r.recording.empty()) continue;
    w.entries.push_back(WaitingEntry{.recording = std::move(r)});
  }
  if (!w.entries.empty()) {
    log::info(kWaitingLog, "{} recording(s) wait to be filed, kept by the last run", w.entries.size());
  }
}

// With the lock held.
void keep_waiting(WaitingState& w) {
  if (!w.vault) return;
  auto file = waiting_list_file(*w.vault);
  if (!file) return;
  WaitingList list;
  for (const WaitingEntry& e : w.entries) list.recordings.push_back(e.recording);
  Result<void> written;
  std::error_code ec;
  if (list.recordings.empty()) {
    fs::remove(*file, ec);
    if (ec) written = fail(Error(ec.message()));
  } else if (auto made = platform::make_private_folders(file->parent_path()); !made) {
    written = fail(made.error());
  } else {
    base::AtomicWriteOptions options;
    options.mode = 0600;
    written = base::write_file_atomically(*file, codec::to_json_text(list, json::Layout::pretty), options);
  }
  if (!written && !w.unwritten) {
    log::warn(kWaitingLog, "Could not keep the list of recordings waiting to be filed ({}): {}; kept in memory",
              file->string(), written.error().display());
  }
  w.unwritten = !written;
}

}  // namespace

Result<FiledRecording> file_finished_recording(const fs::path& recording, std::string_view text,
                                               index::RegistryIndex* index) {
  const bool heard = !base::trim(text).empty();
  auto memo = services::create_pending_voice_asset(base::lossy_utf8(recording.filename().native()), recording,
                                                   models::VoiceSource::apple_voice_memos, index,
                                                   heard ? std::optional<std::string_view>(text) : std::nullopt);
  if (!memo) return fail(memo.error());
  if (heard) {
    if (auto w = base::write_file_atomically(services::live_transcript_path(memo->path), text); !w)
      return fail(w.error());
  }
  if (memo->created && index) (void)index::upsert_registry_item(*index, memo->path);
  return FiledRecording{memo->path, memo->created};
}

void wait_for_filing(WaitingRecording recording, const Error& failure) {
  WaitingState& w = waiting_state();
  std::lock_guard lock(w.lock);
  load_waiting(w);
  recording.failure = failure.display();
  log::warn(kWaitingLog, "The recording {} waits to be filed: {}; tried again when there is room", recording.recording,
            recording.failure);
  auto it = std::ranges::find_if(w.entries,
                                 [&](const WaitingEntry& e) { return e.recording.recording == recording.recording; });
  if (it != w.entries.end()) {
    if (!recording.text.empty()) it->recording.text = std::move(recording.text);
    it->recording.failure = std::move(recording.failure);
  } else {
    if (recording.since.empty()) recording.since = base::now_utc_text();
    w.entries.push_back(WaitingEntry{.recording = std::move(recording),
                                     .next = Clock::now() + kFirstFilingWait,
                                     .room_at_try = filing_room_of(w.vault)});
  }
  keep_waiting(w);
}

std::vector<WaitingRecording> waiting_recordings() {
  WaitingState& w = waiting_state();
  std::lock_guard lock(w.lock);
  load_waiting(w);
  std::vector<WaitingRecording> out;
  for (const WaitingEntry& e : w.entries) out.push_back(e.recording);
  return out;
}

std::size_t recordings_waiting_count() {
  // Asked by every GET /status: the list as held, never the settings or
  // the kept file (the voice watcher takes those up at its start).
  WaitingState& w = waiting_state();
  std::lock_guard lock(w.lock);
  return w.entries.size();
}

std::size_t file_waiting_recordings(index::RegistryIndex* index, const runtime::EventEmitter* events) {
  WaitingState& w = waiting_state();
  std::vector<WaitingRecording> due;
  std::uintmax_t room = 0;
  {
    std::lock_guard lock(w.lock);
    load_waiting(w);
    if (w.unwritten) keep_waiting(w);
    if (w.entries.empty()) return 0;
    room = filing_room_of(w.vault);
    const auto now = Clock::now();
    for (const WaitingEntry& e : w.entries) {
      if (now >= e.next || room > e.room_at_try + kFilingRoomReturned) due.push_back(e.recording);
    }
  }
  std::size_t filed = 0;
  for (const WaitingRecording& r : due) {
    std::optional<std::string> failure;
    std::error_code ec;
    if (!fs::exists(fs::path(r.recording), ec) && !ec) {
      log::warn(kWaitingLog, "The recording {} that waited to be filed since {} is gone; no note is made", r.recording,
                r.since);
    } else if (auto note = file_finished_recording(r.recording, r.text, index); !note) {
      failure = note.error().display();
    } else {
      ++filed;
      log::info(kWaitingLog, "Filed the recording {} that waited since {}, as {}", r.recording, r.since,
                note->note.string());
      if (events) {
        if (note->created) {
          events->emit("registry-updated", json::Value::object());
          events->emit("timeline-updated", json::Value::object());
        }
        json::Value payload = json::Value::object();
        payload["recording"] = r.recording;
        payload["note"] = base::lossy_utf8(note->note.native());
        events->emit("recording-filed", std::move(payload));
      }
    }
    std::lock_guard lock(w.lock);
    auto it =
        std::ranges::find_if(w.entries, [&](const WaitingEntry& e) { return e.recording.recording == r.recording; });
    if (it == w.entries.end()) continue;
    if (failure) {
      it->recording.failure = *failure;
      it->wait = std::min(it->wait * 2, std::chrono::duration_cast<std::chrono::seconds>(kLongestFilingWait));
      it->next = Clock::now() + it->wait;
      it->room_at_try = room;
      continue;
    }
    w.entries.erase(it);
    keep_waiting(w);
  }
  return filed;
}

void forget_waiting_recordings_for_test() {
  WaitingState& w = waiting_state();
  std::lock_guard lock(w.lock);
  w.vault.reset();
  w.entries.clear();
  w.unwritten = false;
}

}  // namespace qm::workers
