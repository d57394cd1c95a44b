#include "core-lib/workers/rollup_workers.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <memory>
#include <span>
#include <vector>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/runtime/parallel_map.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/workers/rollup_bodies.h"
#include "platform/files.h"

namespace qm::workers::rollups {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Only the keys the watcher needs of a photo note.
struct CreatedAtProbe {
  std::optional<std::string> created_at;
  std::optional<std::string> captured_at;
};

template <class T>
std::optional<T> read_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<CivilDate> date_of_parts(std::string_view y, std::string_view m, std::string_view d) {
  if (y.starts_with('+')) y.remove_prefix(1);
  if (m.starts_with('+')) m.remove_prefix(1);
  if (d.starts_with('+')) d.remove_prefix(1);
  const auto year = read_number<std::int32_t>(y);
  const auto month = read_number<unsigned>(m);
  const auto day = read_number<unsigned>(d);
  if (!year || !month || !day) return std::nullopt;
  return decisions::make_civil_date(*year, *month, *day);
}

std::vector<std::string_view> split_dashes(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dash = text.find('-');
    parts.push_back(text.substr(0, dash));
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  return parts;
}

bool exists_any(const fs::path& p) {
  std::error_code ec;
  (void)fs::symlink_status(p, ec);
  return !ec;
}

bool has_metadata(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

Result<std::vector<fs::path>> md_files_in(const std::vector<fs::path>& folders) {
  std::vector<fs::path> all;
  for (const fs::path& folder : folders) {
    auto files = base::list_asset_files(folder);
    if (!files) return fail(std::move(files.error()));
    std::move(files->begin(), files->end(), std::back_inserter(all));
  }
  return all;
}

// The rollup notes stay inside the notes folder: a folder of the rollups
// that is a link leading elsewhere gets no note made through it.
services::VaultFence notes_fence(const fs::path& notes_dir) { return services::VaultFence({notes_dir}); }

// The skeletons of one scan, made a kind at a time: each folder they go in
// is checked against the fence, made and opened once, and the notes of a
// kind are written side by side and flushed together (NewFileBatch), so
// that a scan costs the disk a wait per kind rather than one per note. A
// note is never written over one that is there.
class SkeletonMaker {
 public:
  SkeletonMaker(const fs::path& notes_dir, RollupScanCounts& counts)
      : fence_(notes_fence(notes_dir)), counts_(counts) {}

  // The note of `period` staged, unless one is there already or its
  // folder lies outside the notes folder.
  Result<void> add(const fs::path& notes_dir, const RollupPeriod& period) {
    fs::path path = rollup_note_path(notes_dir, period);
    if (exists_any(path)) return {};
    auto fm = new_rollup_frontmatter(period, Clock::now());
    if (!fm) return fail(std::move(fm.error()));
    auto text = render_rollup_note(*fm, rollup_note_title(period));
    if (!text) return fail(std::move(text.error()));
    auto folder = folder_of(path.parent_path());
    if (!folder) return fail(std::move(folder.error()));
    if (*folder == nullptr) return {};
    if (auto staged = batch_.stage(**folder, path.filename().string(), *text); !staged) {
      return fail(std::move(staged.error()).context(fmt::format("Failed to write {}", path.string())));
    }
    staged_.push_back({std::move(path), period.kind});
    // A batch holds a file open for each note and one for each folder: a
    // long history is made in batches of a bounded size.
    if (staged_.size() == kMostStaged) return commit();
    return {};
  }

  // The staged notes made; each one made logged and counted. A scan that
  // fails makes what it staged before the failure, as it would have made
  // them one by one.
  Result<void> commit() {
    std::vector<Result<bool>> made = batch_.commit();
    std::optional<Error> failure;
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (!made[i]) {
        if (!failure)
          failure = std::move(made[i].error()).context(fmt::format("Failed to write {}", staged_[i].first.string()));
        continue;
      }
      if (*made[i]) count(staged_[i].first, staged_[i].second);
    }
    staged_.clear();
    folders_.clear();
    if (failure) return fail(std::move(*failure));
    return {};
  }

 private:
  // The folder held open, made when missing; none when it lies outside.
  Result<const platform::OpenFolder*> folder_of(const fs::path& folder) {
    auto it = folders_.find(folder.native());
    if (it == folders_.end()) {
      std::optional<platform::OpenFolder> opened;
      if (auto inside = fence_.admit(folder, services::FenceAct::change); !inside) {
        log::warn_once("rollup-outside:" + folder.string(), kWatcherTarget, "Rollup Watcher: {}",
                       inside.error().display());
      } else {
        auto made = fence_.make_folders(folder);
        if (!made) return fail(std::move(made.error()));
        auto open = platform::OpenFolder::open(*made);
        if (!open) return fail(std::move(open.error()).context(fmt::format("Failed to open {}", folder.string())));
        opened = std::move(*open);
      }
      it = folders_.emplace(folder.native(), std::move(opened)).first;
    }
    return it->second ? &*it->second : nullptr;
  }

  void count(const fs::path& path, RollupKind kind) {
    const auto [word, counter] = [&]() -> std::pair<std::string_view, std::uint64_t*> {
      switch (kind) {
        case RollupKind::day:
          return {"daily", &counts_.daily};
        case RollupKind::week:
          return {"weekly", &counts_.weekly};
        case RollupKind::month:
          return {"monthly", &counts_.monthly};
        case RollupKind::year:
          break;
      }
      return {"yearly", &counts_.yearly};
    }();
    log::info(kWatcherTarget, "Created {} rollup: {}", word, path.string());
    ++*counter;
    ++counts_.total;
  }

  static constexpr std::size_t kMostStaged = 256;
  services::VaultFence fence_;
  RollupScanCounts& counts_;
  // Declared before the batch, which refers to them until it is done.
  std::unordered_map<std::string, std::optional<platform::OpenFolder>> folders_;
  base::NewFileBatch batch_;
  std::vector<std::pair<fs::path, RollupKind>> staged_;
};

// How long a settled kind of rollups goes unwalked at most.
constexpr std::chrono::minutes kWalkAtLeastEvery{5};

constexpr std::array<RollupKind, 4> kScanOrder = {RollupKind::day, RollupKind::week, RollupKind::month,
                                                  RollupKind::year};

}  // namespace

}  // namespace qm::workers::rollups

