// The per-vault registry index: the handle on one open `registry_index.sqlite`.
//
// Every operation on the index takes the handle's connection lock for its
// whole run (`lock()`), so one connection is used by one operation at a time.
// Other handles on the same file are separate connections: WAL lets readers
// run beside one writer, and a busy timeout of 5 seconds absorbs short waits.
//
// Queries and writers are free functions over `RegistryIndex&` that live in
// the other files of this folder (schema, writers, queues, lookups, ...).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/schema.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder_watcher.h"

namespace qm::index {

inline constexpr std::string_view kDbFileName = "registry_index.sqlite";

class RegistryIndex;
using RegistryIndexHandle = std::shared_ptr<RegistryIndex>;

// Where index work reports its progress: a whole percentage (0 to 100) and a
// message. Called from any thread; a caller that wants no progress passes
// `no_progress()`.
using IndexProgress = std::function<void(std::uint32_t percent, std::string_view message)>;
inline IndexProgress no_progress() {
  return [](std::uint32_t, std::string_view) {};
}

// What every statement on a damaged index answers while it is rebuilt.
inline constexpr std::string_view kDamagedIndexText =
    "The vault's index was found damaged and is being rebuilt from your notes (nothing in the vault is lost); "
    "try again in a moment";

// What a reader of an index that holds none of the vault's rows until its
// rebuild answers (rows_await_rebuild, schema.h) in place of empty lists and
// counts of nothing.
inline constexpr std::string_view kIndexBeingRebuiltText =
    "The vault's index is being rebuilt from your notes (nothing in the vault is lost); try again in a moment";

// The connection under the handle's lock; release by letting it go out of scope.
class LockedConnection {
 public:
  LockedConnection(LockedConnection&& other) noexcept
      : lock_(std::move(other.lock_)),
        connection_(other.connection_),
        index_(std::exchange(other.index_, nullptr)),
        generation_(other.generation_) {}
  LockedConnection& operator=(LockedConnection&&) = delete;
  ~LockedConnection();
  Connection& operator*() { return *connection_; }
  Connection* operator->() { return connection_; }

 private:
  friend class RegistryIndex;
  LockedConnection(std::mutex& mutex, Connection& connection, RegistryIndex& index)
      : lock_(mutex), connection_(&connection), index_(&index) {}
  std::unique_lock<std::mutex> lock_;
  Connection* connection_;
  RegistryIndex* index_;
  std::uint64_t generation_ = 0;  // the handle's connection_generation() when taken
};

// The index's rows as of one moment, by what would move on any write: a new
// connection (a rebuilt file), another connection's commit, or a write of
// this connection's own.
struct ContentStamp {
  std::uint64_t connection = 0;    // connection_generation()
  std::int64_t data_version = 0;   // PRAGMA data_version: other connections' commits
  std::int64_t total_changes = 0;  // this connection's own writes
  friend bool operator==(const ContentStamp&, const ContentStamp&) = default;
};

class RegistryIndex {
 public:
  // Made only by the open operations below.
  RegistryIndex(std::filesystem::path registry_dir, std::filesystem::path db_path, Connection connection);
  RegistryIndex(const RegistryIndex&) = delete;
  RegistryIndex& operator=(const RegistryIndex&) = delete;
  ~RegistryIndex();

  // The vault's registry folder the handle was opened for.
  const std::filesystem::path& registry_dir() const { return registry_dir_; }
  // The registry folder's parent joined with "Notes" (the registry folder
  // itself when it has no parent).
  const std::filesystem::path& notes_dir() const { return notes_dir_; }
  const std::filesystem::path& db_path() const { return db_path_; }

