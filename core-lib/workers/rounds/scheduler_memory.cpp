#include "core-lib/workers/rounds/scheduler_memory.h"

#include "base/log.h"

namespace qm::workers::rounds {

void HoldOffMemory::remember_attempt(std::string_view key, SteadyTime now) {
  std::lock_guard lock(mutex_);
  marks_.insert_or_assign(std::string(key), now);
}

bool HoldOffMemory::attempted_recently(std::string_view key, SteadyTime now) const {
  std::lock_guard lock(mutex_);
  const auto it = marks_.find(key);
  if (it == marks_.end()) return false;
  // Whole seconds, fractions dropped: 899.9 s is still held off.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - it->second);
  return elapsed < kHoldOff;
}

bool RepeatFreeLog::log_if_changed(std::string line) {
  std::lock_guard lock(mutex_);
  if (last_ && *last_ == line) return false;
  log::info(kCronLog, "{}", line);
  last_ = std::move(line);
  return true;
}

bool SpacedAction::pass(SteadyTime now, std::chrono::seconds gap) {
  std::lock_guard lock(mutex_);
  if (last_ && std::chrono::duration_cast<std::chrono::seconds>(now - *last_) < gap) return false;
  last_ = now;
  return true;
}

}  // namespace qm::workers::rounds
