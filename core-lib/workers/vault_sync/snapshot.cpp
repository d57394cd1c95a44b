#include <fmt/core.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "core-lib/services/config/config_service.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "core-lib/workers/vault_sync/worker_inbox.h"

namespace qm::vault_sync {

namespace {

struct PublishedSlot {
  std::shared_mutex lock;
  std::optional<models::VaultSyncSnapshot> value;
};

PublishedSlot& slot() {
  static PublishedSlot* s = new PublishedSlot;  // never destroyed, like the worker that writes it
  return *s;
}

struct PausedSlot {
  std::mutex lock;
  std::optional<std::string> on;
};

PausedSlot& paused_slot() {
  static PausedSlot* s = new PausedSlot;  // never destroyed, like the worker that writes it
  return *s;
}

std::atomic<bool>& pull_now_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

void refresh_sync_snapshot(vault_repo::VaultRepo& repo, models::VaultSyncSnapshot& snapshot) {
  if (auto config = config::load_config()) {
    snapshot.commit_enabled = config->vault_sync_commit;
    snapshot.push_enabled = config->vault_sync_push;
  } else {
    snapshot.commit_enabled = true;
    snapshot.push_enabled = false;
  }
  if (auto status = vault_repo::repo_status(repo)) snapshot.repo = std::move(*status);
}

void publish_snapshot(const models::VaultSyncSnapshot& snapshot) {
  models::VaultSyncSnapshot copy = snapshot;
  std::unique_lock lock(slot().lock);
  slot().value = std::move(copy);
}

std::optional<models::VaultSyncSnapshot> read_sync_snapshot() {
  std::shared_lock lock(slot().lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return slot().value;
}

void set_history_paused(std::optional<std::string> on) {
  std::lock_guard lock(paused_slot().lock);
  paused_slot().on = std::move(on);
}

std::optional<std::string> history_paused() {
  std::lock_guard lock(paused_slot().lock);
  return paused_slot().on;
}

void request_pull_now() {
  pull_now_flag().store(true);
  worker_inbox().wake_pull();
}

bool take_pull_now() { return pull_now_flag().exchange(false); }

std::string sync_summary(bool push_enabled, const models::VaultSyncSnapshot& snapshot) {
  if (!push_enabled) {
    return "The app does not pull or push this vault (vault_sync_push is off), so nothing was synced. Turn it on in "
           "the app's config, or sync with git yourself.";
  }
  if (snapshot.last_error) return fmt::format("Not synced: {}", *snapshot.last_error);
  if (snapshot.repo.ahead != 0 || snapshot.repo.behind != 0) {
    return fmt::format("Partly synced: {} commit(s) not pushed, {} not pulled.", snapshot.repo.ahead,
                       snapshot.repo.behind);
  }
  return fmt::format("Synced: this vault and the remote are at the same commit; {} file(s) left uncommitted.",
                     snapshot.repo.dirty);
}

}  // namespace qm::vault_sync
