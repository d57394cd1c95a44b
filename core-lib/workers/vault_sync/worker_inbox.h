// What wakes the vault sync worker: changes seen by the watch thread, the
// pull-now signal and sync-now requests, behind one lock and one condition.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stop_token>

#include "core/models/vault_sync_records.h"

namespace qm::vault_sync {

class WorkerInbox {
 public:
  void changed();
  void wake_pull();
  // False when no worker serves the inbox (never started, or ended).
  bool post_sync_now(std::promise<models::SyncNowReport> reply);
  bool serving() const;
  void set_serving(bool on);

  struct Woken {
    bool changed = false;
    bool pull = false;
    std::deque<std::promise<models::SyncNowReport>> sync_now;
  };
  // Waits until something arrives, `deadline` passes or `stop` is asked
  // for; takes what came.
  Woken wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop);
  // Wakes every waiter (to see a stop request).
  void poke();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool serving_ = false;
  bool ever_served_ = false;
  Woken pending_;
  friend struct InboxState;

 public:
  bool ever_served() const;
};

WorkerInbox& worker_inbox();

}  // namespace qm::vault_sync
