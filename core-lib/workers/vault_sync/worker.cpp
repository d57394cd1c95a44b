#include <fmt/core.h>

#include <algorithm>
#include <set>

#include "codec/json_value.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/daemon_record.h"
#include "base/log.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "core-lib/workers/vault_sync/worker_inbox.h"
#include "platform/idle_memory.h"
#include "platform/processes.h"
#include "platform/files.h"
#include "platform/folder_watcher.h"

namespace qm::vault_sync {

namespace vr = vault_repo;
using Clock = std::chrono::steady_clock;
constexpr std::string_view kHistoryPausedError = "paused: history paused while you are on";
// Only that something changed matters: the commit waits for a quiet spell.
constexpr std::chrono::milliseconds kWatchDebounce{300};

// --- inbox ----------------------------------------------------------------------

void WorkerInbox::changed() {
  std::lock_guard lock(mutex_);
  pending_.changed = true;
  cv_.notify_all();
}

void WorkerInbox::wake_pull() {
  std::lock_guard lock(mutex_);
  pending_.pull = true;
  cv_.notify_all();
}

bool WorkerInbox::post_sync_now(std::promise<models::SyncNowReport> reply) {
  std::lock_guard lock(mutex_);
  if (!serving_) return false;
  pending_.sync_now.push_back(std::move(reply));
  cv_.notify_all();
  return true;
}

bool WorkerInbox::serving() const {
  std::lock_guard lock(mutex_);
  return serving_;
}

bool WorkerInbox::ever_served() const {
  std::lock_guard lock(mutex_);
  return ever_served_;
}

void WorkerInbox::set_serving(bool on) {
  std::lock_guard lock(mutex_);
  serving_ = on;
  if (on) ever_served_ = true;
  if (!on) pending_.sync_now.clear();  // their requesters learn it from the broken promise
}

void WorkerInbox::poke() {
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

WorkerInbox::Woken WorkerInbox::wait_until(Clock::time_point deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, deadline, [&] {
    return pending_.changed || pending_.pull || !pending_.sync_now.empty() || stop.stop_requested();
  });
  Woken out = std::move(pending_);
  pending_ = Woken{};
  return out;
}

WorkerInbox& worker_inbox() {
  // Never destroyed: the watch thread may still report a change while the
  // process ends.
  static WorkerInbox* inbox = new WorkerInbox;
  return *inbox;
}

std::variant<models::SyncNowReport, SyncNowFailure> request_sync_now(std::chrono::milliseconds limit) {
  WorkerInbox& inbox = worker_inbox();
  if (!inbox.ever_served()) return SyncNowFailure{"vault sync is not running in this daemon"};
  std::promise<models::SyncNowReport> promise;
  auto future = promise.get_future();
  if (!inbox.post_sync_now(std::move(promise))) return SyncNowFailure{"vault sync has stopped"};
  if (future.wait_for(limit) != std::future_status::ready) {
    return SyncNowFailure{fmt::format("no answer within {}s; the sync may still finish, see /status.vault_sync",
                                      std::chrono::duration_cast<std::chrono::seconds>(limit).count())};
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return SyncNowFailure{"vault sync dropped the request"};
  }
}

// --- the worker -------------------------------------------------------------------

namespace {

struct Settings {
  bool commit = true;
  bool push = false;
};

Settings read_settings() {
  auto config = config::load_config();
  if (!config) return {};
  return {config->vault_sync_commit, config->vault_sync_push};
}

std::int64_t age_secs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
}

class Worker {
 public:
  Worker(const WorkerInputs& in, std::unique_ptr<vr::VaultRepo> repo) : in_(in), repo_(std::move(repo)) {}

