// The processing queues of the index: which items wait for transcription, a
// caption, triage or text recognition, which failed, where each waiting item
// stands, and how much of a time span still waits for its captions.
//
// Each answer is one read-only query under the handle's connection lock. A row
// that cannot be read is dropped, and a failure while stepping ends the list
// with the rows read so far; only a statement that cannot be prepared or
// bound is an error. No query filters by identity.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

struct PendingItem {
  std::string file_path;
  std::string item_type;
  std::optional<std::int64_t> captured_at;
  friend bool operator==(const PendingItem&, const PendingItem&) = default;
};

struct FailedItem {
  std::string file_path;
  std::string item_type;
  friend bool operator==(const FailedItem&, const FailedItem&) = default;
};

struct OcrCandidate {
  std::string file_path;
  std::string photo_uuid;
  friend bool operator==(const OcrCandidate&, const OcrCandidate&) = default;
};

// The two kinds of processing: transcription and captioning.
enum class QueueKind { audio, visual };

// Positions from 1, by file path, in each queue's order.
struct QueuePositions {
  std::map<std::string, std::int64_t> audio;
  std::map<std::string, std::int64_t> visual;
};

struct RangeItem {
  std::string file_path;
  std::optional<std::int64_t> captured_at;
  friend bool operator==(const RangeItem&, const RangeItem&) = default;
};

struct PhotoRangeSummary {
  std::uint32_t total = 0;         // photo and video rows of the span
  std::vector<RangeItem> waiting;  // those whose caption is pending or processing
};

// Voice memos and videos waiting for transcription: app-recorded memos first,
// then items under a media folder, other memos, other videos; newest first.
Result<std::vector<PendingItem>> pending_audio_items(RegistryIndex& index, bool app_recorded_only);
// Photos and videos waiting for a caption whose retry time has passed.
Result<std::vector<PendingItem>> pending_visual_items(RegistryIndex& index);
// Items whose transcription or caption is done and that were never triaged.
Result<std::vector<std::string>> items_pending_triage(RegistryIndex& index);
// Library photos whose text has not been recognised yet, newest first.
Result<std::vector<OcrCandidate>> photos_pending_ocr(RegistryIndex& index, std::int64_t limit);
// Failed transcriptions (memos and videos) and captions (photos and videos),
// newest capture first; each read through its index of the failed rows
// alone (idx_audio_failed, idx_visual_failed), whatever the archive's size.
Result<std::vector<FailedItem>> failed_audio_items(RegistryIndex& index);
Result<std::vector<FailedItem>> failed_visual_items(RegistryIndex& index);
// Failed items of a kind (those failed_audio_items or failed_visual_items
// list) counted in SQL. With a rule, the paths that lie within `outer` but
// not within `inner` are left out, a path lying within a folder when it is
// the folder's text or begins with it and "/", compared as bytes. Paths
// where that text test and a test by components could differ (an empty or
// "." name inside: "//", "/./"; any name beginning with ".") are counted
// apart too, for the caller to judge by their components when there are
// any. Without a rule every failed item is kept.
struct KeptFolder {
  std::string outer;  // plain texts, no "/" at their end
  std::string inner;
};
struct FailedCount {
  std::int64_t kept = 0;     // by the text test, every row
  std::int64_t unplain = 0;  // rows the text test may misjudge
};
Result<FailedCount> count_failed_items(RegistryIndex& index, QueueKind kind, const std::optional<KeptFolder>& rule);
// Their statements, for a look at the plan the index gives them.
extern const std::string_view kFailedAudioSql;
extern const std::string_view kFailedVisualSql;
Result<QueuePositions> queue_positions(RegistryIndex& index);

// One queue's places as the positions view shows them, handed to `visit` in
// the paths' byte order: the GPU queue's paths (`queued`, with the places
// it gave them), and the index's waiting rows not among them, numbered on
// from `after` + 1 in the queue's order. The rows are read and ranked
// before the first place is handed on, so `visit` may take its time; it
// answers false to stop. A step that fails is the call's failure, with
// nothing handed on. `db` is a connection of the call's own (a lease).
Result<void> for_each_queue_place(Connection& db, QueueKind kind, const std::map<std::string, std::int64_t>& queued,
                                  std::int64_t after, const std::function<bool(std::string_view, std::int64_t)>& visit);
// Photos and videos captured in [start, end), epoch seconds.
Result<PhotoRangeSummary> photo_items_in_range(RegistryIndex& index, std::int64_t start, std::int64_t end);

}  // namespace qm::index
