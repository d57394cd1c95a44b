// The reconciler: a periodic sweep that releases stale locks of asset notes
// and life rollup notes, puts statuses left at "processing" under such a lock
// back to "pending", and re-queues a finished voice note whose recording has
// changed since it was transcribed. It never creates or deletes notes; it
// rewrites a note only when it changed something in it (keeping the keys the
// asset record does not know and the body byte for byte) and announces each
// rewrite with "asset-status-updated" or "rollup-updated". A note file that
// is a link is followed only as far as the vault: one leading out of it (to
// the person's own files, or to a copy of another vault beside this one) is
// left as it is, never read nor copied into the vault over the link, and
// named once in a warning; one leading inside is mended where it leads.
//
//   SeenMtimes seen;
//   auto counts = run_sweep({.registry_dir = reg}, /*full_sweep=*/true, seen, emitter);
//   if (auto line = summary_line(*counts, true)) log::info(kReconcilerTarget, "{}", *line);
//
// Every twelfth sweep, starting with the first, is full; quick sweeps skip
// asset notes whose modification time is unchanged since their last check.
// All of it is blocking file work: the worker runs it on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codec/yaml_value.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/workers/worker_context.h"
#include "platform/change_watch.h"
#include "platform/error.h"
#include "platform/files.h"

namespace qm::workers::reconciler {

inline constexpr std::string_view kReconcilerTarget = "quillmoor::workers::reconciler";
inline constexpr std::int64_t kRollupLockMaxAge = 600;
inline constexpr std::uint64_t kFullSweepEvery = 12;

struct ReconcileCounts {
  std::uint64_t checked = 0;
  std::uint64_t skipped_unchanged = 0;
  std::uint64_t stale_found = 0;
  std::uint64_t reset = 0;
  std::uint64_t source_changed = 0;
  std::uint64_t photo_hash_changed = 0;
  std::uint64_t deleted_marked = 0;
  std::uint64_t story_photos_swapped = 0;
  std::uint64_t fetch_retried = 0;
};

// Note path (its native text) -> the note file's modification time when it
// was last checked. Kept for every note between sweeps, so its room counts:
// a path text kept whole cost about 170 bytes a note (a million notes, 170
// MB of a daemon's resident memory). A path is kept as its 64-bit hash
// instead: two notes whose hashes agree share one time, and a quick sweep
// would pass over the second unread only if its modification time were
// also the first's to the nanosecond; the full sweep reads every note
// whatever this holds. The times lie in one table of their own (16 to 32
// bytes a note), not a block each: a million blocks made while the sweep
// reads and drops its notes' texts would pin the pages of those texts
// long after.
class SeenMtimes {
 public:
  std::optional<std::filesystem::file_time_type> find(std::string_view path) const {
    const std::uint64_t key = key_of(path);
    if (slots_.empty() || slots_[place_of(key)].key != key) return std::nullopt;
    return std::filesystem::file_time_type(std::filesystem::file_time_type::duration(slots_[place_of(key)].time));
  }
  void set(std::string_view path, std::filesystem::file_time_type t);
  void erase(std::string_view path);
  std::size_t size() const { return live_; }
  // Counts the times set anew or erased, so that a keeper writes only what
  // changed.
  std::uint64_t changes() const { return changes_; }

  // The times and the facts known of recordings as bytes, for a later
  // start of the daemon to take up; none from bytes that are not such a
  // list. The quiet folders are not kept: their watch ends with the process.
  std::string to_bytes() const;
  static std::optional<SeenMtimes> from_bytes(std::string_view bytes);

  // Of each note folder a sweep walked and found quiet (every note in it
  // checked and unchanged or read, none locked, failing, a link or a file
  // with another name elsewhere): what the next quick sweep needs to
  // pass it over unlisted while its watch tells of no change in it since,
  // its notes counted as checked and skipped unchanged. A change the watch
  // cannot tell (a write through a name made after the walk, outside the
  // folder) waits for the next full sweep, which lists and reads every
  // note whatever this holds.
  struct QuietFolder {
    std::uint64_t notes = 0;
    std::vector<std::filesystem::path> folders;  // the folders below it the walk entered, in its order
  };
  // The folder's record, when it is quiet still; none once anything
  // changed in it.
  const QuietFolder* quiet(const std::filesystem::path& folder) const;
  // Watches the folder's entries (before it is listed); false when no
  // watch can be had, or the watch cannot see every change made there.
  bool watch(const std::filesystem::path& folder);
  void set_quiet(const std::filesystem::path& folder, QuietFolder record);
  // At a sweep's start: the folders changed since are quiet no longer;
  // none is at a full sweep (which walks them all again), or after the
  // vault's folders changed (`fence` names them) or the watch lost events.
  void take_changes(bool full_sweep, const std::string& fence);
  std::size_t quiet_folders() const { return quiet_.size(); }