  Result<void> start() {
    set_history_paused(std::nullopt);
    take_branch();
    auto exe = platform::current_executable();
    daemon_command_ = exe ? fmt::format("'{}'", exe->string()) : std::string("quillmoor_daemon");
    if (auto dir = services::daemon_state_dir(in_.vault_root)) vr::keep_checks_in(*repo_, *dir);
    // While the person has something else checked out, their index and
    // work tree are theirs: what follows waits until they are back.
    if (!checkout_away()) prepare_checkout();
    // Every change under the tree reaches the worker through its watches, so
    // the ticks' statuses are walked only when one came or git's files moved.
    vr::keep_status_between_changes(*repo_);
    // The stamps a change through another name is told by are taken before
    // the first walk, so that none made in between goes unseen.
    (void)vr::changed_through_other_names(*repo_, in_.other_names_share);
    // What the last run kept, while it still holds, spares the start a walk
    // of every tracked file.
    if (const auto file = kept_status_file()) {
      const auto looked = Clock::now();
      kept_key_ = vr::take_up_kept_status(*repo_, *file);
      if (kept_key_) {
        log::info(kLogTarget,
                  "vault-sync: the status kept at the last stop still holds (its stamps looked at in {} ms)",
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - looked).count());
      }
    }
    const std::uint64_t walks = vr::status_walks();
    auto status = vr::repo_status(*repo_);
    if (!status) return fail(status.error());
    if (vr::status_walks() != walks) last_walk_at_ = Clock::now();
    snapshot_.repo = *status;
    snapshot_.commit_enabled = true;
    refresh_sync_snapshot(*repo_, snapshot_);
    publish_snapshot(snapshot_);
    worker_inbox().set_serving(true);
    start_watch_thread();
    last_change_at_ = Clock::now();
    return {};
  }

  void loop(std::stop_token stop) {
    std::stop_callback wake(stop, [] { worker_inbox().poke(); });
    auto next_tick = Clock::now();
    auto next_slow = Clock::now();
    // A walk of the tree's status (the start's, a change's next tick, a
    // pull) frees tens of megabytes at 100k notes on this thread, which
    // then waits: its allocator keeps those pages until the thread next
    // asks it, which a waiting thread does not. Handed back after the tick
    // that follows such work; a quiet tick has nothing to give back.
    bool walked = true;
    while (!stop.stop_requested()) {
      auto woken = worker_inbox().wait_until(std::min(next_tick, next_slow), stop);
      if (stop.stop_requested()) break;  // requests taken now are dropped; their requesters hear so
      if (woken.changed || woken.pull || !woken.sync_now.empty()) walked = true;
      if (woken.changed) {
        last_change_at_ = Clock::now();
        vr::note_worktree_change(*repo_);
        watch_new_top_folders();
      }
      for (auto& reply : woken.sync_now) sync_now(reply);
      if (woken.pull) {
        if (take_pull_now()) pull_and_reindex();
        publish_snapshot(snapshot_);
      }
      const bool stopped = in_.gate && !in_.gate->is_open();
      if (stopped) {
        next_slow = next_tick = Clock::now() + in_.tick;
        continue;
      }
      if (Clock::now() >= next_slow) {
        next_slow += in_.slow;
        if (snapshot_.push_enabled) {
          pull_and_reindex();
          publish_snapshot(snapshot_);
          walked = true;
        }
      }
      if (Clock::now() >= next_tick) {
        next_tick += in_.tick;
        const std::uint64_t walks = vr::status_walks();
        tick();
        if (vr::status_walks() != walks) last_walk_at_ = Clock::now();
        if (keep_status()) walked = true;
        if (walked || walked_in_tick_ || vr::status_walks() != walks) {
          // What the walk loaded (git's index, the objects and packs it
          // read) is let go, and handed back with what the walk freed
          // itself: ticks with nothing to walk never need it, and at a
          // million files it is hundreds of megabytes.
          vr::let_go_of_caches(*repo_);
          platform::release_idle_thread_memory();
        }
        walked = walked_in_tick_ = false;
      }
    }
  }

 private:
  std::optional<std::filesystem::path> kept_status_file() const {
    auto dir = services::daemon_state_dir(in_.vault_root);
    if (!dir) return std::nullopt;
    return *dir / "vault-status";
  }

