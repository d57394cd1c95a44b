// A backlog of 2,000 days of rollups (about 2,360 notes: days, weeks, months
// and years) in a vault of 10,000 photos, finished with no pause between
// passes (each as the processor's, up to 128 notes), beside its floors, all
// in one run:
// - the read floor: a bare reader that reads every rollup note once and each
//   day's rows once, with statements of its own (one range read a day
//   through the capture-time index), not the project's;
// - the durable floor: that, and every note written once with its sync.
// Then the day queries at two vault sizes: the same days, in a vault of
// 10,000 photos and once it holds 100,000, take about as long, since a day's
// queries read that day's rows only; and those days' four statements alone,
// which tells a body's index part from its making.
//
// The floors and the backlog are measured in turns, a few rounds over the
// same pending notes, and the medians compared: on a busy machine one run of
// each moves by half.
//
// Run by hand: build/bench/rollup_backlog_bench [days] [rounds]
// (TMPDIR on a disk and on a tmpfs, e.g. /dev/shm, gives both floors' file
// systems.)
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/day_rows.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/people_places.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "core-lib/workers/rollup_bodies.h"
#include "core-lib/workers/rollup_workers.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
namespace rollups = qm::workers::rollups;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kFirstDay = 1546300800;  // 2019-01-01 00:00 UTC
constexpr int kPhotos = 10'000;
constexpr std::size_t kNotesPerPass = 128;  // as the processor's passes take them
constexpr const char* kPeople[] = {"Ann", "Bob", "Chen", "Dana", "Eli", "Fatima", "Gus", "Hana"};
constexpr const char* kPlaces[] = {"Harbour", "Home", "Market", "Park", "Station"};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The processor time this process has used so far, in seconds: on a shared
// machine the wall clock also counts the turns other programs take on the
// core, this only the run's own work (its system calls included).
double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

qm::decisions::CivilDate day_of(int d) {
  const std::time_t t = kFirstDay + std::int64_t{d} * 86400;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)};
}

// `count` photos with people and a place, spread evenly from `first` over
// `span` seconds, as raw rows.
void add_photos(qm::index::Connection& db, const fs::path& dir, int count, std::int64_t first, std::int64_t span,
                int name_from) {
  (void)db.execute("BEGIN");
  auto insert = db.prepare(
      "INSERT INTO registry_items (file_path, item_type, captured_at, status, caption, people, location_name, "
      "photo_uuid) VALUES (?1, 'photo', ?2, 'done', ?3, ?4, ?5, ?6)");
  for (int i = 0; i < count; ++i) {
    const int n = name_from + i;
    insert->reset();
    (void)insert->bind(1, fmt::format("{}/Registry/me/media/p{:06}.md", dir.string(), n));
    (void)insert->bind(2, first + span * i / count);
    (void)insert->bind(3, fmt::format("A walk by the water, picture {}", n));
    (void)insert->bind(4, fmt::format("{}, {}", kPeople[n % 8], kPeople[(n / 8) % 8]));
    (void)insert->bind(5, kPlaces[n % 5]);
    (void)insert->bind(6, fmt::format("UUID-{:06}", n));
    (void)insert->run();
  }
  (void)db.execute("COMMIT");
}

