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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/workers/rollup_bodies.h"
#include "core-lib/workers/worker_context.h"
#include "core-lib/workers/rollup_notes.h"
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
using DailyBodyBuilder =
    std::function<Result<std::string>(const std::filesystem::path& registry_dir,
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
struct NoteStamp {
  platform::FileId id;
  platform::FileStamp stamp;
  bool operator==(const NoteStamp&) const = default;
};

// The processor's memory between passes: the notes one reading of the rollup
// folders found pending, in the order passes take them. A pass takes the
// next one still pending (read again, so a note finished or changed meanwhile
// is skipped) and reads the folders again only when the list is spent, so a
// backlog of n notes costs one reading of each, not one per pass.
class PendingRollupBacklog {
 public:
  // With more than one thread, a batch's bodies are built, and the notes of
  // a reading of the folders read, on up to `threads` threads at once (the
  // caller's among them): the daily builder handed in must then be safe to
  // call from several threads together, as DailyBodyReader::body_at is.
  explicit PendingRollupBacklog(unsigned threads = 1) : threads_(threads) {}

  // Up to `most` pending notes of one kind finished in one go: each body
  // built and its note written beside it, then the finished notes replaced
  // together with their flushes grouped (utils::FileBatch), so that a batch
  // costs the disk about one wait rather than one per note. Days, weeks, months and years
  // never share a batch: every child is finished on stable storage before
  // a parent is built from it. None when nothing was pending.
  Result<std::optional<RollupBatch>> process_batch(const std::filesystem::path& registry_dir,
                                                   const std::filesystem::path& notes_dir,
                                                   const runtime::EventEmitter* events,
                                                   const DailyBodyBuilder& daily, std::size_t most);

  // As process_next_pending_rollup. A note that fails is dropped from the
  // list and tried again after the next reading of the folders.
  Result<std::optional<std::string>> process_next(const std::filesystem::path& registry_dir,
                                                  const std::filesystem::path& notes_dir,
                                                  const runtime::EventEmitter* events, const DailyBodyBuilder& daily);

  std::size_t size() const { return queued_.size(); }

 private:
  struct Queued {
    std::filesystem::path path;
    std::string kind;
    // The front matter the reading found, and the file's stamp then: while
    // the file keeps that stamp, the note is taken without reading it again.
    std::optional<RollupFrontmatter> frontmatter;
    std::optional<NoteStamp> stamp;
  };
  std::vector<Queued> queued_;  // in the order taken, front first
  std::size_t next_ = 0;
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
