#include "core-lib/services/registry_index/row_builder.h"

#include <algorithm>
#include <exception>

namespace qm::index {
namespace {

// Threads for `items` pieces of work: one per core, never more than items.
std::size_t thread_count(std::size_t items) {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(items, 1));
}

// Rows built ahead of the caller's takes, at most: a caller slower than the
// builders (the inserts of a large vault's build) then holds that many rows
// at a time, not the vault's. The builders are told of the takes every so
// many, not at each.
constexpr std::size_t kMostAhead = 8192;
constexpr std::size_t kTakesPerWake = 256;

// Below this many items a range of work stays on the calling thread.
constexpr std::size_t kItemsWorthThreads = 1024;

// The size of each range for_each_range cuts `count` items into.
std::size_t range_size(std::size_t count) {
  if (count < kItemsWorthThreads) return std::max<std::size_t>(count, 1);
  const std::size_t threads = thread_count(count);
  return (count + threads - 1) / threads;
}

}  // namespace

std::size_t range_count(std::size_t count) {
  const std::size_t size = range_size(count);
  return (count + size - 1) / size;
}

void for_each_range(std::size_t count, const RangeWork& work) {
  const std::size_t ranges = range_count(count);
  const std::size_t size = range_size(count);
  if (ranges <= 1) {
    if (count > 0) work(0, 0, count);
    return;
  }
  // An exception (an allocation that fails, a path too long to convert) must
  // not end a thread, which would end the program: the first one thrown is
  // thrown again here once every range is done.
  std::vector<std::exception_ptr> failures(ranges);
  {
    std::vector<std::jthread> running;
    running.reserve(ranges);
    for (std::size_t r = 0; r < ranges; ++r)
      running.emplace_back([&work, &failure = failures[r], r, begin = r * size, end = std::min(count, (r + 1) * size)] {
        try {
          work(r, begin, end);
        } catch (...) {
          failure = std::current_exception();
        }
      });
  }  // the threads join here
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void for_each_apart(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count <= 1) {
    if (count == 1) work(0);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failures(count);
  {
    const std::size_t threads = thread_count(count);
    std::vector<std::jthread> running;
    running.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t)
      running.emplace_back([&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
          try {
            work(i);
          } catch (...) {
            failures[i] = std::current_exception();
          }
        }
      });
  }  // the threads join here
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

ParallelRows::ParallelRows(const NoteList& notes, bool with_stamps, OnBuilt on_built)
    : notes_(notes),
      with_stamps_(with_stamps),
      on_built_(std::move(on_built)),
      slots_(notes.size()),
      ready_(std::make_unique<std::atomic<bool>[]>(notes.size())) {
  const std::size_t threads = thread_count(notes.size());
  if (notes.empty()) return;
  threads_.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
}

ParallelRows::~ParallelRows() {
  next_.store(notes_.size());
  taken_.store(notes_.size(), std::memory_order_release);  // no builder waits for a take that will not come
  taken_.notify_all();
  threads_.clear();  // joins
}

void ParallelRows::work() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1);
    if (i >= notes_.size()) return;
    for (std::size_t t = taken_.load(std::memory_order_acquire); i >= t + kMostAhead;
         t = taken_.load(std::memory_order_acquire))
      taken_.wait(t, std::memory_order_acquire);
    const std::filesystem::path note = notes_[i];
    auto built =
        std::make_unique<Built>(with_stamps_ ? platform::file_stamp(note) : std::nullopt, Result<RegistryItemRow>());
    try {
      built->row = build_registry_item_row(note, &built->early);
    } catch (const std::exception& e) {  // a thread must not end by an exception
      built->row = fail(e.what());
    }
    if (on_built_) on_built_(i, built->row);
    slots_[i] = std::move(built);
    ready_[i].store(true, std::memory_order_release);
    ready_[i].notify_one();
  }
}

std::unique_ptr<ParallelRows::Built> ParallelRows::take(std::size_t index) {
  ready_[index].wait(false, std::memory_order_acquire);
  std::unique_ptr<Built> out = std::move(slots_[index]);
  if ((index + 1) % kTakesPerWake == 0 || index + 1 == notes_.size()) {
    taken_.store(index + 1, std::memory_order_release);
    taken_.notify_all();
  }
  return out;
}

}  // namespace qm::index