  // Keeps the memo's status for the next start: its stamps taken once no
  // walk was needed for a while, and written once a change made before
  // they were taken would have been told (a watch hands a busy tree's
  // events over within five debounce times) and none was. True when the
  // tree was walked for it.
  bool keep_status() {
    if (pending_keep_) {
      if (Clock::now() - *kept_at_ < kWatchDebounce * 6) return false;
      auto pending = std::move(*pending_keep_);
      pending_keep_.reset();
      if (!vr::kept_status_current(*repo_, pending)) return false;
      const auto file = kept_status_file();
      if (!file) return false;
      if (auto written = vr::write_kept_status(*file, pending); !written) {
        log::warn(kLogTarget, "vault-sync: the status is not kept for the next start: {}", written.error().display());
        return false;
      }
      kept_key_ = std::move(pending.key);
      return false;
    }
    const auto now = Clock::now();
    if (now - last_walk_at_ < in_.keep_status_after) return false;
    if (kept_at_ && now - *kept_at_ < in_.keep_status_every) return false;
    // Only a walk makes a new status: a quiet daemon looks at nothing here.
    const std::uint64_t walks = vr::status_walks();
    if (walks == looked_at_walks_) return false;
    // One that cannot be kept (a change waits, a walk found what it must
    // leave out) is looked at again once it was walked again.
    looked_at_walks_ = walks;
    const auto key = vr::keepable_status(*repo_);
    if (!key || key == kept_key_ || !kept_status_file()) return false;
    pending_keep_ = vr::take_kept_status(*repo_);
    log::debug(kLogTarget, "vault-sync: {} the status for the next start in {} ms",
               pending_keep_ ? "took" : "could not take",
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - now).count());
    // One that could not be taken (the tree moved meanwhile) is tried again
    // after the next walk, not only once the pace allows another.
    if (pending_keep_) kept_at_ = Clock::now();
    return true;
  }

  // A daemon killed while it wrote the index or moved a branch leaves
  // .git/index.lock (or HEAD.lock, packed-refs.lock, a branch's lock under
  // refs/) behind, and every later commit would fail until a person removed
  // it. A lock that no process holds open is such a leftover; one held open
  // belongs to a running git. No ref may end in ".lock", so such a file under
  // refs/ is never a branch. Only ever removed once no cut-short move of the
  // files is recorded.
  void remove_stale_git_locks() {
    for (const std::filesystem::path& lock : stale_git_locks()) remove_stale_lock(lock);
  }

  // The locks under git's folder that no process holds open.
  std::vector<std::filesystem::path> stale_git_locks() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path git = fs::canonical(in_.vault_root / ".git", ec);
    if (ec) return {};
    std::vector<fs::path> locks;
    for (const char* name : {"index.lock", "HEAD.lock", "packed-refs.lock"}) {
      if (fs::is_regular_file(fs::symlink_status(git / name, ec))) locks.push_back(git / name);
    }
    for (fs::recursive_directory_iterator it(git / "refs", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path().extension() == ".lock")
        locks.push_back(it->path());
    }
    if (locks.empty()) return {};
    const auto held = platform::files_held_open(locks);
    std::erase_if(locks, [&](const fs::path& lock) { return std::find(held.begin(), held.end(), lock) != held.end(); });
    return locks;
  }

  static void remove_stale_lock(const std::filesystem::path& lock) {
    std::error_code ec;
    if (std::filesystem::remove(lock, ec)) {
      log::warn(kLogTarget, "vault-sync: removed {}, left by a git run that ended before it finished", lock.string());
    }
  }

  // A commit that met an index lock no process held: when the same lock is
  // still there and still held by none a tick later (a git that was about
  // to rename it has done so by then), it is a killed git's leftover, and it
  // goes, as at the start; the commit follows at once. Called only once any
  // cut-short move has been finished, whose own lock this could be.
  void clear_stale_index_lock() {
    const platform::FileStamp seen = *stale_index_lock_;
    stale_index_lock_.reset();
    for (const std::filesystem::path& lock : stale_git_locks()) {
      if (lock.filename() != "index.lock") continue;
      if (platform::file_stamp(lock) == seen) remove_stale_lock(lock);
    }
  }

  // Changes under Registry and Notes, and beside them at the vault's top,
  // start the quiet spell before a commit; git's own folder never does.
  // The other folders git keeps are watched too, since a change there
  // changes the status that the ticks answer from their last walk.
  void start_watch_thread() {
    const auto root = in_.vault_root;
    for (const char* name : {"Registry", "Notes"}) {
      if (watch(root / name, platform::WatchScope::tree)) watched_.insert(name);
    }
    watch(root, platform::WatchScope::folder);
    watch_new_top_folders();
  }

  // A top-level folder that appeared (or stopped being ignored) since.
  void watch_new_top_folders() {
    for (const std::string& name : vr::versioned_top_folders(*repo_)) {
      if (watched_.contains(name)) continue;
      if (watch(in_.vault_root / name, platform::WatchScope::tree)) watched_.insert(name);
    }
  }

  bool watch(const std::filesystem::path& folder, platform::WatchScope scope) {
    const auto on_batch = [](std::vector<platform::FolderEvent> batch) {
      for (const platform::FolderEvent& event : batch) {
        const auto inside_git =
            std::any_of(event.path.begin(), event.path.end(), [](const auto& part) { return part == ".git"; });
        if (!inside_git) {
          worker_inbox().changed();
          return;
        }
      }
    };
    auto started = platform::FolderWatcher::start(folder, kWatchDebounce, on_batch, scope);
    if (!started) {
      log::warn(kLogTarget, "vault-sync: cannot watch {}: {}", log::quoted(folder.string()), started.error().display());
      return false;
    }
    watches_.push_back(std::move(*started));
    return true;
  }

  // The branch vault sync keeps to: the one its record names while that
  // branch is there, else the one checked out now (recorded), else none yet.
  void take_branch() {
    const services::DaemonRecord record = services::read_daemon_record(in_.vault_root);
    std::optional<std::string> branch;
    if (record.vault_sync_branch && vr::branch_exists(*repo_, *record.vault_sync_branch)) {
      branch = record.vault_sync_branch;
    } else if (!vr::git_state_in_progress(*repo_)) {
      branch = vr::checked_out_branch(*repo_);
    }
    if (branch && record.vault_sync_branch && branch != record.vault_sync_branch) {
      log::info(kLogTarget, "vault-sync: the branch {} is gone; keeping to {}, which is checked out now",
                *record.vault_sync_branch, *branch);
    }
    branch_ = branch;
    vr::keep_to_branch(*repo_, branch_);
    record_written_ = branch_ && branch_ == record.vault_sync_branch;
    write_branch_record();
  }

  void write_branch_record() {
    if (record_written_ || !branch_) return;
    const std::string branch = *branch_;
    auto written = services::update_daemon_record(
        in_.vault_root, [&](services::DaemonRecord& record) { record.vault_sync_branch = branch; });
    if (written) {
      record_written_ = true;
    } else {
      log::warn(kLogTarget, "vault-sync: could not record the branch {} it keeps to: {}; tried again at each tick",
                branch, written.error().display());
    }
  }

  // Once, before the first commit, while the person is on the branch: the
  // steps that change git's index or the files of the work tree (a cut-short
  // move finished, the default ignore file and the merge rule's attributes
  // written, files kept out).
  void prepare_checkout() {
    if (prepared_) return;
    // A pull cut short by a kill is finished before anything else looks at
    // the index: its stale index.lock is that move's, and the half-moved
    // files must never be committed as this machine's changes.
    if (finish_interrupted_pull(*repo_, snapshot_)) remove_stale_git_locks();
    write_default_gitignore(in_.vault_root);
    keep_temporary_files_out(*repo_);
    if (auto rule = vr::update_merge_rule(*repo_, in_.vault_root); !rule) {
      log::warn(kLogTarget, "vault-sync: could not set the merge rule for files the app regenerates: {}",
                rule.error().display());
    }
    keep_phone_documents_out(*repo_);
    prepared_ = true;
  }

  // True while the person's checkout is away from the branch kept (another
  // branch, a detached HEAD, an operation git has in progress): vault sync
  // then commits, pulls and moves nothing. Told once as it begins, and
  // once as it ends; the notes written meanwhile wait in the work tree.
  bool checkout_away() {
    if (!branch_ || !vr::branch_exists(*repo_, *branch_)) take_branch();
    std::optional<std::string> away;
    if (branch_) {
      away = vr::checkout_away_from(*repo_, *branch_);
    } else {
      away = vr::git_state_in_progress(*repo_).value_or(std::string(vr::kDetachedHead));
    }
    if (away == away_) return away.has_value();
    if (away) {
      log::warn(kLogTarget,
                "vault-sync: history paused while you are on `{}` — nothing is committed, pulled or pushed until {} "
                "is checked out again; notes written meanwhile wait in the work tree",
                *away, branch_ ? fmt::format("`{}`", *branch_) : std::string("a branch"));
    } else {
      log::info(kLogTarget, "vault-sync: back on `{}` — history taken up again", branch_.value_or(""));
      last_change_at_ = Clock::now();
    }
    away_ = away;
    set_history_paused(away_);
    return away.has_value();
  }

  void pull_and_reindex() {
    if (checkout_away()) return;
    auto paths = pull_vault(*repo_, snapshot_);
    index_pulled_paths(paths, in_.vault_root, in_.index, in_.events);
  }

  void refresh_and_publish() {
    refresh_sync_snapshot(*repo_, snapshot_);
    publish_snapshot(snapshot_);
  }

  // Push; when refused because the remote moved, pull and push once more.
  void push_sequence() {
    auto outcome = push_vault(*repo_, snapshot_, in_.events);
    if (outcome.result == PushResult::rejected) {
      log::info(kLogTarget, "vault-sync: push refused (remote moved) — pulling first");
      pull_and_reindex();
      auto status = vr::repo_status(*repo_);
      if (status && status->conflicts > 0) {
        outcome = {PushResult::failed, Error("pull before push left conflicts; not pushing")};
      } else {
        outcome = push_vault(*repo_, snapshot_, in_.events);
      }
    }
    switch (outcome.result) {
      case PushResult::pushed:
        push_failed_at_.reset();
        break;
      case PushResult::nothing_to_push:
        break;
      case PushResult::rejected:
        snapshot_.last_error = "push: refused twice — remote still ahead";
        push_failed_at_ = Clock::now();
        break;
      case PushResult::failed:
        snapshot_.last_error = fmt::format("push: {}", outcome.failure ? outcome.failure->display() : "");
        push_failed_at_ = Clock::now();
        break;
    }
  }

  void sync_now(std::promise<models::SyncNowReport>& reply) {
    const Settings s = read_settings();
    snapshot_.commit_enabled = s.commit;
    snapshot_.push_enabled = s.push;
    if (auto op = vr::operation_in_progress(*repo_)) {
      snapshot_.last_error = fmt::format("paused: {} in progress in the vault", *op);
    } else if (checkout_away()) {
      snapshot_.last_error = fmt::format("{} `{}`", kHistoryPausedError, away_.value_or(""));
    } else if (s.push) {
      snapshot_.last_error.reset();
      auto paths = pull_vault(*repo_, snapshot_);
      if (!snapshot_.last_error) push_sequence();
      index_pulled_paths(paths, in_.vault_root, in_.index, in_.events);
    }
    tick_count_ = 0;
    refresh_and_publish();
    reply.set_value(models::SyncNowReport{sync_summary(s.push, snapshot_), snapshot_});
  }

  bool push_may_run() const { return !push_failed_at_ || age_secs(*push_failed_at_) >= 120; }

  void tick() {
    write_branch_record();
    const bool away = checkout_away();
    if (!away) prepare_checkout();
    if (!away && !finish_interrupted_pull(*repo_, snapshot_)) {
      publish_snapshot(snapshot_);
      return;
    }
    if (auto op = vr::operation_in_progress(*repo_)) {
      if (!paused_since_) paused_since_ = Clock::now();
      if (!pause_reported_at_ || age_secs(*pause_reported_at_) >= 600) {
        const auto minutes = age_secs(*paused_since_) / 60;
        log::warn(kLogTarget,
                  "vault-sync: paused — {} is in progress in {} ({} min). Nothing is committed, pulled or pushed "
                  "until it is finished or aborted; the app's own edits wait in the working tree.",
                  *op, in_.vault_root.string(), minutes);
        snapshot_.last_error = fmt::format("paused: {} in progress in the vault for {} min", *op, minutes);
        pause_reported_at_ = Clock::now();
        publish_snapshot(snapshot_);
      }
      return;
    }
    if (paused_since_) {
      pause_reported_at_.reset();
      log::info(kLogTarget, "vault-sync: the vault's git operation ended — resuming");
      snapshot_.last_error.reset();
      last_change_at_ = Clock::now();
    }
    paused_since_.reset();
    if (away) {
      if (!snapshot_.last_error || !snapshot_.last_error->starts_with(kHistoryPausedError)) {
        snapshot_.last_error = fmt::format("{} `{}`", kHistoryPausedError, away_.value_or(""));
        publish_snapshot(snapshot_);
      }
      return;
    }
    if (snapshot_.last_error && snapshot_.last_error->starts_with(kHistoryPausedError)) {
      snapshot_.last_error.reset();
      publish_snapshot(snapshot_);
    }
    if (take_pull_now()) {
      pull_and_reindex();
      publish_snapshot(snapshot_);
    }
    // A file changed through a name outside the vault (a hard link) raised
    // no event: it is a change seen now, and counted in the published
    // status while it waits for its quiet spell.
    if (vr::changed_through_other_names(*repo_, in_.other_names_share)) {
      last_change_at_ = Clock::now();
      vr::note_worktree_change(*repo_);
      refresh_and_publish();
      walked_in_tick_ = true;
    }
    const Settings s = read_settings();
    if (!hook_applied_ || *hook_applied_ != s.push) {
      if (auto hook = vr::set_pre_rebase_hook(*repo_, s.push, daemon_command_); hook) {
        hook_applied_ = s.push;
      } else {
        log::warn(kLogTarget, "vault-sync: could not set the vault's pre-rebase hook: {}", hook.error().display());
      }
    }
    ++tick_count_;
    if (snapshot_.commit_enabled != s.commit || snapshot_.push_enabled != s.push || tick_count_ > 11) {
      tick_count_ = 0;
      refresh_and_publish();
    }
    if (stale_index_lock_) clear_stale_index_lock();
    // A lock that has gone was a running git's (a person's `git status`, an
    // editor's look at the folder): the commit is tried again now, not in
    // ten minutes.
    if (std::error_code ec; index_lock_at_ && !std::filesystem::exists(in_.vault_root / ".git/index.lock", ec))
      index_lock_at_.reset();
    if (index_lock_at_ && age_secs(*index_lock_at_) < 600) return;
    const bool push_due = s.push && snapshot_.repo.ahead > 0 && snapshot_.repo.conflicts == 0 && push_may_run();
    const bool quiet = last_change_at_ && age_secs(*last_change_at_) >= in_.quiet.count();
    if (snapshot_.repo.conflicts == 0 && !push_due && !quiet) return;
    auto status = vr::repo_status(*repo_);
    if (!status) {
      snapshot_.last_error = fmt::format("status: {}", status.error().message());
      refresh_and_publish();
      return;
    }
    if (status->conflicts == 0 && status->dirty == 0) last_change_at_.reset();
    if (status->conflicts > 0) {
      if (!snapshot_.last_error) {
        snapshot_.last_error = fmt::format("{} conflicted file(s) — not committing until resolved", status->conflicts);
        refresh_and_publish();
      }
    } else if (status->dirty > 0 && s.commit && last_change_at_ && age_secs(*last_change_at_) >= in_.quiet.count()) {
      commit(*status, s);
    }
    if (!s.push) return;
    auto again = vr::repo_status(*repo_);
    const models::VaultRepoStatus& now = again ? *again : *status;
    if (now.ahead > 0 && now.conflicts == 0 && push_may_run()) {
      push_sequence();
      refresh_and_publish();
    }
  }

  void commit(const models::VaultRepoStatus& status, const Settings& s) {
    auto paths = vr::changed_paths(*repo_).value_or(std::vector<std::string>{});
    auto committed = vr::commit_all(*repo_, sync_commit_message(paths));
    if (!committed) {
      const std::string text = committed.error().display();
      const std::filesystem::path lock = in_.vault_root / ".git/index.lock";
      const bool locked =
          text.find("code=Locked") != std::string::npos || text.find("index is locked") != std::string::npos;
      std::error_code ec;
      if (locked && platform::files_held_open({std::filesystem::weakly_canonical(lock, ec)}).empty()) {
        // Held by no process: a killed git's, judged again at the next tick.
        stale_index_lock_ = platform::file_stamp(lock);
      } else if (locked) {
        log::warn(kLogTarget,
                  "vault-sync: cannot commit — {} is held. {} file(s) are waiting and nothing will be recorded until "
                  "it goes. If no git command is running in this folder and no second daemon is serving it, remove "
                  "that file. Retrying once it goes, or in {}s.",
                  lock.string(), status.dirty, 600);
        index_lock_at_ = Clock::now();
      }
      snapshot_.last_error = fmt::format("commit: {}", text);
    } else if (!*committed) {
      last_change_at_.reset();
    } else {
      log::info(kLogTarget, "vault-sync: committed {} ({} file(s))", short_id(**committed), paths.size());
      snapshot_.last_commit_at = vr::utc_now_stamp();
      index_lock_at_.reset();
      snapshot_.last_error.reset();
      last_change_at_.reset();
      if (in_.events) {
        json::Value payload = json::Value::object();
        payload["files"] = static_cast<std::uint64_t>(paths.size());
        in_.events->emit("vault-sync-committed", std::move(payload));
      }
      if (s.push) push_sequence();
    }
    tick_count_ = 0;
    refresh_and_publish();
  }

  WorkerInputs in_;
  std::unique_ptr<vr::VaultRepo> repo_;
  models::VaultSyncSnapshot snapshot_;
  std::string daemon_command_;
  std::optional<bool> hook_applied_;
  std::optional<std::string> branch_;  // the branch kept to; none before one was checked out
  std::optional<std::string> away_;    // what the checkout is on instead, as last told
  bool record_written_ = false;
  bool prepared_ = false;
  std::optional<Clock::time_point> last_change_at_;
  // Stopped with the worker: their threads and inotify instances end with it.
  std::vector<std::unique_ptr<platform::FolderWatcher>> watches_;
  std::set<std::string> watched_;  // top-level folders with a watch of their own
  std::uint32_t tick_count_ = 0;
  bool walked_in_tick_ = false;  // a tick walked the tree for a change no watch reported
  Clock::time_point last_walk_at_ = Clock::now();
  std::optional<std::string> kept_key_;  // the status kept on disk, as keepable_status names it
  std::optional<vr::KeptStatus> pending_keep_;
  std::optional<std::uint64_t> looked_at_walks_;  // status_walks() when the memo was last looked at for keeping
  std::optional<Clock::time_point> kept_at_;
  std::optional<Clock::time_point> push_failed_at_, index_lock_at_, paused_since_, pause_reported_at_;
  // The index lock a commit met that no process held, as it was then.
  std::optional<platform::FileStamp> stale_index_lock_;
};

}  // namespace

Result<void> run_vault_sync_worker(const WorkerInputs& inputs, std::stop_token stop) {
  log::info(kLogTarget, "vault-sync: starting for {}", log::quoted(inputs.vault_root.string()));
  auto repo = vr::open_vault_repo(inputs.vault_root);
  if (!repo) return fail(repo.error());
  Worker worker(inputs, std::move(*repo));
  if (auto started = worker.start(); !started) return started;
  worker.loop(stop);
  return {};
}

}  // namespace qm::vault_sync
