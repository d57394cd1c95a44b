#include "core-lib/services/registry_index/damaged_index.h"

#include <fmt/core.h>

#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/schema.h"
#include "base/log.h"
#include "platform/files.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSuffixes[] = {"", "-wal", "-shm"};
constexpr std::string_view kRecoveringSuffix = ".recovering";

fs::path recovering_path(const fs::path& db_path) { return db_path.string() + std::string(kRecoveringSuffix); }
constexpr std::chrono::milliseconds kRebuildPoll{100};

std::string utc_now_compact() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

bool any_exists(const fs::path& base) {
  std::error_code ec;
  for (std::string_view suffix : kSuffixes)
    if (fs::exists(base.string() + std::string(suffix), ec)) return true;
  return false;
}

}  // namespace

Result<fs::path> set_aside_damaged_index(const fs::path& db_path) {
  const std::string stem = db_path.string() + ".damaged-" + utc_now_compact();
  fs::path target = stem;
  for (int n = 2; any_exists(target); ++n) target = fmt::format("{}-{}", stem, n);
  for (std::string_view suffix : kSuffixes) {
    const fs::path from = db_path.string() + std::string(suffix);
    std::error_code ec;
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, target.string() + std::string(suffix), ec);
    if (ec) return fail(Error::from_errno(ec.value()).context(fmt::format("Could not move {} aside", from.string())));
  }
  trim_kept_index_copies(db_path);
  return target;
}

void remove_recovery_leftovers(const fs::path& db_path) {
  const std::string fresh = recovering_path(db_path).string();
  for (const std::string& file : {fresh, fresh + ".rebuild"}) {
    for (std::string_view suffix : {"", "-journal", "-wal", "-shm"}) {
      const fs::path path = file + std::string(suffix);
      if (auto removed = platform::empty_and_remove(path); !removed)
        log::warn(kLogTarget, "Could not remove {}, left by an unfinished recovery: {}", path.string(),
                  removed.error().display());
    }
  }
}

Result<std::uint64_t> recover_damaged_index(RegistryIndex& index, const IndexProgress& progress) {
  // A rebuild already running on the damaged file ends soon (it cannot
  // carry anything over from it); the recovery then holds the flag, so the
  // watch loop's updates and a requested rebuild wait for the new file.
  for (;;) {
    bool expected = false;
    if (index.rebuild_in_progress.compare_exchange_strong(expected, true)) break;
    std::this_thread::sleep_for(kRebuildPoll);
  }
  struct Ending {
    RegistryIndex& index;
    ~Ending() {
      index.rebuild_in_progress.store(false);
      index.damage_recovery_ended();
    }
  } ending{index};

  const fs::path live = index.db_path();
  const fs::path fresh = recovering_path(live);
  {
    auto held = index.lock();
    // A file gone from its path may have been made anew meanwhile (a
    // rebuild asked for, which this recovery waited for): the connection
    // then follows it, and there is nothing to mend. A file at the path the
    // connection did not follow is no index, and is mended.
    const std::optional<platform::FileId> at_path = platform::file_id(live);
    // A file whose disk failed its reads is moved aside whole as it is.
    const bool for_read_errors = index.take_move_for_read_errors();
    if (!for_read_errors && !held->damage_seen() && at_path && at_path == index.connected_file()) {
      log::info(kLogTarget, "The index {} was made anew meanwhile; nothing to recover", live.string());
      auto items = held->query_int("SELECT COUNT(*) FROM registry_items");
      if (!items) return fail(items.error());
      return static_cast<std::uint64_t>(*items);
    }
    // What the person put in the index's place that is not a file (a
    // folder) is theirs: it is neither moved nor removed, and no new index
    // can take its place until it is gone.
    std::error_code ec;
    if (const fs::file_status status = fs::status(live, ec); fs::exists(status) && !fs::is_regular_file(status)) {
      Error refused(
          fmt::format("The index's path {} holds something other than a file (a folder?): it is left as "
                      "it is, and the index is made anew once it is moved away",
                      live.string()));
      log::error(kLogTarget, "{}", refused.display());
      return fail(std::move(refused));
    }
    // A file deleted from its path leaves its log files behind: they go
    // aside too, so that the new file never meets the old one's log.
    const bool present = fs::exists(fs::symlink_status(live, ec));
    auto aside = set_aside_damaged_index(live);
    if (!aside) {
      log::error(kLogTarget, "The damaged index could not be moved aside: {}", aside.error().display());
      return fail(aside.error());
    }
    if (present)
      log::warn(kLogTarget, "The damaged index was moved aside to {} (at most {} such copy is kept)", aside->string(),
                kKeptDamagedIndexes);
  }
  remove_recovery_leftovers(live);
  Result<std::uint64_t> built;
  {
    auto made = open_registry_index_at(index.registry_dir(), fresh);
    if (!made)
      built = fail(made.error().context("Could not make a new index"));
    else
      built = rebuild_registry_index(**made, progress);
    // The handle is let go here: its connection closes, its log emptied
    // into the file, which then holds every row.
  }
  if (built) {
    // The new connection answers a later damage as damage again.
    index.recovery_made_room_again();
    auto held = index.lock();
    std::error_code ec;
    fs::rename(fresh, live, ec);
    if (ec) {
      built = fail(Error::from_errno(ec.value()).context("Could not put the new index in place"));
    } else {
      FailureKind kind;
      auto connection = connect_index_file(live, kind);
      if (connection)
        index.replace_connection(held, std::move(*connection));
      else
        built = fail(connection.error());
    }
  }
  for (std::string_view suffix : {"-wal", "-shm"}) {
    std::error_code ec;
    fs::remove(fresh.string() + std::string(suffix), ec);
  }
  if (!built) {
    std::error_code ec;
    fs::remove(fresh, ec);
    // A disk without room is told as such, not as a rebuild under way, and
    // is not tried again at every statement: the next try waits longer
    // each time, up to a minute.
    if (const auto shortage = room_shortage_of(live, built.error())) {
      note_index_room_shortage(shortage);
      const std::chrono::milliseconds wait = index.recovery_short_of_room(index_room_text(*shortage));
      log::error(kLogTarget, "The index could not be rebuilt after its damage: {} (tried again in {})",
                 built.error().display(), format_elapsed(wait));
    } else {
      log::error(kLogTarget, "The index could not be rebuilt after its damage: {}", built.error().display());
    }
    return built;
  }
  note_index_room_shortage(std::nullopt);
  index.needs_rebuild.store(false);
  log::info(kLogTarget, "The index was rebuilt from the notes after its damage: {} items", *built);
  return built;
}

}  // namespace qm::index