// The vault: one voice note a day (what dates a day for the watcher), two
// indexed captures a day and 10,000 photos over the days; then the
// watcher's skeletons, all pending. The index is opened again at the end, as
// the daemon does at its start, so that its upkeep sees the rows.
void make_vault(const fs::path& dir, int days) {
  fs::create_directories(dir / "Registry" / "voice");
  {
    auto index = *qm::index::open_registry_index_at(dir / "Registry", dir / "index.sqlite");
    auto db = index->lock();
    (void)db->execute("BEGIN");
    for (int d = 0; d < days; ++d) {
      const std::int64_t at = kFirstDay + std::int64_t{d} * 86400 + 9 * 3600;
      const std::string day = qm::decisions::format_ymd(day_of(d));
      std::ofstream(dir / "Registry" / "voice" / (day + "-0900.md")) << "memo";
      for (int i = 0; i < 2; ++i) {
        (void)db->execute(fmt::format(
            "INSERT INTO registry_items (file_path, item_type, captured_at, status, caption, transcription) VALUES "
            "('{}/Registry/voice/{}-{}.md', '{}', {}, 'done', 'Caption', 'Words of the memo')",
            dir.string(), day, i, i == 0 ? "voice_memo" : "photo", at + i * 60));
      }
    }
    (void)db->execute("COMMIT");
    add_photos(*db, dir, kPhotos, kFirstDay, std::int64_t{days} * 86400, 0);
  }
  (void)qm::index::open_registry_index_at(dir / "Registry", dir / "index.sqlite");
  const auto scan = [&] {
    return rollups::scan_for_new_rollups(dir / "Registry", dir / "Notes", [] {
      return rollups::LocalNow{.today = {2100, 1, 1}, .seconds_since_midnight = 12 * 3600};
    });
  };
  // The watcher's scans: the first makes every skeleton, the next finds them all made.
  auto start = Clock::now();
  const auto made = scan();
  const double first = seconds_since(start);
  start = Clock::now();
  const auto again = scan();
  const double next = seconds_since(start);
  fmt::print("{} days, {} photos, {} rollup notes pending\n", days, kPhotos + days, made ? made->total : 0);
  fmt::print("watcher's scans: {:.3f} s making them, {:.3f} s finding all made ({} made)\n", first, next,
             again ? again->total : 0);
}

// Every rollup note, read once.
std::uint64_t read_notes(const fs::path& notes) {
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(notes)) {
    if (entry.is_regular_file()) bytes += qm::platform::read_file(entry.path()).value_or("").size();
  }
  return bytes;
}

// The bare reader's day: the day's rows through the capture-time index,
// every column a body shows, read once.
std::uint64_t bare_days(const fs::path& db_path, int days) {
  auto db = qm::index::Connection::open_read_only(db_path);
  auto rows = db->prepare(
      "SELECT item_type, captured_at, file_path, caption, transcription, people, location_name, locality, "
      "time_hours FROM registry_items INDEXED BY idx_captured_at WHERE captured_at >= ?1 AND captured_at < ?2");
  std::uint64_t bytes = 0;
  for (int d = 0; d < days; ++d) {
    const std::int64_t start = kFirstDay + std::int64_t{d} * 86400;
    rows->reset();
    (void)rows->bind(1, start);
    (void)rows->bind(2, start + 86400);
    while (rows->step().value_or(false)) {
      for (int c = 0; c < 9; ++c) bytes += rows->raw_text(c).size();
    }
  }
  return bytes;
}

// One round's times, in seconds.
struct Round {
  double read_notes = 0;
  double bare_days = 0;
  double ours = 0;
  double writes = 0;
  // The same in processor time.
  double read_floor_cpu = 0;
  double ours_cpu = 0;
  double writes_cpu = 0;
  double read_floor() const { return read_notes + bare_days; }
  double durable_floor() const { return read_floor() + writes; }
  double durable_floor_cpu() const { return read_floor_cpu + writes_cpu; }
};

