// The daemon's single GPU work queue: scanners and HTTP handlers put
// transcription, caption and triage items on it; the one dispatch loop takes
// them off, one job at a time; status replies read it.
//
//   auto gpu = std::make_shared<GpuScheduler>();
//   gpu->enqueue_with_priority(capture_secs, "large-v3-turbo", note,
//                              models::GpuWorkType::whisper, GpuPriority::High);
//   if (!gpu->is_queued(other)) gpu->enqueue(std::nullopt, "", other, type);
//   auto counts = gpu->counts();
//   // dispatch loop only:
//   co_await wait_for_gpu_work(*gpu);          // gpu_scheduler_wait.h
//   if (auto item = gpu->next()) { ...; gpu->finish(); }
//
// Rules: every operation holds the queue's lock only for its own in-memory
// work, so it never waits on anything else and may be called from any thread
// or task. The head runs first: higher priority, then an item with a sort key
// before one without (larger key first), then arrival order. `next` keeps a
// loaded model busy for up to 10 items in a row unless an Immediate item
// heads the queue.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "codec/shared_text_codec.h"
#include "core-lib/runtime/sync.h"
#include "base/shared_text.h"
#include "core/models/record_forms.h"

namespace qm::workers {

enum class GpuPriority : std::uint8_t { Low = 0, Normal = 1, High = 2, Immediate = 3 };
// "Low", "Normal", "High", "Immediate".
std::string_view gpu_priority_name(GpuPriority priority);

struct GpuWorkItem {
  std::optional<std::int64_t> sort_key;
  std::string model_name;
  std::filesystem::path asset_path;
  std::chrono::steady_clock::time_point enqueued_at{};
  std::uint64_t sequence = 0;
  models::GpuWorkType work_type = models::GpuWorkType::whisper;
  GpuPriority priority = GpuPriority::Low;
};

// True when `a` runs before `b`.
bool runs_before(const GpuWorkItem& a, const GpuWorkItem& b);
// True when a queued item's asset path names `asset_path` (compared
// component by component).
bool queue_item_is_for_path(const std::filesystem::path& queued, const std::filesystem::path& asset_path);

struct GpuQueueCounts {
  std::optional<std::string> running;
  std::uint64_t queue_size = 0;
  std::uint64_t whisper = 0;
  std::uint64_t vlm = 0;
  std::uint64_t triage = 0;
  std::uint64_t processed = 0;
  std::uint64_t voice = 0;
  std::uint64_t video = 0;
};

// The texts are shared with the queue, so a snapshot of thousands of items
// copies no path or model name.
struct QueueSnapshotItem {
  base::SharedText asset_path;
  std::string work_type;
  std::string priority;
  std::uint64_t enqueued_at_ago_ms = 0;
  base::SharedText model_name;
};

inline constexpr std::uint32_t kSameModelLimit = 10;

class GpuScheduler {
 public:
  GpuScheduler();

  void enqueue_with_priority(std::optional<std::int64_t> sort_key, std::string model_name,
                             std::filesystem::path asset_path, models::GpuWorkType work_type, GpuPriority priority);
  // Work the person asked for: priority Immediate.
  void enqueue(std::optional<std::int64_t> sort_key, std::string model_name, std::filesystem::path asset_path,
               models::GpuWorkType work_type);
  // Some queued item has this path (compared component by component), of any type.
  bool is_queued(const std::filesystem::path& asset_path) const;
  GpuQueueCounts counts() const;
  // At most `limit` items, in the order they would be popped.
  std::vector<QueueSnapshotItem> snapshot(std::size_t limit = std::numeric_limits<std::size_t>::max()) const;
  bool has_work() const;
  // The next item to run, recorded as running; nothing when empty.
  std::optional<GpuWorkItem> next();
  // Clears the running description and counts one processed item.
  void finish();
  bool head_is_immediate() const;
  // The asset of the item that `next` handed out and that is not finished yet.
  std::optional<std::filesystem::path> running_path() const;
  // What names this queue as it stands: a mark of this scheduler and the
  // count of its queue's changes (each enqueue and take). Equal marks mean
  // the same items in the same order.
  std::string queue_mark() const;

  // The dispatch loop's wake-up; notified after each enqueue.
  runtime::Notify& wake() { return wake_; }

 private:
  // Where an item stands in the run order, as plain numbers compared in turn:
  // priority and key presence, the sort key (inverted so that larger comes
  // first), arrival. Arrival numbers are unique, so no two items tie.
  struct RunRank {
    std::uint64_t group = 0;
    std::uint64_t key = 0;
    std::uint64_t sequence = 0;
    auto operator<=>(const RunRank&) const = default;
  };
  // A queued item with its path as text and its voice test, worked out once
  // at enqueue so the status replies do not redo them for every item.
  struct Entry {
    std::filesystem::path asset_path;
    base::SharedText shown;
    base::SharedText model_name;
    std::optional<std::int64_t> sort_key;
    std::chrono::steady_clock::time_point enqueued_at{};
    models::GpuWorkType work_type = models::GpuWorkType::whisper;
    GpuPriority priority = GpuPriority::Low;
    bool voice = false;
  };
  // The queue kept in run order as it changes, so the head and any snapshot
  // are read off in order without sorting.
  using Queue = std::map<RunRank, Entry>;
  struct Counts {
    std::uint64_t whisper = 0;
    std::uint64_t vlm = 0;
    std::uint64_t triage = 0;
    std::uint64_t voice = 0;
  };
  struct State {
    Queue queue;
    // Kept with every enqueue and take, so counting is not a pass over the queue.
    Counts counts;
    // The model names of recent enqueues, shared by the items that name them.
    std::array<base::SharedText, 4> recent_models;
    std::size_t next_recent_model = 0;
    std::optional<std::string> running;
    std::optional<std::filesystem::path> running_path;
    std::optional<base::SharedText> last_model;
    std::uint64_t next_sequence = 0;
    std::uint64_t taken = 0;  // items handed out by `next`
    std::uint64_t processed = 0;
    std::uint32_t same_model_run = 0;
    std::uint32_t same_model_limit = kSameModelLimit;
  };
  static void count(Counts& counts, const Entry& entry, std::int64_t change);
  base::SharedText shared_model_name(std::string_view model_name);
  mutable std::mutex mutex_;
  const std::uint64_t serial_;  // this scheduler among those of the process
  State state_;
  runtime::Notify wake_;
};

}  // namespace qm::workers

template <>
inline constexpr auto qm::codec::describe<qm::workers::QueueSnapshotItem> =
    qm::codec::record<qm::workers::QueueSnapshotItem>(
        "QueueSnapshotItem", qm::codec::field(&qm::workers::QueueSnapshotItem::asset_path, "asset_path"),
        qm::codec::field(&qm::workers::QueueSnapshotItem::work_type, "work_type"),
        qm::codec::field(&qm::workers::QueueSnapshotItem::priority, "priority"),
        qm::codec::field(&qm::workers::QueueSnapshotItem::enqueued_at_ago_ms, "enqueued_at_ago_ms"),
        qm::codec::field(&qm::workers::QueueSnapshotItem::model_name, "model_name"));