  // Takes the connection lock; held until the result is dropped. When
  // another file now lies at the index's path (a rebuild swapped it in), the
  // connection is opened anew on it first. A handle given on_damage also
  // looks, at most every kDamageMarkerLookEvery, for damage another program
  // met (the damage marker), for a file gone from its path and for one put
  // there that is no index (not a file, not a database, or one without the
  // index's tables): each starts the recovery (the connection serves on from
  // a file that is only gone or replaced).
  LockedConnection lock();
  // Puts `fresh` (a connection of the file now at the index's path) in the
  // place of the connection whose lock the caller holds.
  void replace_connection(LockedConnection& held, Connection fresh);

  // Set (false -> true, compare-and-swap) by whoever starts a full rebuild,
  // cleared when it ends; a second rebuild and the incremental update skip
  // while it is set.
  std::atomic<bool> rebuild_in_progress{false};
  // Set by the schema initialisation when the stored version is missing or
  // differs; cleared by the code that ran a full rebuild.
  std::atomic<bool> needs_rebuild{false};

  // Notes the incremental update could not read or parse, by path text, with
  // the file stamp they had then (none for a note that could not even be
  // stamped, as a link that leads round in a loop): such a note is tried,
  // and warned about, again only once its stamp has changed. Used by the
  // update alone.
  struct UnreadableNotes {
    std::mutex lock;
    std::unordered_map<std::string, std::optional<platform::FileStamp>> by_path;
  } unreadable_notes;

  // The notes whose rows were last written from an early reading (see
  // EarlyRead), by path text: each is read once more by the incremental
  // update once the second after its file time is over. Every writer of a
  // note's row keeps it (in or out); empty for a vault at rest.
  struct EarlyReads {
    std::mutex lock;
    std::unordered_map<std::string, EarlyRead> by_path;
  } early_reads;

  // Lets the incremental update answer "nothing changed" without walking
  // the notes again: a watch of the registry's tree, and the stamps of the
  // last walk that found nothing to do. Used by the update alone; empty
  // (every update walks) until `keep_walk_between_changes` (incremental.h).
  struct WalkMemo {
    struct Stamps {
      std::uint64_t activity = 0;  // the watch's mark when the walk began
      ContentStamp content;
    };
    std::mutex lock;
    std::unique_ptr<platform::FolderWatcher> watch;
    std::optional<Stamps> last;
  } walk_memo;

  // The index's content when its failed rows of each kind (audio, visual)
  // were last seen to hold no path that the retry count's byte test could
  // misjudge; the count looks for such paths again only once it moved.
  struct EvenFailedPaths {
    std::mutex lock;
    std::optional<ContentStamp> at[2];
  } even_failed_paths;

  // Asks `start` to be called when the handle's connection, or a reader of
  // the same file (report_index_damage, in this process or through the
  // damage marker), finds its file damaged, or the file is gone: from then
  // on its statements answer kDamagedIndexText, and the
  // first lock let go after the damage calls `start` (with the lock still
  // held, so it must only hand the work on), once until
  // `damage_recovery_ended`. Set once, before the handle is shared.
  void on_damage(std::function<void()> start);
  // Lets a later damage call `start` again (the recovery ended, well or not).
  void damage_recovery_ended() { damage_recovery_running_.store(false); }
  // A recovery failed for want of room on the disk: until one succeeds the
  // statements answer `text` in place of kDamagedIndexText, and the next
  // recovery starts no sooner than the answered wait (room_back_off,
  // doubling with each such failure in a row).
  std::chrono::milliseconds recovery_short_of_room(std::string text);
  // A recovery succeeded: the waits start over.
  void recovery_made_room_again();
  // Another connection of the file `file` met its damage (see
  // report_index_damage): when that file is still the one at the index's
  // path, the handle's connection takes it for damaged from its next lock
  // on, and `start` is called as for damage it met itself, once. Answers
  // false when the handle has no `start`.
  bool damage_met_elsewhere(const platform::FileId& file);
  // A connection of the index's file met read errors of its disk
  // (index_room.h): they are noted for the daemon's disk state, and a
  // handle given on_damage has its file moved aside and rebuilt, no more
  // than once in kReadErrorMoveAsideEvery.
  void read_errors_met();
  // True, once, when the recovery started is one for read errors: the file
  // is moved aside though no connection saw it damaged.
  bool take_move_for_read_errors();

