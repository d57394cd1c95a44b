// The daemon's start-up work on the registry index, reported as it goes: on
// the console, as events for the desktop application, and as the start-up
// stage that GET /status shows. Also the async forms of the full rebuild and
// the incremental update (the work runs on the blocking pool) and the entity
// generation with its progress.
// (Included by the daemon's own .cpp files only: it brings in Asio's awaitable.)
//
//   co_await set_startup_stage(*state, "Opening the registry index…");
//   Result<void> built = co_await build_registry_index_with_progress(registry, state);
//   co_await generate_entities_with_progress(state, registry, identity);
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/state/entity_generation.h"
#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::string_view kStageOpening = "Opening the registry index\u2026";
inline constexpr std::string_view kStageBuilding = "Building the index from your vault\u2026";
inline constexpr std::string_view kStageCatchingUp = "Catching the index up with your vault\u2026";

// Replaces the start-up stage with a copy of `stage` (none: start-up has
// finished). (A view, so that no temporary with a destructor sits in the
// awaited call.)
boost::asio::awaitable<void> set_startup_stage(DaemonState& state, std::optional<std::string_view> stage);

// The progress reporter of the builds the daemon runs on its own: each report
// is printed as "  <message>" and published as "index-progress" with
// `progress` and `message`. `quiet` makes the printed line a debug log line
// instead (the watch loop's passes, once a minute, would fill the terminal).
index::IndexProgress index_progress_sink(std::shared_ptr<runtime::EventEmitter> emitter, bool quiet = false);

// The full rebuild and the incremental update on the blocking pool, reporting
// through `emitter` as above.
boost::asio::awaitable<Result<std::uint64_t>> rebuild_index_async(index::RegistryIndexHandle index,
                                                                  std::shared_ptr<runtime::EventEmitter> emitter);
boost::asio::awaitable<Result<std::uint64_t>> update_index_async(index::RegistryIndexHandle index,
                                                                 std::shared_ptr<runtime::EventEmitter> emitter,
                                                                 bool quiet = false);

// Has a damage found in the index's file while the daemon runs set it aside
// and rebuild it on the blocking pool (damaged_index.h), reporting through
// `emitter` as the rebuild above; the handle's statements answer a clear
// error meanwhile.
void rebuild_when_damaged(const index::RegistryIndexHandle& index, std::shared_ptr<runtime::EventEmitter> emitter);

// Opens the index, rebuilds it when it needs a rebuild or is empty, else
// catches it up; scrubs stale processing marks and orphaned question rows;
// stores the handle in the state's slot. A failed open or build clears the
// stage and is returned; the slot is then left as it was. With
// `wait_for_room`, one that failed for want of room on the disk is instead
// told as the disk's state (index_room.h) and tried again until it fits.
boost::asio::awaitable<Result<void>> build_registry_index_with_progress(std::filesystem::path registry_dir,
                                                                        std::shared_ptr<DaemonState> state,
                                                                        bool wait_for_room = false);

// Runs the generation on the index in the state's slot, printing and
// publishing its start and its outcome. Never fails.
boost::asio::awaitable<void> generate_entities_with_progress(std::shared_ptr<DaemonState> state,
                                                             std::filesystem::path registry_dir,
                                                             std::string identity_id);

}  // namespace qm::daemon