  // What the sweeps learnt of the recordings they hashed, each fact "the
  // file at this path, with this stamp, has this content hash" folded into
  // one 64-bit digest: 8 bytes a recording, no path text kept. A note whose
  // recording's path, stamp and stored hash fold to a known fact is found
  // unchanged without reading the recording again: any write to it moves
  // its status-change time, which no program can set back, and a file
  // renamed into its place is another inode. A digest that is damaged, or
  // that no fact folds to, only has the recording read again.
  static std::uint64_t recording_fact(std::string_view source, const platform::FileStamp& stamp, std::string_view hash);
  bool knows_recording(std::uint64_t fact) const;
  // Keeps a fact the sweep under way found true.
  void keep_recording(std::uint64_t fact);
  // Whether a recording read whole from `hash_began_ns` on (the latest
  // file stamp then), its stamp the same before and after, may be known by
  // that stamp: one whose times lie within the times' grain of the read
  // could change again under the same stamp.
  bool settled(const platform::FileStamp& stamp, long long hash_began_ns) const;
  // At a sweep's end: one that checked the recording of every voice note
  // keeps only the facts it found true (a note gone or changed takes its
  // fact with it); any other adds them to those known.
  void settle_recordings(bool whole);
  std::size_t recordings_known() const { return recordings_.size(); }
  // Counts the recordings read whole, for tests and benches.
  void count_recording_read() { ++recordings_read_; }
  std::uint64_t recordings_read() const { return recordings_read_; }
  // Tests settle recordings written a moment ago.
  void set_settle_margin_for_tests(long long ns) { settle_margin_ns_ = ns; }