namespace qm::codec {
template <>
inline constexpr auto describe<workers::rollups::CreatedAtProbe> = record<workers::rollups::CreatedAtProbe>(
    "CreatedAtProbe", field(&workers::rollups::CreatedAtProbe::created_at, "created_at"),
    field(&workers::rollups::CreatedAtProbe::captured_at, "captured_at"));
}  // namespace qm::codec

namespace qm::workers::rollups {

LocalNow local_now() {
  const base::LocalReading local = base::local_reading_or_zero(base::unix_seconds(Clock::now()));
  return {.today = {static_cast<std::int32_t>(local.year), local.month, local.day},
          .seconds_since_midnight = local.seconds_of_day()};
}

std::optional<CivilDate> date_from_voice_note_name(std::string_view stem) {
  const auto parts = split_dashes(stem);
  // The names this daemon gives recordings and imports: memo-YYYYMMDD-HHMMSS…
  // and import-YYYYMMDD-HHMMSS-<hash>.
  if (parts.size() >= 2 && (parts[0] == "memo" || parts[0] == "import")) {
    const std::string_view day = parts[1];
    if (day.size() != 8 || !std::all_of(day.begin(), day.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return date_of_parts(day.substr(0, 4), day.substr(4, 2), day.substr(6, 2));
  }
  if (parts.size() < 3) return std::nullopt;
  // A leading minus makes the first part empty: such names carry no date.
  return date_of_parts(parts[0], parts[1], parts[2]);
}

std::optional<CivilDate> date_from_day_folder_name(std::string_view name) {
  const auto parts = split_dashes(name);
  if (parts.size() != 3) return std::nullopt;
  return date_of_parts(parts[0], parts[1], parts[2]);
}

std::optional<CivilDate> date_from_rfc3339(std::string_view stamp) {
  if (!base::parse_rfc3339(stamp, base::Rfc3339::strict)) return std::nullopt;
  return decisions::parse_ymd(stamp.substr(0, 10));
}

Result<std::set<CivilDate>> collect_life_asset_dates(const fs::path& registry_dir, const fs::path& notes_dir) {
  std::set<CivilDate> dates;
  // Asset notes lie in per-identity folders (<registry>/<identity>/voice),
  // so every "voice" and "photos" folder below the registry folder counts,
  // as the index finds them.
  auto voice = md_files_in(base::find_voice_dirs(registry_dir));
  if (!voice) return fail(std::move(voice.error()));
  for (const fs::path& f : *voice) {
    if (auto d = date_from_voice_note_name(f.stem().string())) dates.insert(*d);
  }
  // Photos are filed under "media" folders; older vaults hold them under "photos".
  std::vector<fs::path> photo_dirs = base::find_photos_dirs(registry_dir);
  for (fs::path& d : base::find_media_dirs(registry_dir)) photo_dirs.push_back(std::move(d));
  auto photos = md_files_in(photo_dirs);
  if (!photos) return fail(std::move(photos.error()));
  for (const fs::path& f : *photos) {
    auto text = base::read_bounded(f, base::FileKind::note);
    if (!text) continue;
    auto block = base::find_frontmatter(*text);
    if (!block) continue;
    auto probe = codec::read_from_yaml<CreatedAtProbe>(*block);
    if (!probe) continue;
    // A photo note of this daemon carries the time the picture was taken.
    const std::optional<std::string>& stamp = probe->created_at ? probe->created_at : probe->captured_at;
    if (!stamp) continue;
    if (auto d = date_from_rfc3339(*stamp)) dates.insert(*d);
  }
  std::error_code ec;
  fs::directory_iterator it(notes_dir / "parsed-time-logs", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    const fs::file_status st = it->symlink_status(type_ec);
    if (type_ec || !fs::is_directory(st)) continue;
    if (auto d = date_from_day_folder_name(it->path().filename().string())) dates.insert(*d);
  }
  return dates;
}

Result<RollupScanCounts> scan_for_new_rollups(const fs::path& registry_dir, const fs::path& notes_dir,
                                              const std::function<LocalNow()>& now) {
  auto dates = collect_life_asset_dates(registry_dir, notes_dir);
  if (!dates) return fail(std::move(dates.error()));
  RollupScanCounts counts;
  if (dates->empty()) {
    log::debug(kWatcherTarget, "Rollup Watcher: No dates with life assets found");
    return counts;
  }
  log::debug(kWatcherTarget, "Rollup Watcher: Found {} dates with life assets", dates->size());
  const LocalNow clock = now();
  SkeletonMaker maker(notes_dir, counts);
  // Every day note is made before any week note, every week before any
  // month, and so on: the processor, which runs meanwhile, finishes all
  // pending children before a parent, so a parent it finds pending never
  // lacks a child that is still to be created.
  for (RollupKind kind : kScanOrder) {
    for (const CivilDate& d : *dates) {
      RollupPeriod period;
      switch (kind) {
        case RollupKind::day:
          period = RollupPeriod::day_of(d);
          break;
        case RollupKind::week:
          period = RollupPeriod::week_of(d);
          break;
        case RollupKind::month:
          period = RollupPeriod::month_of(d);
          break;
        case RollupKind::year:
          period = RollupPeriod::year_of(d);
          break;
      }
      if (!period_is_complete(period, clock.today, clock.seconds_since_midnight)) continue;
      if (auto staged = maker.add(notes_dir, period); !staged) {
        (void)maker.commit();
        return fail(std::move(staged.error()));
      }
    }
    if (auto made = maker.commit(); !made) return fail(std::move(made.error()));
  }
  return counts;
}

namespace {

Result<std::string> body_for(const PendingRollup& pending, const fs::path& registry_dir, const fs::path& notes_dir,
                             const DailyBodyBuilder& daily, const DoneChildren& children) {
  const RollupFrontmatter& fm = pending.frontmatter;
  if (pending.kind == "daily-rollup") {
    if (!fm.date) return fail("Missing date");
    auto day = decisions::parse_ymd(*fm.date);
    if (!day) return fail(fmt::format("Invalid date: {}", *fm.date));
    return daily(registry_dir, notes_dir, *day);
  }
  if (pending.kind == "weekly-rollup") {
    if (!fm.year) return fail("Missing year");
    if (!fm.week) return fail("Missing week");
    return build_weekly_rollup_body(notes_dir, *fm.year, *fm.week, children);
  }
  if (pending.kind == "monthly-rollup") {
    if (!fm.year) return fail("Missing year");
    if (!fm.month) return fail("Missing month");
    return build_monthly_rollup_body(notes_dir, *fm.year, *fm.month, children);
  }
  if (pending.kind == "yearly-rollup") {
    if (!fm.year) return fail("Missing year");
    return build_yearly_rollup_body(notes_dir, *fm.year, children);
  }
  return fail(fmt::format("Unknown rollup type: {}", pending.kind));
}

// Where a note is read from: its path, or its name in its folder held open
// (then never through a link).
struct NoteSource {
  const fs::path& path;
  const platform::OpenFolder* folder = nullptr;
  const char* name = nullptr;
};

// The note's text; a file that is exactly a note `finished` remembers is
// only read, not checked again.
Result<std::string> read_utf8(const NoteSource& note, const DoneChildren* finished = nullptr,
                              bool* is_finished = nullptr, platform::ReadFileState* opened = nullptr) {
  const fs::path& path = note.path;
  platform::ReadFileState unused;
  platform::ReadFileState& state = opened ? *opened : unused;
  auto text = note.folder ? base::read_bounded(*note.folder, note.name, path, base::FileKind::note, state)
                          : base::read_bounded(path, base::FileKind::note, state);
  if (!text) return fail(std::move(text.error()).context(fmt::format("Failed to read {}", path.string())));
  if (finished && finished->holds_finished(path, *text)) {
    *is_finished = true;
    return text;
  }
  if (!base::is_valid_utf8(*text)) return fail(fmt::format("Failed to read {}: not valid UTF-8", path.string()));
  return text;
}

// What a note becomes: its text to write, and why it is not finished.
// A finished note has a text and no failure; a note whose body cannot be
// built has its locked text and the failure (or no text, when not even
// that can be made).
struct NoteOutcome {
  std::optional<std::string> text;
  std::optional<Error> failure;
};

// The note's body is built before the note is touched, so that the
// finished note is its one durable write. A lock written first would cost
// each note a second synced replacement for a state that lasts
// milliseconds, and the reconciler leaves a pending note without a lock
// alone meanwhile. Only a body that cannot be built has the lock written,
// so that the note waits for the reconciler, as a note that failed after its
// lock always did. Every write replaces the note whole through a temporary
// file, so a crash leaves either version, never half.
NoteOutcome finished_note(const PendingRollup& pending, const fs::path& registry_dir, const fs::path& notes_dir,
                          const DailyBodyBuilder& daily, const DoneChildren& children = {}) {
  const auto taken = Clock::now();
  RollupFrontmatter locked = pending.frontmatter;
  locked.rollup_status = "processing";
  const auto failed = [](Error error) { return NoteOutcome{.text = std::nullopt, .failure = std::move(error)}; };

  auto body = body_for(pending, registry_dir, notes_dir, daily, children);
  if (!body) {
    // The lock names its holder and the time the note was taken; a note
    // that is finished carries neither, so only this way out makes them.
    locked.lock = rollup_lock_holder(taken);
    locked.lock_acquired_at = rollup_timestamp(taken);
    auto text = read_utf8({.path = pending.path});
    if (!text) return failed(std::move(text.error()));
    auto yaml = serialize_rollup_frontmatter(locked);
    if (!yaml) return failed(std::move(yaml.error()));
    auto split = base::split_frontmatter(*text);
    if (!split) return failed(std::move(split.error()));
    return {.text = base::compose_markdown(*yaml, split->body), .failure = std::move(body.error())};
  }

  RollupFrontmatter done = std::move(locked);
  done.rollup_status = "done";
  done.lock.reset();
  done.lock_acquired_at.reset();
  done.updated_at = rollup_timestamp(Clock::now());
  auto final_yaml = serialize_rollup_frontmatter(done);
  if (!final_yaml) return failed(std::move(final_yaml.error()));
  // Composed in one buffer of its final size: the body, the larger part,
  // is copied once.
  std::string text;
  text.reserve(final_yaml->size() + body->size() + 9);
  text += "---\n";
  text += *final_yaml;
  text += "---\n\n";
  text += *body;
  return {.text = std::move(text), .failure = std::nullopt};
}

}  // namespace

Result<void> process_rollup(const PendingRollup& pending, const fs::path& registry_dir, const fs::path& notes_dir,
                            const runtime::EventEmitter* events, const DailyBodyBuilder& daily) {
  log::info(kProcessorTarget, "Processing rollup: {}", pending.path.native());
  NoteOutcome note = finished_note(pending, registry_dir, notes_dir, daily);
  if (note.text) {
    if (auto w = base::write_file_atomically(pending.path, *note.text, base::following_a_link()); !w)
      return fail(std::move(w.error()));
  }
  if (note.failure) return fail(std::move(*note.failure));
  if (events) events->emit("rollup-updated", json::Value(pending.path.string()));
  return {};
}

namespace {

// The file's stamp as it is now.
std::optional<NoteStamp> stamp_now(const fs::path& file) { return platform::file_stamp(file); }

// The coarse clock's reading now, in nanoseconds.
long long coarse_now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The stamp of a file as it was opened, before its first byte was read,
// when any later change of the file is sure to give another one: its times
// lie before `clock_ns`, the coarse clock's reading taken before the file
// was opened, and a change from then on is stamped at or after that
// reading. A file changed within the current tick gives none, since a
// second change within the same tick could keep its stamp.
std::optional<NoteStamp> stamp_if_lasting(const platform::ReadFileState& opened, long long clock_ns) {
  if (opened.stamp.modified_ns >= clock_ns || opened.stamp.changed_ns >= clock_ns) return std::nullopt;
  return opened.stamp;
}

// The note at `file` as a rollup of `kind` still pending, or none (a note
// that is not a rollup of that kind, or not pending, is simply not taken).
// `stamp`, when given, gets the file's stamp from before the reading. A
// file holding exactly a note `finished` remembers is finished, not pending.
Result<std::optional<PendingRollup>> pending_at(const NoteSource& file, const std::string& kind,
                                                std::optional<NoteStamp>* stamp = nullptr,
                                                const DoneChildren* finished = nullptr) {
  const long long clock_ns = stamp ? coarse_now_ns() : 0;
  platform::ReadFileState opened;
  bool is_finished = false;
  auto text = read_utf8(file, finished, &is_finished, &opened);
  if (!text) return fail(std::move(text.error()));
  if (stamp) *stamp = stamp_if_lasting(opened, clock_ns);
  if (is_finished) return std::optional<PendingRollup>();
  auto fm = rollup_frontmatter_of_text(*text);
  if (!fm || fm->type != kind || fm->rollup_status != "pending") return std::optional<PendingRollup>();
  return std::optional<PendingRollup>(PendingRollup{.path = file.path, .kind = kind, .frontmatter = std::move(*fm)});
}

// Whether a reading relative to the note's folder found a link there, made
// since the listing.
bool found_a_link(const Error& failure) { return failure.cause() && failure.cause()->os_error() == ELOOP; }

// What the reading of one note found: a pending note (with its stamp), or
// nothing to take.
struct NoteReading {
  Result<std::optional<PendingRollup>> pending = std::optional<PendingRollup>();
  std::optional<NoteStamp> stamp;
  bool read = false;  // the file was read
};

// What a reading of the note found, kept in `memory` by the stamp it was
// read with, when any later change moves that stamp; a pending note read
// without one is kept with an empty stamp, which no file shows, so that it is
// taken now and read again next time.
void remember(RollupFolderMemory& memory, const std::string& path, NoteReading& reading) {
  std::optional<RollupFrontmatter> pending;
  if (*reading.pending) pending = std::move((*reading.pending)->frontmatter);
  if (!reading.stamp && !pending) {
    memory.forget(path);
    return;
  }
  if (pending)
    memory.pending.insert(path);
  else
    memory.pending.erase(path);
  memory.known.insert_or_assign(
      path, RollupFolderMemory::Known{
                .stamp = reading.stamp.value_or(NoteStamp{}), .pending = std::move(pending), .seen = memory.readings});
}

// Whether `memory` knows the note by the stamp of the file `now` shows:
// then it is marked as seen by this reading, and needs no read.
bool remembered(RollupFolderMemory& memory, const std::string& file, const std::optional<platform::EntryState>& now) {
  if (!now || !now->regular) return false;
  auto it = memory.known.find(file);
  if (it == memory.known.end() || it->second.stamp != now->stamp) return false;
  it->second.seen = memory.readings;
  return true;
}

// The pending notes of one rollup folder, in listing order, added to
// `found`; with `first_only`, the reading stops at the first. The notes are
// read on up to `threads` threads, the listing and the fence's checks on the
// caller's. With `memory`, a note whose file shows the stamp it was last read
// with is known by it, unread; `memory` then holds what this reading found
// (the pending notes not added to `found`), and `reads` counts the files read.
// A walk of one kind's folders under a change watch (see
// PendingRollupBacklog): `settled` tells, after the walk, whether the watch
// vouches for every note the walk met, so that the memory it left stands
// until the watch reports a change.
struct WatchedWalk {
  platform::ChangeWatch* watch = nullptr;
  unsigned tag = 0;
  bool settled = false;
  bool listed = false;  // the folder was there and was walked
};

Result<void> read_pending_of_kind(const fs::path& notes_dir, const services::VaultFence& fence, RollupKind kind,
                                  bool first_only, std::vector<PendingRollup>& found,
                                  std::vector<std::optional<NoteStamp>>* stamps = nullptr,
                                  const DoneChildren* finished = nullptr, unsigned threads = 1,
                                  RollupFolderMemory* memory = nullptr, std::size_t* reads = nullptr,
                                  WatchedWalk* watched = nullptr) {
  const fs::path folder = notes_dir / fs::path(std::string(rollup_folder(kind)));
  if (watched) watched->settled = false;
  if (!has_metadata(folder)) {
    if (memory) *memory = {};
    return {};
  }
  if (memory) ++memory->readings;
  if (watched) watched->listed = true;
  // The folder is watched before it is listed, so that whatever changes
  // once the listing has passed is reported; a folder below it that was not
  // watched yet when it was listed is watched from now on, and the walk
  // then vouches for nothing until the next walk, made while all were.
  bool settled = watched != nullptr && watched->watch->is_open() && platform::ChangeWatch::sees_every_change(folder);
  if (settled && !watched->watch->watch(folder, watched->tag)) settled = false;
  base::WalkedNotes walked;
  base::FolderWalk walk;
  base::list_asset_notes(folder, walked, walk);
  if (settled) {
    if (walk.skipped_folders() > 0) settled = false;
    for (const fs::path& listed : walked.folders) {
      auto fresh = watched->watch->watch(listed, watched->tag);
      if (!fresh || *fresh) settled = false;
    }
  }
  // A note a link leads to outside the notes folder is never rewritten. A
  // folder that lies inside is checked once for all its plain notes, which
  // are read relative to it, held open: that opening refuses a link (one
  // made there since the listing), which is then judged as a link.
  services::VaultFence::NoteCheck check(fence, kProcessorTarget);
  enum class Plain : char { unknown, inside, path_only };
  std::vector<Plain> plain(walked.folders.size(), Plain::unknown);
  std::vector<platform::OpenFolder> opened(walked.folders.size());
  const auto folder_of = [&](std::uint32_t f) -> const platform::OpenFolder* {
    if (plain[f] == Plain::unknown) {
      plain[f] = Plain::path_only;
      if (check.admits_plain_notes_of(walked.folders[f])) {
        if (auto open = platform::OpenFolder::open(walked.folders[f])) {
          opened[f] = std::move(*open);
          plain[f] = Plain::inside;
        }
      }
    }
    return plain[f] == Plain::inside ? &opened[f] : nullptr;
  };
  struct Admitted {
    fs::path file;
    const platform::OpenFolder* in;
    const char* name;
  };
  std::vector<Admitted> admitted;
  admitted.reserve(walked.notes.size());
  std::string key;
  for (const base::WalkedNotes::Note& note : walked.notes) {
    const platform::OpenFolder* in = note.link ? nullptr : folder_of(note.folder);
    // A note read by its path (a link, or in a folder that lies outside)
    // may change where no watch sees it.
    if (in == nullptr) settled = false;
    // A note the memory knows by its file's stamp is neither read nor
    // given a path of its own.
    if (memory != nullptr && in != nullptr) {
      key.assign(walked.folders[note.folder].native());
      if (!key.ends_with('/')) key += '/';
      key += walked.name(note);
      // A note it does not know (the first walk knows none) is read at once.
      if (memory->known.contains(key)) {
        auto now = in->look(walked.names.data() + note.name_at);
        if (remembered(*memory, key, now ? *now : std::nullopt)) continue;
      }
    }
    fs::path file = walked.path(note);
    if (in == nullptr && !check.admits(file, note.link)) continue;
    admitted.push_back({.file = std::move(file), .in = in, .name = walked.names.data() + note.name_at});
  }
  const std::string kind_text(rollup_type(kind));
  const bool stamped = stamps != nullptr || memory != nullptr;
  const auto read = [&](const Admitted& note) {
    NoteReading reading;
    reading.read = true;
    // A note this run finished whose file still shows the stamp its write
    // left is finished: neither read nor parsed.
    if (note.in != nullptr && finished != nullptr) {
      if (auto now = note.in->look(note.name); now && *now && finished->holds_finished(note.file, **now)) {
        return reading;
      }
    }
    reading.pending = pending_at({.path = note.file, .folder = note.in, .name = note.name}, kind_text,
                                 stamped ? &reading.stamp : nullptr, finished);
    return reading;
  };
  // In listing order: a link found in a plain note's place is judged by the
  // fence, and a note that cannot be read is passed over.
  const auto take = [&](const Admitted& note, NoteReading reading) {
    if (!reading.pending && note.in != nullptr && found_a_link(reading.pending.error())) {
      if (!check.admits(note.file, true)) return false;
      reading.pending = pending_at({.path = note.file}, kind_text, stamped ? &reading.stamp : nullptr, finished);
    }
    if (reads != nullptr && reading.read) ++*reads;
    if (!reading.pending) {
      // A note that cannot be read (not UTF-8, unreadable) is passed over
      // with a warning: stopping the pass there would hold up the rollups
      // of every other period until someone mends or removes it.
      log::warn_once("rollup-unreadable:" + note.file.string(), kProcessorTarget, "Rollup Processor: passing over {}",
                     reading.pending.error().display());
      // It is tried again at every pass: what kept it from being read may
      // pass without a change the watch would see.
      settled = false;
      return false;
    }
    if (memory != nullptr) {
      remember(*memory, note.file.native(), reading);
      return false;
    }
    if (!*reading.pending) return false;
    found.push_back(std::move(**reading.pending));
    if (stamps) stamps->push_back(std::move(reading.stamp));
    return true;
  };
  if (first_only || threads <= 1) {
    for (const Admitted& note : admitted) {
      if (take(note, read(note)) && first_only) return {};
    }
  } else {
    std::vector<NoteReading> readings = runtime::parallel_map(admitted, read, threads);
    for (std::size_t i = 0; i < admitted.size(); ++i) (void)take(admitted[i], std::move(readings[i]));
  }
  if (memory != nullptr) {
    // A note this reading did not meet is gone.
    std::erase_if(memory->known, [&](const auto& entry) {
      if (entry.second.seen == memory->readings) return false;
      memory->pending.erase(entry.first);
      return true;
    });
  }
  if (watched) watched->settled = settled;
  return {};
}

// The first pending note of the rollup folders, days before weeks before
// months before years, or none.
Result<std::vector<PendingRollup>> find_first_pending_rollup(const fs::path& notes_dir) {
  std::vector<PendingRollup> found;
  const services::VaultFence fence = notes_fence(notes_dir);
  for (RollupKind kind : kScanOrder) {
    if (auto read = read_pending_of_kind(notes_dir, fence, kind, true, found); !read)
      return fail(std::move(read.error()));
    if (!found.empty()) break;
  }
  return found;
}

Result<std::optional<std::string>> finish(const PendingRollup& pending, const fs::path& registry_dir,
                                          const fs::path& notes_dir, const runtime::EventEmitter* events,
                                          const DailyBodyBuilder& daily) {
  if (auto done = process_rollup(pending, registry_dir, notes_dir, events, daily); !done) {
    return fail(std::move(done.error()));
  }
  return std::optional<std::string>(pending.kind);
}

}  // namespace

Result<std::optional<std::string>> process_next_pending_rollup(const fs::path& registry_dir, const fs::path& notes_dir,
                                                               const runtime::EventEmitter* events,
                                                               const DailyBodyBuilder& daily) {
  auto found = find_first_pending_rollup(notes_dir);
  if (!found) return fail(std::move(found.error()));
  if (found->empty()) return std::optional<std::string>();
  return finish(found->front(), registry_dir, notes_dir, events, daily);
}

Result<std::optional<std::string>> PendingRollupBacklog::process_next(const fs::path& registry_dir,
                                                                      const fs::path& notes_dir,
                                                                      const runtime::EventEmitter* events,
                                                                      const DailyBodyBuilder& daily) {
  auto batch = process_batch(registry_dir, notes_dir, events, daily, 1);
  // A note found changed and no longer pending is left out of its batch:
  // the pass goes on to the next.
  while (batch && *batch && (*batch)->finished == 0 && (*batch)->failures.empty()) {
    batch = process_batch(registry_dir, notes_dir, events, daily, 1);
  }
  if (!batch) return fail(std::move(batch.error()));
  if (!*batch) return std::optional<std::string>();
  if (!(*batch)->failures.empty()) return fail(std::move((*batch)->failures.front()));
  return std::optional<std::string>(std::move((*batch)->kind));
}

std::size_t PendingRollupBacklog::size() const {
  std::size_t pending = 0;
  for (const RollupFolderMemory& folder : folders_) pending += folder.pending.size();
  return pending;
}

Result<void> PendingRollupBacklog::take_pending(const fs::path& notes_dir, std::size_t most,
                                                std::vector<PendingRollup>& batch,
                                                std::vector<std::optional<NoteStamp>>& as_read) {
  const services::VaultFence fence = notes_fence(notes_dir);
  if (!watch_opened_) {
    // Without a watch (the system's limit on them reached) every pass walks.
    watch_opened_ = true;
    if (auto opened = platform::ChangeWatch::open()) watch_ = std::move(*opened);
  }
  changed_ |= watch_.changed();
  for (std::size_t k = 0; k < kScanOrder.size(); ++k) {
    RollupFolderMemory& memory = folders_[k];
    // A kind known to hold pending notes is taken from without a look at
    // its other notes (the order within a kind is free, and a note new
    // there is found once those are spent); every kind before the one
    // taken is looked at whole, so that a note changed, gone or new there
    // is seen before any note of a later kind is built. A settled kind the
    // watch saw no change in is known whole already.
    const std::uint32_t tag = std::uint32_t{1} << k;
    const auto now = std::chrono::steady_clock::now();
    const bool known_whole = settled_[k] && (changed_ & tag) == 0 && now - walked_at_[k] < kWalkAtLeastEvery;
    if (memory.pending.empty() && !known_whole) {
      changed_ &= ~tag;
      walked_at_[k] = now;
      WatchedWalk watched{.watch = &watch_, .tag = static_cast<unsigned>(k)};
      std::vector<PendingRollup> unused;
      auto read = read_pending_of_kind(notes_dir, fence, kScanOrder[k], false, unused, nullptr, nullptr, threads_,
                                       &memory, &notes_read_, &watched);
      if (watched.listed) ++folder_walks_;
      settled_[k] = read && watched.settled;
      if (!read) return read;
    }
    if (memory.pending.empty()) continue;
    const std::string kind(rollup_type(kScanOrder[k]));
    for (const std::string& path : memory.pending) {
      if (batch.size() == most) break;
      const RollupFolderMemory::Known& known = memory.known.at(path);
      batch.push_back({.path = path, .kind = kind, .frontmatter = *known.pending});
      as_read.emplace_back(known.stamp);
    }
    return {};
  }
  return {};
}

Result<std::optional<RollupBatch>> PendingRollupBacklog::process_batch(const fs::path& registry_dir,
                                                                       const fs::path& notes_dir,
                                                                       const runtime::EventEmitter* events,
                                                                       const DailyBodyBuilder& daily,
                                                                       std::size_t most) {
  std::vector<PendingRollup> batch;
  // For each note taken on the strength of what the passes know of it, the
  // stamp it had then: it is compared with what the batch's writer finds
  // when it looks at its targets, so that the note costs no look of its own.
  std::vector<std::optional<NoteStamp>> as_read;
  if (auto taken = take_pending(notes_dir, std::max<std::size_t>(most, 1), batch, as_read); !taken) {
    return fail(std::move(taken.error()));
  }
  if (batch.empty()) return std::optional<RollupBatch>();
  const std::size_t kind_at =
      static_cast<std::size_t>(std::find_if(kScanOrder.begin(), kScanOrder.end(),
                                            [&](RollupKind k) { return rollup_type(k) == batch.front().kind; }) -
                               kScanOrder.begin());
  // What the passes finished serves the parents built next; a new round of
  // days starts afresh, so that the memory stays as small as a run.
  if (kind_at < last_kind_) children_.forget_all();
  last_kind_ = kind_at;
  RollupFolderMemory& memory = folders_[kind_at];

  RollupBatch outcome{.kind = batch.front().kind, .finished = 0, .failures = {}};
  std::vector<fs::path> paths;
  paths.reserve(batch.size());
  for (const PendingRollup& pending : batch) paths.push_back(pending.path);
  // The notes of the batch replaced together, their flushes grouped. The
  // bodies of one kind rest only on the index and on finished notes of the
  // kind below, so they are built side by side, and each note is written
  // out (not yet flushed) as soon as its body is there, while the others
  // are still being built. A large batch on several threads is replaced in
  // two halves: the first half's flushes and renames go on while the second
  // half's bodies are still being built.
  const std::size_t halves = threads_ > 1 && batch.size() >= 64 ? 2 : 1;
  const std::size_t per_half = (batch.size() + halves - 1) / halves;
  std::vector<std::unique_ptr<base::FileBatch>> files;
  for (std::size_t from = 0; from < batch.size(); from += per_half) {
    files.push_back(std::make_unique<base::FileBatch>(
        std::span<const fs::path>(paths).subspan(from, std::min(per_half, batch.size() - from)), true));
  }
  // A note changed since the reading is read again: one no longer pending
  // is left out of the batch.
  std::vector<char> left_out(batch.size(), 0);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (as_read[i]) {
      const std::optional<platform::EntryState>& seen = files[i / per_half]->looked(i % per_half);
      const std::optional<NoteStamp> now = seen ? std::optional<NoteStamp>(seen->stamp) : stamp_now(paths[i]);
      if (now != as_read[i]) {
        ++notes_read_;
        auto pending = pending_at({.path = paths[i]}, batch[i].kind);
        if (pending && *pending)
          batch[i] = std::move(**pending);
        else
          left_out[i] = 1;
      }
    }
    if (!left_out[i]) log::info(kProcessorTarget, "Processing rollup: {}", batch[i].path.native());
  }
  std::vector<NoteOutcome> notes(batch.size());
  std::vector<std::size_t> unwritten(files.size());
  for (std::size_t h = 0; h < files.size(); ++h) unwritten[h] = std::min(per_half, batch.size() - h * per_half);
  std::vector<std::vector<Result<void>>> results(files.size());
  std::vector<std::vector<std::optional<platform::ReadFileState>>> stamps(files.size());
  runtime::parallel_produce(
      batch.size(),
      [&](std::size_t i) {
        if (left_out[i]) return NoteOutcome{};
        return finished_note(batch[i], registry_dir, notes_dir, daily, children_);
      },
      [&](std::size_t i, NoteOutcome note) {
        const std::size_t h = i / per_half;
        if (note.text) files[h]->stage(i % per_half, *note.text);
        notes[i] = std::move(note);
        if (--unwritten[h] == 0) results[h] = files[h]->commit(&stamps[h]);
      },
      threads_);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Whatever became of the note, the next pass knows it only by the stamp
    // its write left, and reads it again otherwise.
    const std::string& path = batch[i].path.native();
    memory.forget(path);
    if (left_out[i]) continue;
    NoteOutcome& note = notes[i];
    Result<void>& written = results[i / per_half][i % per_half];
    // A note that could not be written fails for that; one whose lock was
    // written fails for its body.
    if (note.text && !written) {
      outcome.failures.push_back(std::move(written.error()));
      continue;
    }
    if (note.failure) {
      outcome.failures.push_back(std::move(*note.failure));
      continue;
    }
    ++outcome.finished;
    std::optional<platform::ReadFileState>& left = stamps[i / per_half][i % per_half];
    if (left)
      memory.known.insert_or_assign(
          path, RollupFolderMemory::Known{.stamp = left->stamp, .pending = std::nullopt, .seen = memory.readings});
    children_.remember_finished(batch[i].path, std::move(*note.text), std::move(left));
    if (events) events->emit("rollup-updated", json::Value(batch[i].path.string()));
  }
  return std::optional<RollupBatch>(std::move(outcome));
}

unsigned rollup_threads() { return std::clamp(runtime::usable_cores() / 2, 1u, 4u); }

}  // namespace qm::workers::rollups
