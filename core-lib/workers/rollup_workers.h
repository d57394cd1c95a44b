// The two rollup workers. The watcher (every five minutes) finds the days
// with life assets (voice memo notes, photo notes, parsed time-log days) and
// creates the skeleton note of each complete day, ISO week, month and year
// that has none yet. The processor (every ten seconds) finishes one pending
// note per pass: days before weeks before months before years, so a parent
// always lists children that are already done.
//
//   auto counts = scan_for_new_rollups(registry, notes, clock);   // skeletons only
//   auto kind = process_next_pending_rollup(registry, notes, events, bodies);
#pragma once

#include <chrono>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core-lib/workers/rollup_bodies.h"
#include "core-lib/workers/worker_context.h"
#include "core-lib/workers/rollup_notes.h"
#include "platform/change_watch.h"
#include "platform/error.h"
#include "platform/files.h"

namespace qm::runtime {
class EventEmitter;
}

namespace qm::workers::rollups {

inline constexpr std::string_view kWatcherTarget = "quillmoor::workers::rollup_watcher";
inline constexpr std::string_view kProcessorTarget = "quillmoor::workers::rollup_processor";

struct RollupScanCounts {
  std::uint64_t total = 0, daily = 0, weekly = 0, monthly = 0, yearly = 0;
  friend bool operator==(const RollupScanCounts&, const RollupScanCounts&) = default;
};

// The local date and time of day a scan judges completeness against.
struct LocalNow {
  CivilDate today;
  std::int64_t seconds_since_midnight = 0;
};
LocalNow local_now();

std::optional<CivilDate> date_from_voice_note_name(std::string_view stem);
std::optional<CivilDate> date_from_day_folder_name(std::string_view name);
// The calendar date written in an RFC 3339 stamp, in the stamp's own offset.
std::optional<CivilDate> date_from_rfc3339(std::string_view stamp);

Result<std::set<CivilDate>> collect_life_asset_dates(const std::filesystem::path& registry_dir,
                                                     const std::filesystem::path& notes_dir);

// One scan; `now` is read once, after the dates are collected.
Result<RollupScanCounts> scan_for_new_rollups(const std::filesystem::path& registry_dir,
                                              const std::filesystem::path& notes_dir,
                                              const std::function<LocalNow()>& now = local_now);

// How a day's body is made; the daemon's is build_daily_rollup_body.
using DailyBodyBuilder = std::function<Result<std::string>(const std::filesystem::path& registry_dir,
                                                           const std::filesystem::path& notes_dir, CivilDate day)>;

struct PendingRollup {
  std::filesystem::path path;
  std::string kind;
  RollupFrontmatter frontmatter;
};

// Builds the note's body and writes the note "done" in one durable
// replacement, then announces "rollup-updated" with the note's path. A body
// that cannot be built leaves the note locked ("processing") for the
// reconciler to release.
Result<void> process_rollup(const PendingRollup& pending, const std::filesystem::path& registry_dir,
                            const std::filesystem::path& notes_dir, const runtime::EventEmitter* events,
                            const DailyBodyBuilder& daily);

// One pass: the kind of the note it finished, none when nothing was pending.
Result<std::optional<std::string>> process_next_pending_rollup(const std::filesystem::path& registry_dir,
                                                               const std::filesystem::path& notes_dir,
                                                               const runtime::EventEmitter* events,
                                                               const DailyBodyBuilder& daily);

// What one batch of the backlog did: the notes it finished, all of one kind.
struct RollupBatch {
  std::string kind;
  std::size_t finished = 0;
  std::vector<Error> failures;  // one per note that could not be finished
};

// What a note's file looked like when it was read; see stamp_if_lasting.
using NoteStamp = platform::FileStamp;

// What one rollup folder's notes held when they were last read, each known
// by its stamp: a pass reads again only a note whose stamp moved (or one it
// never read), so that it costs what changed, not what exists.
struct RollupFolderMemory {
  struct Known {
    NoteStamp stamp;
    std::optional<RollupFrontmatter> pending;  // the front matter, when pending of the folder's kind
    std::uint64_t seen = 0;                    // the last reading that met the note
  };
  std::unordered_map<std::string, Known> known;  // by the note's path
  std::set<std::string> pending;                 // the paths of `known` that are pending
  std::uint64_t readings = 0;                    // readings of the folder so far
  void forget(const std::string& path) {
    known.erase(path);
    pending.erase(path);
  }
};

// The processor's passes. Each pass gives what a fresh reading of the rollup
// folders would: days before weeks before months before years, a note
// deleted, changed, set back to pending or come by a pull seen at the next
// pass. What they remember of the notes is only a shortcut to that: a pass
// takes a note it knows to be pending when its stamp is as it was, and reads
// a note again only when its stamp moved; a folder a pass takes nothing from
// while a kind before it has work is looked at again in full (a look at each
// note, no read of an unchanged one).
class PendingRollupBacklog {
 public:
  // With more than one thread, a batch's bodies are built, and the notes of
  // a reading of the folders read, on up to `threads` threads at once (the
  // caller's among them): the daily builder handed in must then be safe to
  // call from several threads together, as DailyBodyReader::body_at is.
  explicit PendingRollupBacklog(unsigned threads = 1) : threads_(threads) {}