 private:
  // Keys 0 and 1 mark a slot never used and one whose time was erased.
  static constexpr std::uint64_t kEmpty = 0, kErased = 1;
  struct Slot {
    std::uint64_t key = kEmpty;
    std::filesystem::file_time_type::rep time = 0;
  };
  static std::uint64_t key_of(std::string_view path) {
    const std::uint64_t h = std::hash<std::string_view>{}(path);
    return h <= kErased ? h + 2 : h;
  }
  // The place of the slot holding `key`, or of the empty one a search for
  // it ends at; the table must have room.
  std::size_t place_of(std::uint64_t key) const;
  void grow();
  std::vector<Slot> slots_;          // a power of two of them, searched from the key's place on
  std::size_t live_ = 0, used_ = 0;  // slots holding a time, and those holding or once holding one
  std::uint64_t changes_ = 0;
  std::unordered_map<std::string, QuietFolder> quiet_;
  std::optional<platform::ChangeWatch> watch_;
  bool watch_tried_ = false;
  std::string fence_;
  std::vector<std::uint64_t> recordings_;        // known facts, sorted, each once
  std::vector<std::uint64_t> found_recordings_;  // those the sweep under way found true
  std::uint64_t recordings_read_ = 0;
  long long settle_margin_ns_ = 2'000'000'000;
};

// How a sweep spares the machine: its thread's processor time held under
// `cpu_share` of the time passed since it began, by waits between notes,
// until `longest` has passed (it then goes on at full speed, so that it
// ends before the next sweep is due). A stop requested ends a wait at once
// and the sweep with it, failed.
struct SweepPace {
  std::stop_token stop;
  double cpu_share = 0.002;
  std::chrono::steady_clock::duration longest = std::chrono::seconds(240);
};
class SweepPacer;

// What one folder walk's note checks may do.
struct NoteCheckContext {
  bool full_sweep = false;
  // The recordings folder that voice notes' `source_file` is relative to;
  // none: no source checks.
  std::optional<std::filesystem::path> recordings_dir;
  bool photo_checks = false;
  SweepPacer* pacer = nullptr;  // none: at full speed
};

// The Voice Memos recordings folder under the person's home folder (the
// empty path when the home folder is unknown).
std::filesystem::path voice_memos_recordings_dir();

// False for byte-identical texts; true when either is not an RFC 3339 date and
// time (a blank in place of "T" accepted); otherwise whether the instants lie
// one whole second or more apart.
bool timestamps_differ(std::string_view stored, std::string_view current);

// Walks one `voice` or `photos` folder: notes one, two or three folder levels
// below it ("md", case-sensitive), each checked and repaired (see the file
// comment) when `fence` admits it. A missing folder is nothing; a folder that
// cannot be listed fails the walk. A note that cannot be read or written is
// logged and passed over, keeping its old text.
Result<void> reconcile_folder(const std::filesystem::path& folder, const services::VaultFence& fence,
                              const NoteCheckContext& context, ReconcileCounts& counts, SeenMtimes& seen,
                              const runtime::EventEmitter* events);

// A rollup lock "a:b:<unix seconds>" older than `max_age` seconds, malformed,
// or dated in the future (each of the last two logged).
bool rollup_lock_is_stale(std::string_view lock, std::int64_t max_age);
bool rollup_lock_is_stale(std::string_view lock, std::int64_t max_age, std::int64_t now);

// Releases stale locks of the rollup notes under one life folder (any depth)
// that `fence` admits: `rollup_status` back to "pending", `lock` null,
// `lock_acquired_at` gone, every other key and the body kept;
// "rollup-updated" with the note's path.
Result<void> reconcile_rollup_folder(const std::filesystem::path& folder, const services::VaultFence& fence,
                                     ReconcileCounts& counts, const runtime::EventEmitter* events);

// "edited", "drafted", "outline" or "archive" for a life entry's front matter.
std::string_view life_entry_state(const codec::yaml::Value& frontmatter);

struct SweepInputs {
  std::filesystem::path registry_dir;
  // Overrides for tests; by default the Voice Memos folder and the
  // configuration's notes folder.
  std::optional<std::filesystem::path> recordings_dir;
  std::optional<std::filesystem::path> notes_dir;
};

// One sweep: voice folders, photo folders (when the photo library may be
// read), then the rollup folders of the notes folder. The vault's folders
// are those of the registry, the configuration and the notes folder. With
// a pace, the folder walks keep to it.
Result<ReconcileCounts> run_sweep(const SweepInputs& inputs, bool full_sweep, SeenMtimes& seen,
                                  const runtime::EventEmitter* events, const SweepPace* pace = nullptr);

// The summary of a successful sweep, or none when it visited no note and
// changed no source, photo or story photo.
std::optional<std::string> summary_line(const ReconcileCounts& counts, bool full_sweep);

// The worker: a sweep at once, then every 300 seconds.
// What the reconciler keeps between starts of the daemon, in the daemon's
// state folder of the vault: the number of sweeps begun, so that a restart
// goes on with the next quick sweep and the full one keeps its hour, and
// the times its sweeps found, so that the notes changed while no daemon
// ran are the ones read. A first start keeps nothing yet: its first sweep
// is full.
struct KeptSweeps {
  std::uint64_t next_sweep = 0;
  SeenMtimes seen;
  std::uint64_t written_changes = 0;  // seen.changes() when the times were last written
};
KeptSweeps read_kept_sweeps(const std::filesystem::path& vault);
// Keeps the count, and the times when they changed since `written_changes`
// (which it then moves on); a failure is logged, the sweeps go on.
void keep_sweeps(const std::filesystem::path& vault, std::uint64_t next_sweep, const SeenMtimes& seen,
                 std::uint64_t& written_changes);

// The worker's sweep `sweep` (the count of sweeps begun before it): the
// sweep, what it found kept for the next start in `vault`'s state folder
// (nothing is kept when `vault` is empty), and, when it read many notes,
// what it took handed back once it is over. Blocking.
Result<ReconcileCounts> sweep_and_keep(const SweepInputs& inputs, bool full_sweep, std::uint64_t sweep,
                                       KeptSweeps& kept, const std::filesystem::path& vault,
                                       const runtime::EventEmitter* events, const SweepPace* pace = nullptr);

WorkerHandle start_reconciler(const WorkerContext& context);

}  // namespace qm::workers::reconciler
