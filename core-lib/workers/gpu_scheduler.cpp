#include "core-lib/workers/gpu_scheduler.h"

#include <algorithm>

#include "core-lib/utils/fs_error.h"
#include "core-lib/utils/paths.h"

namespace qm::workers {

std::string_view gpu_priority_name(GpuPriority priority) {
  switch (priority) {
    case GpuPriority::Low: return "Low";
    case GpuPriority::Normal: return "Normal";
    case GpuPriority::High: return "High";
    case GpuPriority::Immediate: return "Immediate";
  }
  return "Low";
}

bool runs_before(const GpuWorkItem& a, const GpuWorkItem& b) {
  if (a.priority != b.priority) return a.priority > b.priority;
  if (a.sort_key.has_value() != b.sort_key.has_value()) return a.sort_key.has_value();
  if (a.sort_key && *a.sort_key != *b.sort_key) return *a.sort_key > *b.sort_key;
  return a.sequence < b.sequence;
}

namespace {

// std heap functions keep the greatest element at the front under "less";
// an item is "less" when it runs later.
template <class E>
bool runs_later(const E& a, const E& b) {
  return runs_before(b.item, a.item);
}

using utils::display_path;

template <class E>
E pop_head(std::vector<E>& heap) {
  std::pop_heap(heap.begin(), heap.end(), runs_later<E>);
  E entry = std::move(heap.back());
  heap.pop_back();
  return entry;
}

}  // namespace

GpuScheduler::GpuScheduler() = default;

void GpuScheduler::enqueue_with_priority(std::optional<std::int64_t> sort_key, std::string model_name,
                                         std::filesystem::path asset_path, models::GpuWorkType work_type,
                                         GpuPriority priority) {
  {
    std::lock_guard guard(mutex_);
    std::string shown = display_path(asset_path);
    const bool voice = utils::path_has_component(shown, "voice");
    GpuWorkItem item{sort_key, std::move(model_name), std::move(asset_path), std::chrono::steady_clock::now(),
                     state_.next_sequence++, work_type, priority};
    state_.heap.push_back(Entry{std::move(item), std::move(shown), voice});
    std::push_heap(state_.heap.begin(), state_.heap.end(), runs_later<Entry>);
  }
  wake_.notify_one();
}

void GpuScheduler::enqueue(std::optional<std::int64_t> sort_key, std::string model_name,
                           std::filesystem::path asset_path, models::GpuWorkType work_type) {
  enqueue_with_priority(sort_key, std::move(model_name), std::move(asset_path), work_type, GpuPriority::Immediate);
}

bool GpuScheduler::is_queued(const std::filesystem::path& asset_path) const {
  std::lock_guard guard(mutex_);
  // path equality compares components, so "a//b" equals "a/b".
  return std::any_of(state_.heap.begin(), state_.heap.end(),
                     [&](const Entry& e) { return e.item.asset_path == asset_path; });
}

GpuQueueCounts GpuScheduler::counts() const {
  std::lock_guard guard(mutex_);
  GpuQueueCounts counts;
  counts.running = state_.running;
  counts.processed = state_.processed;
  counts.queue_size = state_.heap.size();
  for (const Entry& e : state_.heap) {
    switch (e.item.work_type) {
      case models::GpuWorkType::triage: ++counts.triage; break;
      case models::GpuWorkType::vlm: ++counts.vlm; break;
      case models::GpuWorkType::whisper:
        ++counts.whisper;
        if (e.voice) ++counts.voice;
        else ++counts.video;
        break;
    }
  }
  return counts;
}

std::vector<QueueSnapshotItem> GpuScheduler::snapshot(std::size_t limit) const {
  std::vector<QueueSnapshotItem> out;
  if (limit == 0) return out;
  std::lock_guard guard(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // The run order as plain numbers, compared without touching the entries:
  // priority (highest first), an item with a sort key before one without,
  // the larger key first, then arrival.
  struct Rank {
    std::uint64_t group;  // priority and key presence
    std::uint64_t key;    // the sort key, inverted so that larger comes first
    std::uint64_t sequence;
    const Entry* entry;
    bool operator<(const Rank& o) const {
      if (group != o.group) return group < o.group;
      if (key != o.key) return key < o.key;
      return sequence < o.sequence;
    }
  };
  std::vector<Rank> order;
  order.reserve(state_.heap.size());
  for (const Entry& e : state_.heap) {
    const GpuWorkItem& item = e.item;
    const std::uint64_t later_priority = 3 - static_cast<std::uint64_t>(item.priority);
    const bool keyed = item.sort_key.has_value();
    // Order-preserving signed-to-unsigned mapping, inverted for "larger first".
    const std::uint64_t key = keyed ? ~(static_cast<std::uint64_t>(*item.sort_key) ^ (std::uint64_t{1} << 63)) : 0;
    order.push_back(Rank{(later_priority << 1) | (keyed ? 0 : 1), key, item.sequence, &e});
  }
  const std::size_t keep = std::min(limit, order.size());
  if (keep == order.size()) std::sort(order.begin(), order.end());
  else std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end());
  out.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    const Entry& entry = *order[i].entry;
    const GpuWorkItem& item = entry.item;
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(now - item.enqueued_at).count();
    out.emplace_back(entry.shown, std::string(models::gpu_work_type_name(item.work_type)),
                     std::string(gpu_priority_name(item.priority)),
                     static_cast<std::uint64_t>(std::max<std::int64_t>(ago, 0)), item.model_name);
  }
  return out;
}

bool GpuScheduler::has_work() const {
  std::lock_guard guard(mutex_);
  return !state_.heap.empty();
}

std::optional<GpuWorkItem> GpuScheduler::next() {
  std::lock_guard guard(mutex_);
  auto& heap = state_.heap;
  if (heap.empty()) return std::nullopt;
  std::optional<Entry> taken;
  const Entry& head = heap.front();
  const bool immediate = head.item.priority == GpuPriority::Immediate;
  if (!immediate && state_.last_model && state_.same_model_run < state_.same_model_limit) {
    if (head.item.model_name == *state_.last_model) {
      taken = pop_head(heap);  // the head is the greatest of its model too
    } else {
      std::size_t best = heap.size();
      for (std::size_t i = 0; i < heap.size(); ++i) {
        if (heap[i].item.model_name != *state_.last_model) continue;
        if (best == heap.size() || runs_before(heap[i].item, heap[best].item)) best = i;
      }
      if (best != heap.size()) {
        taken = std::move(heap[best]);
        heap[best] = std::move(heap.back());
        heap.pop_back();
        std::make_heap(heap.begin(), heap.end(), runs_later<Entry>);
      }
    }
    if (taken) ++state_.same_model_run;
  }
  if (!taken) {
    taken = pop_head(heap);
    state_.last_model = taken->item.model_name;
    state_.same_model_run = 1;
  }
  state_.running = std::string(models::gpu_work_type_name(taken->item.work_type)) + ":" + taken->shown;
  state_.running_path = taken->item.asset_path;
  return std::move(taken->item);
}

void GpuScheduler::finish() {
  std::lock_guard guard(mutex_);
  state_.running.reset();
  state_.running_path.reset();
  ++state_.processed;
}

std::optional<std::filesystem::path> GpuScheduler::running_path() const {
  std::lock_guard guard(mutex_);
  return state_.running_path;
}

bool GpuScheduler::head_is_immediate() const {
  std::lock_guard guard(mutex_);
  return !state_.heap.empty() && state_.heap.front().item.priority == GpuPriority::Immediate;
}

}  // namespace qm::workers
