#include "core-lib/daemon/startup_index.h"

#include <fmt/core.h>

#include "core-lib/daemon/state/print_routines.h"
#include "core-lib/runtime/async.h"
#include "core-lib/runtime/background.h"
#include "core-lib/services/registry_index/damaged_index.h"
#include "core-lib/services/registry_index/entities.h"
#include "core-lib/services/registry_index/incremental.h"
#include "core-lib/services/registry_index/index_room.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/maintenance.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/log.h"

namespace qm::daemon {
namespace fs = std::filesystem;
namespace asio = runtime::asio;
using runtime::Task;

namespace {
constexpr std::string_view kStartupIndexLog = "quillmoor::cli";

// Processing marks and question rows that earlier runs left behind; failures
// are warnings.
void scrub_leftovers(index::RegistryIndex& index) {
  auto stale = index::reset_stale_processing(index);
  if (!stale)
    eprint(fmt::format("Warning: failed to scrub orphan processing: {}\n", stale.error().display()));
  else if (*stale > 0)
    eprint(fmt::format("Scrubbed {} orphan processing entries\n", *stale));
  auto orphans = index::prune_orphaned_question_entities(index);
  if (!orphans)
    eprint(fmt::format("Warning: failed to prune orphaned questions: {}\n", orphans.error().display()));
  else if (*orphans > 0)
    eprint(fmt::format("Pruned {} orphaned question entries\n", *orphans));
}

}  // namespace

Task<> set_startup_stage(DaemonState& state, std::optional<std::string_view> stage) {
  auto guard = co_await runtime::write(state.startup_stage);
  if (stage)
    *guard = std::string(*stage);
  else
    *guard = std::nullopt;
}

index::IndexProgress index_progress_sink(std::shared_ptr<runtime::EventEmitter> emitter, bool quiet) {
  return [emitter = std::move(emitter), quiet](std::uint32_t percent, std::string_view message) {
    if (quiet)
      log::debug(kStartupIndexLog, "  {}", message);
    else
      eprint(fmt::format("  {}\n", message));
    if (!emitter) return;
    json::Value payload = json::Value::object();
    payload["progress"] = percent;
    payload["message"] = message;
    emitter->emit("index-progress", std::move(payload));
  };
}

Task<Result<std::uint64_t>> rebuild_index_async(index::RegistryIndexHandle index,
                                                std::shared_ptr<runtime::EventEmitter> emitter) {
  auto work = [index, progress = index_progress_sink(std::move(emitter))]() {
    return index::rebuild_registry_index(*index, progress);
  };
  co_return co_await runtime::run_blocking(std::move(work));
}

Task<Result<std::uint64_t>> update_index_async(index::RegistryIndexHandle index,
                                               std::shared_ptr<runtime::EventEmitter> emitter, bool quiet) {
  auto work = [index, progress = index_progress_sink(std::move(emitter), quiet)]() {
    return index::update_registry_index(*index, progress);
  };
  co_return co_await runtime::run_blocking(std::move(work));
}

void rebuild_when_damaged(const index::RegistryIndexHandle& index, std::shared_ptr<runtime::EventEmitter> emitter) {
  std::weak_ptr<index::RegistryIndex> weak = index;
  index->on_damage([weak, emitter = std::move(emitter)] {
    runtime::spawn_blocking([weak, emitter] {
      // A handle the daemon let go of meanwhile needs no new file.
      if (const index::RegistryIndexHandle held = weak.lock())
        (void)index::recover_damaged_index(*held, index_progress_sink(emitter, true));
    });
  });
}

namespace {

// The build on an open handle: the chosen operation, its outcome, the scrub
// and the hand-over to the state's slot.
Task<Result<void>> build_on(index::RegistryIndexHandle handle, std::shared_ptr<DaemonState> state) {
  auto choose = [handle] {
    // No recovery runs until this build hands damage to one: whatever a
    // recovery a kill ended left goes now, or it would stay for good.
    index::remove_recovery_leftovers(handle->db_path());
    return index::needs_rebuild(*handle) || index::index_is_empty(*handle);
  };
  const Result<bool> full = co_await runtime::run_blocking(std::move(choose));
  const bool rebuild = !full || *full;
  eprint(rebuild ? "Building full index...\n" : "Running incremental update...\n");
  co_await set_startup_stage(*state, rebuild ? kStageBuilding : kStageCatchingUp);
  std::shared_ptr<runtime::EventEmitter> emitter = state->event_emitter;
  Result<std::uint64_t> n;
  if (rebuild) {
    n = co_await rebuild_index_async(handle, emitter);
  } else {
    // The watch is in place before this walk, so that the watch loop's first
    // update can take the walk's answer for the tree's: started after it, a
    // change made between the two could not be told from none, and that
    // update walked every note again at once, beside the other workers'
    // first passes.
    auto keep = [handle] { index::keep_walk_between_changes(*handle); };
    co_await runtime::run_blocking(std::move(keep));
    n = co_await update_index_async(handle, emitter);
  }
  if (!n) {
    const std::string text = n.error().display();
    log::error(kStartupIndexLog, "[DAEMON_START] registry index reconciliation failed: {}", text);
    eprint(fmt::format("error: registry index reconciliation failed: {}\n", text));
    co_return fail(std::move(n.error()));
  }
  if (rebuild)
    eprint(fmt::format("Indexed {} items\n", *n));
  else if (*n > 0)
    eprint(fmt::format("Updated {} items\n", *n));
  else
    eprint("Index is up to date\n");
  auto scrub = [handle] {
    scrub_leftovers(*handle);
    // The watch loop's updates then walk the notes only after a change.
    index::keep_walk_between_changes(*handle);
  };
  co_await runtime::run_blocking(std::move(scrub));
  rebuild_when_damaged(handle, emitter);
  auto slot = co_await runtime::write(*state->registry_index);
  *slot = handle;
  // Still holding the slot, so no writer sees the index before the notes
  // written during the build have their rows; here rather than on the
  // blocking pool, whose threads may all be waiting for the slot.
  (void)index::settle_owed_registry_items(*handle);
  co_return Result<void>{};
}

}  // namespace

Task<Result<void>> build_registry_index_with_progress(fs::path registry_dir, std::shared_ptr<DaemonState> state,
                                                      bool wait_for_room) {
  eprint("Initializing registry index...\n");
  co_await set_startup_stage(*state, kStageOpening);
  Result<void> built;
  for (unsigned short_of_room = 0;; ++short_of_room) {
    auto open_work = [registry_dir] { return index::open_registry_index(registry_dir); };
    Result<index::RegistryIndexHandle> opened = co_await runtime::run_blocking(std::move(open_work));
    if (!opened)
      built = fail(std::move(opened.error()));
    else
      built = co_await build_on(std::move(*opened), state);
    if (built || !wait_for_room) break;
    // A disk without room for the index leaves the daemon serving what needs
    // none, its state telling the disk full with the room needed, and the
    // build tried again ever less often until it fits.
    const auto shortage = index::room_shortage_of(index::registry_index_db_path(), built.error());
    if (!shortage) break;
    index::note_index_room_shortage(shortage);
    const std::chrono::milliseconds wait = index::room_back_off(short_of_room);
    const std::string text = index::index_room_text(*shortage);
    log::error(kStartupIndexLog, "[DAEMON_START] the vault's index cannot be built: {} (tried again in {})", text,
               index::format_elapsed(wait));
    eprint(fmt::format("error: the vault's index cannot be built: {}\n", text));
    co_await runtime::sleep_for(wait);
  }
  if (built) index::note_index_room_shortage(std::nullopt);
  co_await set_startup_stage(*state, std::nullopt);
  if (!built) {
    // SQLite's own words ("database is locked", "disk I/O error") name
    // neither the file nor what the person can do about it.
    const std::string file = index::registry_index_db_path().string();
    log::error(kStartupIndexLog,
               "[DAEMON_START] the vault's index {} cannot be used: {}. The notes are untouched (the index is made "
               "from them): see that its disk has room, that the file and its folder are yours to write and that "
               "no other program holds it, then start the daemon again.",
               file, built.error().display());
    built = fail(std::move(built.error()).context(fmt::format("The vault's index {} cannot be used", file)));
  }
  co_return built;
}

Task<> generate_entities_with_progress(std::shared_ptr<DaemonState> state, fs::path registry_dir,
                                       std::string identity_id) {
  eprint("Generating entities...\n");
  state->event_emitter->emit("entity-generation-started", json::Value::object());
  auto slot = co_await runtime::read(*state->registry_index);
  if (!*slot) co_return;
  Result<EntityGenerationStats> stats = co_await generate_entities(registry_dir, identity_id, **slot);
  if (!stats) {
    eprint(fmt::format("Entity generation failed: {}\n", stats.error().display()));
    json::Value payload = json::Value::object();
    payload["error"] = stats.error().display();
    state->event_emitter->emit("entity-generation-error", std::move(payload));
    co_return;
  }
  const EntityGenerationStats& s = *stats;
  eprint(fmt::format("Entities: {} people, {} places, {} groups, {} events\n", s.people_created + s.people_updated,
                     s.places_created + s.places_updated, s.groups_created + s.groups_updated, s.events_created));
  state->event_emitter->emit("entity-generation-complete", entity_generation_payload(s, true));
}

}  // namespace qm::daemon