template <class Of>
double median_of(const std::vector<Round>& rounds, Of of) {
  std::vector<double> values;
  for (const Round& r : rounds) values.push_back(of(r));
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double median(const std::vector<Round>& rounds, double Round::*of) {
  return median_of(rounds, [of](const Round& r) { return r.*of; });
}

// The project's day bodies of the first `days` days on one connection.
double our_days(const fs::path& db_path, const fs::path& notes, int days) {
  rollups::DailyBodyReader reader;
  const auto start = Clock::now();
  for (int d = 0; d < days; d += int(kNotesPerPass)) {
    auto held = reader.hold();  // a pass's worth of days on one snapshot
    for (int b = d; b < std::min(days, d + int(kNotesPerPass)); ++b) (void)reader.body_at(db_path, notes, day_of(b));
  }
  return seconds_since(start);
}

// The same days' four statements alone, as a body reads them (the day's
// captures and time entries, its people and places), on one connection in
// one snapshot a pass, nothing built from them: what of a body is the
// index's part.
double our_day_statements(const fs::path& db_path, int days) {
  auto db = qm::index::Connection::open_read_only(db_path);
  const auto start = Clock::now();
  std::size_t rows = 0;
  for (int d = 0; d < days; d += int(kNotesPerPass)) {
    (void)db->execute("BEGIN");
    for (int b = d; b < std::min(days, d + int(kNotesPerPass)); ++b) {
      const std::string day = qm::decisions::format_ymd(day_of(b));
      const auto bounds = qm::index::day_bounds(day, day);
      std::vector<qm::index::DayCapture> captures;
      std::vector<qm::index::DayTimeEntry> entries;
      (void)qm::index::read_day_captures(*db, bounds, captures);
      (void)qm::index::read_day_time_entries(*db, bounds, entries);
      const std::int64_t utc = kFirstDay + std::int64_t{b} * 86400;
      const auto people = qm::index::people_counts_in_range(*db, utc, utc + 86400);
      const auto places = qm::index::location_counts_in_range(*db, utc, utc + 86400);
      rows += captures.size() + entries.size() + (people ? people->size() : 0) + (places ? places->size() : 0);
    }
    (void)db->execute("COMMIT");
  }
  const double took = seconds_since(start);
  if (rows == 0) fmt::print(stderr, "the day statements read no rows\n");
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  qm::log::set_max_level(qm::log::Level::warn);
  const int days = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds_asked = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  // In the temporary folder ($TMPDIR): the backlog writes each note
  // durably, so the file system weighs in, and the run says which it is on.
  std::string pattern = (fs::temp_directory_path() / "qm-rollup-backlog-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    fmt::print(stderr, "no temporary folder at {}\n", pattern);
    return 1;
  }
  const fs::path dir = pattern;
  fmt::print("vault in {}\n", dir.string());
  // The person's own settings and data stay untouched: everything the run
  // reads or makes lives in the run's own folder.
  ::setenv("HOME", fs::path(dir).c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (fs::path(dir) / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (fs::path(dir) / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (fs::path(dir) / "cache").c_str(), 1);
  make_vault(dir, days);
  // What making the vault left unwritten goes to the disk now, not into the
  // first timed flush.
  ::sync();
  const fs::path notes = dir / "Notes";
  const fs::path db_path = dir / "index.sqlite";
  // Every round starts from the same pending notes.
  const fs::path pending = dir / "Notes.pending";
  fs::copy(notes, pending, fs::copy_options::recursive);

  std::vector<Round> rounds;
  std::uint64_t bytes = 0;
  std::size_t finished = 0;
  std::size_t notes_read = 0;
  for (int r = 0; r < rounds_asked; ++r) {
    if (r > 0) {
      fs::remove_all(notes);
      fs::copy(pending, notes, fs::copy_options::recursive);
      ::sync();
    }
    Round round;
    // The read floor.
    double cpu = cpu_seconds();
    auto start = Clock::now();
    bytes = read_notes(notes);
    round.read_notes = seconds_since(start);
    start = Clock::now();
    bytes += bare_days(db_path, days);
    round.bare_days = seconds_since(start);
    round.read_floor_cpu = cpu_seconds() - cpu;

    // The processor's passes, back to back, as a daemon that just started
    // drains them.
    cpu = cpu_seconds();
    start = Clock::now();
    rollups::PendingRollupBacklog backlog(rollups::rollup_threads());
    rollups::DailyBodyReader day_bodies;
    const rollups::DailyBodyBuilder daily = [&](const fs::path&, const fs::path& n, qm::decisions::CivilDate day) {
      return day_bodies.body_at(db_path, n, day);
    };
    finished = 0;
    for (;;) {
      auto done = [&] {
        auto held = day_bodies.hold();  // as the processor's pass holds its days' snapshot
        return backlog.process_batch(dir / "Registry", notes, nullptr, daily, kNotesPerPass);
      }();
      if (!done) {
        fmt::print(stderr, "pass failed: {}\n", done.error().display());
        return 1;
      }
      if (!*done) break;
      if (!(*done)->failures.empty()) {
        fmt::print(stderr, "a note failed: {}\n", (*done)->failures.front().display());
        return 1;
      }
      finished += (*done)->finished;
    }
    round.ours = seconds_since(start);
    round.ours_cpu = cpu_seconds() - cpu;
    notes_read = backlog.notes_read();

    ::sync();
    // Each finished note written once more, durably, as the durable floor
    // asks of every note: nothing read or built in between.
    std::vector<std::pair<fs::path, std::string>> finished_notes;
    for (const auto& entry : fs::recursive_directory_iterator(notes)) {
      if (!entry.is_regular_file()) continue;
      finished_notes.emplace_back(entry.path(), qm::platform::read_file(entry.path()).value_or(""));
    }
    cpu = cpu_seconds();
    start = Clock::now();
    for (const auto& [path, text] : finished_notes) (void)qm::base::write_file_atomically(path, text);
    round.writes = seconds_since(start);
    round.writes_cpu = cpu_seconds() - cpu;
    fmt::print(
        "round {}: read floor {:.3f} s, durable floor {:.3f} s, backlog {:.3f} s ({:.2f}x, {:.2f}x; "
        "in processor time {:.2f}x, {:.2f}x)\n",
        r + 1, round.read_floor(), round.durable_floor(), round.ours, round.ours / round.read_floor(),
        round.ours / round.durable_floor(), round.ours_cpu / round.read_floor_cpu,
        round.ours_cpu / round.durable_floor_cpu());
    rounds.push_back(round);
  }
  const double read_notes_s = median(rounds, &Round::read_notes);
  const double bare_days_s = median(rounds, &Round::bare_days);
  const double read_floor = median_of(rounds, [](const Round& r) { return r.read_floor(); });
  const double durable_floor = median_of(rounds, [](const Round& r) { return r.durable_floor(); });
  const double ours = median(rounds, &Round::ours);

  // The day queries with ten times the photos outside the days asked.
  const int sample = std::min(days, 200);
  const double small_vault = our_days(db_path, notes, sample);
  const double statements = our_day_statements(db_path, sample);
  {
    auto index = *qm::index::open_registry_index_at(dir / "Registry", db_path);
    auto db = index->lock();
    add_photos(*db, dir, 9 * kPhotos, kFirstDay + std::int64_t{days + 1} * 86400, std::int64_t{3 * 365} * 86400,
               kPhotos);
  }
  (void)qm::index::open_registry_index_at(dir / "Registry", db_path);  // the upkeep at the daemon's start
  const double large_vault = our_days(db_path, notes, sample);

  fmt::print("medians of {} rounds:\n", rounds.size());
  fmt::print("read floor (bare reader: each note once + each day's rows once): {:.3f} s ({:.3f} + {:.3f}; {} bytes)\n",
             read_floor, read_notes_s, bare_days_s, bytes);
  fmt::print("durable floor (the read floor + each note written once, synced):  {:.3f} s\n", durable_floor);
  fmt::print("backlog of {} notes, no pause:                                  {:.3f} s ({} notes read)\n", finished,
             ours, notes_read);
  fmt::print("ratio to the read floor:    {:.2f}x (median of the rounds' {:.2f}x; target on a tmpfs: within 3x)\n",
             ours / read_floor, median_of(rounds, [](const Round& r) { return r.ours / r.read_floor(); }));
  fmt::print("ratio to the durable floor: {:.2f}x (median of the rounds' {:.2f}x; target on a disk: within 2x)\n",
             ours / durable_floor, median_of(rounds, [](const Round& r) { return r.ours / r.durable_floor(); }));
  fmt::print(
      "in processor time: read floor {:.3f} s, durable floor {:.3f} s, backlog {:.3f} s; ratios {:.2f}x and "
      "{:.2f}x (medians of the rounds')\n",
      median(rounds, &Round::read_floor_cpu), median_of(rounds, [](const Round& r) { return r.durable_floor_cpu(); }),
      median(rounds, &Round::ours_cpu), median_of(rounds, [](const Round& r) { return r.ours_cpu / r.read_floor_cpu; }),
      median_of(rounds, [](const Round& r) { return r.ours_cpu / r.durable_floor_cpu(); }));
  fmt::print("{} day bodies: {:.1f} ms with {} photos in the vault, {:.1f} ms with {} ({:.2f}x)\n", sample,
             small_vault * 1000, kPhotos + days, large_vault * 1000, 10 * kPhotos + days, large_vault / small_vault);
  fmt::print("the same {} days' four statements alone: {:.1f} ms ({:.0f}% of their bodies)\n", sample,
             statements * 1000, 100 * statements / small_vault);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
