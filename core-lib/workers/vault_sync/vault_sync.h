// The vault sync worker and its operations: commits what changed once the
// vault has been quiet, pulls (commit, fetch, fast-forward or merge by rule),
// pushes, hands pulled notes to the index, and publishes its state.
//
//   start_vault_sync_worker(context);              // once, by the worker manager
//   request_pull_now();                            // POST /vault-sync/pull
//   auto snap = read_sync_snapshot();              // GET /status; none before the first publish
//   auto report = request_sync_now(std::chrono::seconds(280));  // POST /vault-sync/now
//
// Rules: one worker per process owns the repository; every git step runs on
// its own thread. Readers of the snapshot never wait for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core-lib/workers/worker_gate.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/runtime/sync.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "core/models/vault_sync_records.h"

namespace qm::vault_sync {

inline constexpr std::string_view kLogTarget = "quillmoor::workers::vault_sync";

using IndexSlot = std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>>;
using Emitter = std::shared_ptr<runtime::EventEmitter>;

// --- snapshot -----------------------------------------------------------------

void refresh_sync_snapshot(vault_repo::VaultRepo& repo, models::VaultSyncSnapshot& snapshot);
void publish_snapshot(const models::VaultSyncSnapshot& snapshot);
std::optional<models::VaultSyncSnapshot> read_sync_snapshot();
void request_pull_now();
// Takes the pull-now flag (read and cleared in one step).
bool take_pull_now();
std::string sync_summary(bool push_enabled, const models::VaultSyncSnapshot& snapshot);
// What the person has checked out instead of the branch vault sync keeps
// (a branch, "detached HEAD", or git's word for what it has in progress):
// history is paused meanwhile. None while in step (GET /status).
void set_history_paused(std::optional<std::string> on);
std::optional<std::string> history_paused();

// --- operations ---------------------------------------------------------------

enum class PushResult { pushed, nothing_to_push, rejected, failed };
struct PushOutcome {
  PushResult result = PushResult::nothing_to_push;
  std::optional<Error> failure;
};

std::vector<std::string> pull_vault(vault_repo::VaultRepo& repo, models::VaultSyncSnapshot& snapshot);
PushOutcome push_vault(vault_repo::VaultRepo& repo, models::VaultSyncSnapshot& snapshot, const Emitter& events);
std::string sync_commit_message(const std::vector<std::string>& paths);
void keep_phone_documents_out(vault_repo::VaultRepo& repo);
// Keeps this program's temporary files (a writer killed before its rename
// leaves one) out of git: listed in the repository's own exclude file, never
// committed, and untracked where an older build committed one.
void keep_temporary_files_out(vault_repo::VaultRepo& repo);
// Finishes a move of the files that a kill cut short (vault_repo.h) before
// anything else touches the repository. False, with the reason in
// `last_error`, while it cannot be finished: nothing may be committed then.
bool finish_interrupted_pull(vault_repo::VaultRepo& repo, models::VaultSyncSnapshot& snapshot);
void write_default_gitignore(const std::filesystem::path& root);
std::string short_id(std::string_view id);

// --- re-index -----------------------------------------------------------------

struct ReindexResult {
  std::uint64_t indexed = 0;
  std::uint64_t failed = 0;
  std::optional<std::string> first_failure;
};
bool is_entity_record_path(const std::filesystem::path& path);
ReindexResult reindex_pulled_files(const std::vector<std::filesystem::path>& paths, const IndexSlot& slot);
// Starts the detached re-index of what a pull changed; returns at once.
void index_pulled_paths(const std::vector<std::string>& pulled, const std::filesystem::path& root, IndexSlot slot,
                        Emitter events);

// --- worker -------------------------------------------------------------------

struct WorkerInputs {
  std::filesystem::path vault_root;
  Emitter events;
  IndexSlot index;
  // Closed while the worker is stopped through the API: no commits or pulls
  // of its own then (a sync asked for now is still served).
  std::shared_ptr<const workers::WorkerGate> gate;
  // Timers, shortened by tests.
  std::chrono::milliseconds tick{5000};
  std::chrono::milliseconds slow{300000};
  std::chrono::seconds quiet{10};
  // A clean status is kept for the next start once no walk was needed for
  // `keep_status_after`, and at most once every `keep_status_every`: the
  // stamps of the whole tree taken for it cost about what a walk does.
  std::chrono::seconds keep_status_after{60};
  std::chrono::seconds keep_status_every{600};
  // The share of a core the ticks' rounds over every tracked file take, for
  // a change through a name outside the vault that the watches never hear of.
  double other_names_share = vault_repo::kOtherNamesShare;
};

// Runs the worker on the calling thread until `stop` is asked for; gives back
// a start-up failure, or nothing once stopped.
Result<void> run_vault_sync_worker(const WorkerInputs& inputs, std::stop_token stop);

// Asks the running worker for a sync now and waits at most `limit`.
struct SyncNowFailure {
  std::string outcome;
};
std::variant<models::SyncNowReport, SyncNowFailure> request_sync_now(std::chrono::milliseconds limit);

}  // namespace qm::vault_sync
