#include "core-lib/workers/gpu_scheduler.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "base/fs_error.h"
#include "base/paths.h"

namespace qm::workers {

std::string_view gpu_priority_name(GpuPriority priority) {
  switch (priority) {
    case GpuPriority::Low:
      return "Low";
    case GpuPriority::Normal:
      return "Normal";
    case GpuPriority::High:
      return "High";
    case GpuPriority::Immediate:
      return "Immediate";
  }
  return "Low";
}

bool runs_before(const GpuWorkItem& a, const GpuWorkItem& b) {
  if (a.priority != b.priority) return a.priority > b.priority;
  if (a.sort_key.has_value() != b.sort_key.has_value()) return a.sort_key.has_value();
  if (a.sort_key && *a.sort_key != *b.sort_key) return *a.sort_key > *b.sort_key;
  return a.sequence < b.sequence;
}

bool queue_item_is_for_path(const std::filesystem::path& queued, const std::filesystem::path& asset_path) {
  // path equality compares components, so "a//b" equals "a/b".
  return queued == asset_path;
}

namespace {

std::atomic<std::uint64_t> g_schedulers{0};

}  // namespace

GpuScheduler::GpuScheduler() : serial_(++g_schedulers) {}

void GpuScheduler::count(Counts& counts, const Entry& entry, std::int64_t change) {
  const auto by = static_cast<std::uint64_t>(change);  // wraps for -1, as unsigned sums do
  switch (entry.work_type) {
    case models::GpuWorkType::triage:
      counts.triage += by;
      break;
    case models::GpuWorkType::vlm:
      counts.vlm += by;
      break;
    case models::GpuWorkType::whisper:
      counts.whisper += by;
      if (entry.voice) counts.voice += by;
      break;
  }
}

base::SharedText GpuScheduler::shared_model_name(std::string_view model_name) {
  for (const base::SharedText& known : state_.recent_models)
    if (known == model_name) return known;
  base::SharedText made(model_name);
  state_.recent_models[state_.next_recent_model] = made;
  state_.next_recent_model = (state_.next_recent_model + 1) % state_.recent_models.size();
  return made;
}

void GpuScheduler::enqueue_with_priority(std::optional<std::int64_t> sort_key, std::string model_name,
                                         std::filesystem::path asset_path, models::GpuWorkType work_type,
                                         GpuPriority priority) {
  base::SharedText shown(base::display_path(asset_path));
  const bool voice = base::path_has_component(shown.view(), "voice");
  const auto later_priority = 3 - static_cast<std::uint64_t>(priority);
  const bool keyed = sort_key.has_value();
  // Order-preserving signed-to-unsigned mapping, inverted for "larger first".
  const std::uint64_t key = keyed ? ~(static_cast<std::uint64_t>(*sort_key) ^ (std::uint64_t{1} << 63)) : 0;
  {
    std::lock_guard guard(mutex_);
    const RunRank rank{(later_priority << 1) | (keyed ? 0 : 1), key, state_.next_sequence++};
    Entry entry{std::move(asset_path),
                std::move(shown),
                shared_model_name(model_name),
                sort_key,
                std::chrono::steady_clock::now(),
                work_type,
                priority,
                voice};
    count(state_.counts, entry, 1);
    state_.queue.emplace_hint(state_.queue.end(), rank, std::move(entry));
  }
  wake_.notify_one();
}

void GpuScheduler::enqueue(std::optional<std::int64_t> sort_key, std::string model_name,
                           std::filesystem::path asset_path, models::GpuWorkType work_type) {
  enqueue_with_priority(sort_key, std::move(model_name), std::move(asset_path), work_type, GpuPriority::Immediate);
}

bool GpuScheduler::is_queued(const std::filesystem::path& asset_path) const {
  std::lock_guard guard(mutex_);
  return std::any_of(state_.queue.begin(), state_.queue.end(),
                     [&](const auto& queued) { return queue_item_is_for_path(queued.second.asset_path, asset_path); });
}

GpuQueueCounts GpuScheduler::counts() const {
  std::lock_guard guard(mutex_);
  GpuQueueCounts counts;
  counts.running = state_.running;
  counts.processed = state_.processed;
  counts.queue_size = state_.queue.size();
  counts.whisper = state_.counts.whisper;
  counts.vlm = state_.counts.vlm;
  counts.triage = state_.counts.triage;
  counts.voice = state_.counts.voice;
  counts.video = state_.counts.whisper - state_.counts.voice;
  return counts;
}

std::vector<QueueSnapshotItem> GpuScheduler::snapshot(std::size_t limit) const {
  std::vector<QueueSnapshotItem> out;
  if (limit == 0) return out;
  std::lock_guard guard(mutex_);
  const auto now = std::chrono::steady_clock::now();
  out.reserve(std::min(limit, state_.queue.size()));
  for (auto it = state_.queue.begin(); it != state_.queue.end() && out.size() < limit; ++it) {
    const Entry& entry = it->second;
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.enqueued_at).count();
    out.emplace_back(entry.shown, std::string(models::gpu_work_type_name(entry.work_type)),
                     std::string(gpu_priority_name(entry.priority)),
                     static_cast<std::uint64_t>(std::max<std::int64_t>(ago, 0)), entry.model_name);
  }
  return out;
}

bool GpuScheduler::has_work() const {
  std::lock_guard guard(mutex_);
  return !state_.queue.empty();
}

std::optional<GpuWorkItem> GpuScheduler::next() {
  std::lock_guard guard(mutex_);
  auto& queue = state_.queue;
  if (queue.empty()) return std::nullopt;
  auto taken = queue.end();
  const bool immediate = queue.begin()->second.priority == GpuPriority::Immediate;
  if (!immediate && state_.last_model && state_.same_model_run < state_.same_model_limit) {
    // The first of the last model's items in run order; usually the head.
    taken = std::find_if(queue.begin(), queue.end(),
                         [&](const auto& queued) { return queued.second.model_name == *state_.last_model; });
    if (taken != queue.end()) ++state_.same_model_run;
  }
  if (taken == queue.end()) {
    taken = queue.begin();
    state_.last_model = taken->second.model_name;
    state_.same_model_run = 1;
  }
  auto node = queue.extract(taken);
  ++state_.taken;
  Entry& entry = node.mapped();
  count(state_.counts, entry, -1);
  state_.running = std::string(models::gpu_work_type_name(entry.work_type)) + ":" + std::string(entry.shown.view());
  state_.running_path = entry.asset_path;
  GpuWorkItem item{entry.sort_key,    std::string(entry.model_name), std::move(entry.asset_path),
                   entry.enqueued_at, node.key().sequence,           entry.work_type,
                   entry.priority};
  return item;
}

void GpuScheduler::finish() {
  std::lock_guard guard(mutex_);
  state_.running.reset();
  state_.running_path.reset();
  ++state_.processed;
}

std::string GpuScheduler::queue_mark() const {
  std::lock_guard guard(mutex_);
  return fmt::format("{}.{}.{}", serial_, state_.next_sequence, state_.taken);
}

std::optional<std::filesystem::path> GpuScheduler::running_path() const {
  std::lock_guard guard(mutex_);
  return state_.running_path;
}

bool GpuScheduler::head_is_immediate() const {
  std::lock_guard guard(mutex_);
  return !state_.queue.empty() && state_.queue.begin()->second.priority == GpuPriority::Immediate;
}

}  // namespace qm::workers