  // Counts the connections the handle has had: moves whenever lock() or
  // replace_connection puts a new one in place. Read with the lock held.
  std::uint64_t connection_generation() const { return connection_generation_; }
  // The file the connection is open on; read with the lock held.
  const std::optional<platform::FileId>& connected_file() const { return file_id_; }

  // What changes whenever a row may have: read with the lock held, from the
  // connection lock() gave. Equal stamps mean no row was written between.
  ContentStamp content_stamp(Connection& db) const;
  // The same as an entity tag, quoted as HTTP writes one, for a caller that
  // asks again whether anything changed. A mark of the process and the
  // handle's own number keep a tag of another run or another handle from
  // ever matching this one's.
  std::string content_tag(Connection& db) const;

  // The `last_checkpoint` slot of checkpoint pacing, under its own lock: true
  // (and the slot set to `now`) when the slot is empty or at least `interval`
  // whole seconds old.
  bool claim_checkpoint(std::chrono::steady_clock::time_point now, std::chrono::seconds interval);

 private:
  std::filesystem::path registry_dir_;
  std::filesystem::path notes_dir_;
  std::filesystem::path db_path_;
  std::mutex connection_mutex_;
  Connection connection_;
  std::optional<platform::FileId> file_id_;  // of the file the connection is open on
  std::uint64_t connection_generation_ = 0;
  std::function<void()> damage_start_;  // on_damage
  std::atomic<bool> damage_recovery_running_{false};
  // recovery_short_of_room: the words, the failures in a row and when the
  // next recovery may start.
  struct RoomWait {
    std::mutex lock;
    std::optional<std::string> text;
    unsigned failures = 0;
    std::chrono::steady_clock::time_point not_before{};
  } room_wait_;
  // read_errors_met: when the file may next be moved aside for read errors,
  // and whether the recovery started is for them.
  struct ReadErrorMoves {
    std::mutex lock;
    std::chrono::steady_clock::time_point next_move_aside{};
    bool move_aside = false;
  } read_errors_;
  // The file another connection found damaged (damage_met_elsewhere).
  std::atomic<bool> damage_reported_{false};
  std::mutex reported_mutex_;
  std::optional<platform::FileId> reported_file_;
  // When lock() next looks for damage met outside the process.
  std::chrono::steady_clock::time_point next_outside_look_{};
  unsigned gone_looks_ = 0;  // the looks in a row that found the file gone or no index
  // The last file found at the path that is no index, and why.
  std::optional<std::pair<platform::FileId, std::string>> not_an_index_;
  // Follows the file `id` now at the path when it opens as an index; answers
  // why not when the recovering handle finds it is none.
  std::optional<std::string> follow_file_at_path(const platform::FileId& id);
  // Keeps `id` as no index, for `why`, and has it looked at by this lock.
  std::optional<std::string> judged_not_an_index(const platform::FileId& id, std::string why);
  // Looks for the damage marker, a file gone and one that is no index; the
  // lock is held, `at_path` is the identity of the file now at the path and
  // `not_an_index` why it is no index.
  void look_outside(const std::optional<platform::FileId>& at_path, const std::optional<std::string>& not_an_index);
  // Calls `damage_start_` once until damage_recovery_ended, logging `why`.
  void start_recovery(std::string_view why);
  friend class LockedConnection;
  // The handle's settings of a connection put in place.
  void adopt(Connection& connection);
  // Run as a lock is let go.
  void after_use(const LockedConnection& held);
  std::uint64_t serial_;  // of the handles the process opened
  std::mutex checkpoint_mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_checkpoint_;
};

// Tells the handles of this process that recover the index file `file`
// at `db_path` (those given on_damage) that another connection of it, a
// reader's, met the damage. True when one of them takes it on. When none
// does (the reader is in a program of its own: the tool server, the
// desktop, `stats`), it leaves the damage marker for the vault's daemon.
bool report_index_damage(const std::filesystem::path& db_path, const platform::FileId& file);

// Tells the process's record and the handles of this process on the index
// at `db_path` that another connection of it, a reader's, met read errors
// of its disk (RegistryIndex::read_errors_met).
void report_index_read_errors(const std::filesystem::path& db_path);

// The marker beside the index at `db_path` that names a file of it found
// damaged by a program other than its daemon: "<device> <inode>". The
// daemon's recovering handle looks for it at most every
// kDamageMarkerLookEvery as it takes its lock, and takes a marker that names
// its current file as damage met elsewhere; every marker it finds it
// removes. An open that may set a damaged file aside does so with the file
// a marker names.
std::filesystem::path damage_marker_path(const std::filesystem::path& db_path);
inline constexpr std::chrono::seconds kDamageMarkerLookEvery{1};
// Writes the marker naming `file` (replacing one there); failures are the
// caller's to log or drop.
Result<void> leave_damage_marker(const std::filesystem::path& db_path, const platform::FileId& file);
// The file the marker at `db_path` names; none when there is no marker or it
// names nothing.
std::optional<platform::FileId> read_damage_marker(const std::filesystem::path& db_path);

// `registry_index.sqlite` inside the per-vault cache folder.
std::filesystem::path registry_index_db_path();

// Opens a connection of the index file at `db_path` with the settings of
// every index connection (write-ahead log, busy timeout, freed pages
// zeroed, the log kept at its name); `kind` tells what a failure ran into.
Result<Connection> connect_index_file(const std::filesystem::path& db_path, FailureKind& kind);

// What an open does with a file SQLite reports damaged: moves it aside and
// makes a fresh one, or, where another program (the vault's running daemon)
// has the file open and recovers it its own way, leaves it as it is and
// fails with kDamagedIndexLeftText.
enum class DamagedAtOpen { set_aside, left_as_it_is };

inline constexpr std::string_view kDamagedIndexLeftText = "the index file is damaged; it is left as it is";

// Opens the index of the vault whose registry folder is given, at
// `registry_index_db_path()`.
Result<RegistryIndexHandle> open_registry_index(std::filesystem::path registry_dir,
                                                DamagedAtOpen damaged = DamagedAtOpen::set_aside);

// Opens (creating when missing) the index at `db_path`, applies the
// connection settings and runs the schema initialisation. A file that SQLite
// reports as corrupt or not a database is moved aside to
// `registry_index.sqlite.corrupt` and a fresh one is created (unless
// `damaged` says to leave it); a busy or locked file is waited for and never
// moved.
Result<RegistryIndexHandle> open_registry_index_at(std::filesystem::path registry_dir, std::filesystem::path db_path,
                                                   DamagedAtOpen damaged = DamagedAtOpen::set_aside);

// True when a full rebuild is needed: the flag is set, or the stored schema
// version is not "20" (or cannot be read).
bool needs_rebuild(RegistryIndex& index);

// Why the registry folder cannot stand for the vault's notes now: it does
// not exist, or it has nothing in it (hidden entries aside) while the index
// holds the rows of at least `kManyIndexedNotes` notes. Either is what an
// unmounted drive or a moved vault looks like, and indexing from it would
// empty a good index. None when the folder can be indexed. The caller holds
// the connection lock.
inline constexpr std::int64_t kManyIndexedNotes = 5;
std::optional<Error> registry_absence(Connection& connection, const std::filesystem::path& registry_dir);

// "PRAGMA wal_checkpoint(TRUNCATE)" on a connection whose lock the caller
// holds; failures are logged only.
void checkpoint_wal(Connection& connection);

// Moves a damaged database aside (replacing an earlier backup) and deletes
// its -wal and -shm files.
void backup_corrupt_index(const std::filesystem::path& db_path);

// Elapsed time as log lines show it: "2.5s", "340.25ms", "12µs", "12ns".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace qm::index
