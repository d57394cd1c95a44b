// Three reads of the life archive on an index of one million items over
// twenty years (1% waiting for transcription or a caption): on this day, a
// month's timeline, and the queue positions, each as its route reads it.
// Target: each under 300 ms.
//
// Run by hand: build/bench/index_1m_bench [items]
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core-lib/services/life/life_moments.h"
#include "core-lib/services/life/life_view.h"
#include "core-lib/services/life/month_timeline.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kStart = 1104537600;  // 2005-01-01 00:00 UTC

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class F>
double best_of_three(F&& f) {
  double best = 1e18;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, ms_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", "Europe/Stockholm", 1);
  ::tzset();
  const long items = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const std::int64_t step = 20LL * 365 * 86400 / items;
  qm::testing::TempDir dir;
  // The person's own settings and data stay untouched: everything the run
  // reads or makes lives in the run's own folder.
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
  const fs::path db_path = dir / "cache" / "registry_index.sqlite";
  fs::create_directories(dir / "Registry");
  auto index = qm::index::open_registry_index_at(dir / "Registry", db_path);
  if (!index) return 1;
  {
    auto db = (*index)->lock();
    const std::string sql = fmt::format(
        "INSERT INTO registry_items (file_path, item_type, captured_at, locality, identity_id, photo_uuid, "
        "audio_status, visual_status, caption) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < {0}) SELECT 'Registry/me/media/item-' || i || '.md', "
        "CASE i % 10 WHEN 0 THEN 'voice_memo' WHEN 1 THEN 'video' WHEN 2 THEN 'time_entry' ELSE 'photo' END, "
        "{1} + i * {2}, 'Uppsala', 'me', 'U' || i, CASE WHEN i % 100 = 0 THEN 'pending' ELSE 'done' END, "
        "CASE WHEN i % 100 = 1 THEN 'pending' ELSE 'done' END, 'Caption ' || i FROM n",
        items - 1, kStart, step);
    const auto start = Clock::now();
    if (!db->execute("BEGIN") || !db->execute(sql) || !db->execute("COMMIT")) return 1;
    fmt::print("{} items indexed in {:.0f} ms\n", items, ms_since(start));
  }
  if (const char* keep = std::getenv("QM_BENCH_KEEP_INDEX")) fs::copy_file(db_path, keep);
  const fs::path life_dir = dir / "Notes" / "life";
  fs::create_directories(life_dir);
  auto read = qm::life::open_life_registry_index_at(db_path);
  if (!read) return 1;
  const double on_this_day = best_of_three([&] {
    auto view = qm::life::build_on_this_day(life_dir, *read, "06-15", "12:00", {2026, 1, 1}, 15);
    if (!view || view->day.empty()) std::abort();
  });
  const qm::models::AppConfig config;
  const double month = best_of_three([&] {
    auto timeline = qm::life::build_month_timeline_with(*read, "2015-06", config, false);
    if (!timeline || timeline->days.empty()) std::abort();
  });
  const double positions = best_of_three([&] {
    auto queue = qm::index::queue_positions(**index);
    if (!queue || queue->audio.empty()) std::abort();
  });
  fmt::print("on this day:      {:8.1f} ms (target 300)\n", on_this_day);
  fmt::print("month timeline:   {:8.1f} ms (target 300)\n", month);
  fmt::print("queue positions:  {:8.1f} ms (target 300)\n", positions);
  return 0;
}