  // Up to `most` pending notes of one kind finished in one go: each body
  // built and its note written beside it, then the finished notes replaced
  // together with their flushes grouped (base::FileBatch), so that a batch
  // costs the disk about one wait rather than one per note. Days, weeks, months and years
  // never share a batch: every child is finished on stable storage before
  // a parent is built from it. None when nothing was pending.
  Result<std::optional<RollupBatch>> process_batch(const std::filesystem::path& registry_dir,
                                                   const std::filesystem::path& notes_dir,
                                                   const runtime::EventEmitter* events, const DailyBodyBuilder& daily,
                                                   std::size_t most);

  // As process_next_pending_rollup.
  Result<std::optional<std::string>> process_next(const std::filesystem::path& registry_dir,
                                                  const std::filesystem::path& notes_dir,
                                                  const runtime::EventEmitter* events, const DailyBodyBuilder& daily);

  // The notes known to be pending, of every kind.
  std::size_t size() const;
  // How many notes the passes have read so far (a note taken or passed by
  // on the strength of its stamp is not read).
  std::size_t notes_read() const { return notes_read_; }
  // How many times the passes have walked a rollup folder so far (a
  // missing one is not walked).
  std::size_t folder_walks() const { return folder_walks_; }

 private:
  // The notes of the first kind with pending ones, up to `most`, each with
  // the stamp it was known by.
  Result<void> take_pending(const std::filesystem::path& notes_dir, std::size_t most, std::vector<PendingRollup>& batch,
                            std::vector<std::optional<NoteStamp>>& as_read);

  std::array<RollupFolderMemory, 4> folders_;  // days, weeks, months, years
  // What has changed in the rollup folders since they were last walked,
  // each kind's folders under the kind's tag. A kind whose last walk found
  // every one of its folders already watched (and nothing a watch cannot
  // vouch for: a link, a note that could not be read, a network file
  // system) is settled: until the watch reports a change there, its
  // memory is what a walk would find, and no walk is made.
  // A settled kind is still walked every few minutes: a change no watch
  // reports (a write through a hard link made elsewhere, or into a mapped
  // file) is then seen as a walk without a watch would see it.
  platform::ChangeWatch watch_;
  bool watch_opened_ = false;
  std::uint32_t changed_ = 0;
  std::array<bool, 4> settled_{};
  std::array<std::chrono::steady_clock::time_point, 4> walked_at_{};
  std::size_t folder_walks_ = 0;
  std::size_t notes_read_ = 0;
  std::size_t last_kind_ = 0;
  // The notes finished lately, for the parents built from them next.
  DoneChildren children_;
  unsigned threads_;
};

// How many threads a backlog of rollups takes at most: a few, fewer on a
// small machine, so that a long backlog drains faster without taking a
// person's whole machine.
unsigned rollup_threads();

WorkerHandle start_rollup_watcher(const WorkerContext& context);
WorkerHandle start_rollup_processor(const WorkerContext& context);

}  // namespace qm::workers::rollups
