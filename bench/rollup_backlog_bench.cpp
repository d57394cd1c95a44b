// A backlog of 2,000 days of rollups (about 2,360 notes: days, weeks, months
// and years) finished with no pause between passes, beside its floor: every
// rollup note read once plus each day's queries on one index connection;
// and, apart, what the notes' durable writes alone cost on this file system.
//
// Run by hand: build/bench/rollup_backlog_bench [days]
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/paths.h"
#include "core-lib/workers/rollup_bodies.h"
#include "core-lib/workers/rollup_workers.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
namespace rollups = qm::workers::rollups;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kFirstDay = 1546300800;  // 2019-01-01 00:00 UTC

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The vault: one voice note a day (what dates a day for the watcher) and two
// indexed captures a day; then the watcher's skeletons, all pending.
void make_vault(const fs::path& dir, int days) {
  fs::create_directories(dir / "Registry" / "voice");
  auto index = *qm::index::open_registry_index_at(dir / "Registry", dir / "index.sqlite");
  auto db = index->lock();
  (void)db->execute("BEGIN");
  for (int d = 0; d < days; ++d) {
    const std::int64_t at = kFirstDay + std::int64_t{d} * 86400 + 9 * 3600;
    const std::time_t t = at;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    const std::string day = fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::ofstream(dir / "Registry" / "voice" / (day + "-0900.md")) << "memo";
    for (int i = 0; i < 2; ++i) {
      (void)db->execute(fmt::format(
          "INSERT INTO registry_items (file_path, item_type, captured_at, status, caption, transcription) VALUES "
          "('{}/Registry/voice/{}-{}.md', '{}', {}, 'done', 'Caption', 'Words of the memo')",
          dir.string(), day, i, i == 0 ? "voice_memo" : "photo", at + i * 60));
    }
  }
  (void)db->execute("COMMIT");
  const auto made = rollups::scan_for_new_rollups(dir / "Registry", dir / "Notes", [] {
    return rollups::LocalNow{.today = {2030, 1, 1}, .seconds_since_midnight = 12 * 3600};
  });
  fmt::print("{} days, {} rollup notes pending\n", days, made ? made->total : 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const int days = argc > 1 ? std::atoi(argv[1]) : 2000;
  // In the temporary folder ($TMPDIR): the backlog writes each note twice,
  // durably, so the filesystem weighs in, and the run says which it is on.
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
  const fs::path notes = dir / "Notes";
  const fs::path db_path = dir / "index.sqlite";

  // The floor: every note read once, each day's body made on one connection.
  auto start = Clock::now();
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(notes)) {
    if (entry.is_regular_file()) bytes += qm::platform::read_file(entry.path()).value_or("").size();
  }
  {
    auto db = qm::index::Connection::open_read_only(db_path);
    for (int d = 0; d < days; ++d) {
      const std::time_t t = kFirstDay + std::int64_t{d} * 86400;
      std::tm tm{};
      ::gmtime_r(&t, &tm);
      bytes += rollups::daily_rollup_body(*db, notes, {tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)})
                   .size();
    }
  }
  const double floor = seconds_since(start);

  // The processor's passes, back to back.
  start = Clock::now();
  rollups::PendingRollupBacklog backlog;
  rollups::DailyBodyReader day_bodies;
  const rollups::DailyBodyBuilder daily = [&](const fs::path&, const fs::path& n, qm::decisions::CivilDate day) {
    return day_bodies.body_at(db_path, n, day);
  };
  int finished = 0;
  for (;;) {
    auto done = backlog.process_next(dir / "Registry", notes, nullptr, daily);
    if (!done) {
      fmt::print(stderr, "pass failed: {}\n", done.error().display());
      return 1;
    }
    if (!*done) break;
    ++finished;
  }
  const double ours = seconds_since(start);

  // What the disk alone asks of the backlog: each note replaced twice (its
  // lock, then its body), durably, with nothing read or built in between.
  std::vector<std::pair<fs::path, std::string>> finished_notes;
  for (const auto& entry : fs::recursive_directory_iterator(notes)) {
    if (!entry.is_regular_file()) continue;
    finished_notes.emplace_back(entry.path(), qm::platform::read_file(entry.path()).value_or(""));
  }
  start = Clock::now();
  for (const auto& [path, text] : finished_notes) {
    for (int i = 0; i < 2; ++i) (void)qm::utils::write_file_atomically(path, text);
  }
  const double writes = seconds_since(start);

  fmt::print("floor (read each note once + day queries): {:.3f} s ({} bytes)\n", floor, bytes);
  fmt::print("backlog of {} notes, no pause:             {:.3f} s\n", finished, ours);
  fmt::print("its two durable writes a note, alone:      {:.3f} s ({:.2f}x the floor, on this file system)\n",
             writes, writes / floor);
  fmt::print("ratio: {:.2f}x (target: within 3x)\n", ours / floor);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
