#include "core-lib/services/registry_index/row_builder.h"

#include <algorithm>
#include <exception>

namespace qm::index {

ParallelRows::ParallelRows(const std::vector<std::filesystem::path>& notes, bool with_stamps, OnBuilt on_built)
    : notes_(notes),
      with_stamps_(with_stamps),
      on_built_(std::move(on_built)),
      slots_(notes.size()),
      ready_(std::make_unique<std::atomic<bool>[]>(notes.size())) {
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(notes.size(), 1));
  if (notes.empty()) return;
  threads_.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
}

ParallelRows::~ParallelRows() {
  next_.store(notes_.size());
  threads_.clear();  // joins
}

void ParallelRows::work() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1);
    if (i >= notes_.size()) return;
    Built built{with_stamps_ ? platform::file_stamp(notes_[i]) : std::nullopt, Result<RegistryItemRow>()};
    try {
      built.row = build_registry_item_row(notes_[i]);
    } catch (const std::exception& e) {  // a thread must not end by an exception
      built.row = fail(e.what());
    }
    if (on_built_) on_built_(i, built.row);
    slots_[i].emplace(std::move(built));
    ready_[i].store(true, std::memory_order_release);
    ready_[i].notify_one();
  }
}

ParallelRows::Built ParallelRows::take(std::size_t index) {
  ready_[index].wait(false, std::memory_order_acquire);
  Built built = std::move(*slots_[index]);
  slots_[index].reset();
  return built;
}

}  // namespace qm::index
