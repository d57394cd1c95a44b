// Three reads of the life archive on an index of one million items over
// twenty years (1% waiting for transcription or a caption): on this day, a
// month's timeline, and the queue positions, each as its route reads it.
// Target: each under 300 ms.
// Then the full-text search of the agent's tools (search_captions) over the
// same items, each caption in the full-text table: a word of one item and a
// prefix of 1,111 (of a million), each call the next of five words, with
// the limit 50 and a smaller one, beside the same statement run bare on a
// connection kept open, compiled once with its values bound at each call,
// every value read. The tool and the bare statement run in turns, round
// after round, and the median and spread of the per-round ratio are
// printed. Then the same beside the tool's own floor: a tool call keeps no
// connection and no statement, so the bare statement on a read-only
// connection opened for the call, compiled once on it (its schema read and
// its page cache empty, as the tool's are).
//
// Run by hand: build/bench/index_1m_bench [items] [--rounds=N]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/interleaved.h"
#include "core-lib/mcp/handlers/searches.h"
#include "core-lib/services/life/life_moments.h"
#include "core-lib/services/life/life_view.h"
#include "core-lib/services/life/month_timeline.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/schema.h"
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

// The statement search_captions runs, as it writes it: the words and the
// one row past the limit that it reads bound as ?1 and ?2.
constexpr std::string_view kSearchSql =
    "SELECT r.file_path, r.item_type, datetime(r.captured_at, 'unixepoch') as captured_date, "
    "snippet(registry_fts, 1, '\u00ab', '\u00bb', '\u2026', 16) as caption_snippet, "
    "snippet(registry_fts, 2, '\u00ab', '\u00bb', '\u2026', 16) as transcription_snippet, "
    "snippet(registry_fts, 3, '\u00ab', '\u00bb', '\u2026', 16) as ocr_snippet, bm25(registry_fts) as rank "
    "FROM registry_fts JOIN registry_items r ON r.file_path = registry_fts.file_path WHERE registry_fts MATCH ?1 "
    "ORDER BY rank LIMIT ?2";

// The tool's answer text: its first (and only) part.
std::string_view answer_text(const qm::mcp::ToolAnswer& answer) {
  if (!answer) std::abort();
  return answer->find("content")->as_array()[0].find("text")->as_string().view();
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Every row of `statement` from its start, every value read; the rows, and
// the first row's path in `first_path`.
std::size_t read_rows(qm::index::Statement& statement, std::string& first_path, std::size_t& values) {
  std::size_t rows = 0;
  statement.reset();
  while (statement.step().value_or(false)) {
    if (rows++ == 0) first_path = statement.raw_text(0);
    for (int c = 0; c < statement.column_count(); ++c) values += statement.raw_text(c).size();
  }
  return rows;
}

// Searches of `words` (each call the next of them) with `limit` through the
// tool, in turns beside the bare statement compiled once on a connection
// kept open, its values bound at each call as the tool binds them; each
// side's calls of a round take about 50 ms. The tool's answer would then
// cross the pipe to the agent, which neither side counts.
void search_in_turns(const qm::mcp::ToolServer& server, qm::index::Connection& bare, const fs::path& db_path,
                     const std::vector<std::string>& words, std::uint32_t limit, int rounds) {
  auto kept = bare.prepare(kSearchSql);
  if (!kept) std::abort();
  std::size_t values = 0;
  std::string first_path;
  std::size_t floor_turn = 0, tool_turn = 0;
  const auto floor_rows = [&](const std::string& word) {
    kept->reset();
    if (!kept->bind(1, word) || !kept->bind(2, static_cast<std::int64_t>(limit) + 1)) std::abort();
    return read_rows(*kept, first_path, values);
  };
  const auto compiled_once = [&] { floor_rows(words[floor_turn++ % words.size()]); };
  const auto opened_for_the_call = [&] {
    auto fresh = qm::index::Connection::open_read_only_unshared(db_path);
    if (!fresh) std::abort();
    auto statement = fresh->prepare(kSearchSql);
    if (!statement || !statement->bind(1, words[floor_turn++ % words.size()]) ||
        !statement->bind(2, static_cast<std::int64_t>(limit) + 1))
      std::abort();
    read_rows(*statement, first_path, values);
  };
  const auto ours = [&](const std::string& word) {
    return qm::mcp::handlers::search_captions(server, {.query = word, .column = {}, .limit = limit});
  };
  // Warm, and the same rows on both sides: the tool answers at most `limit`
  // of the limit + 1 the floor reads.
  std::size_t rows = 0;
  for (const std::string& word : words) {
    rows = std::min<std::size_t>(floor_rows(word), limit);
    const qm::mcp::ToolAnswer answer = ours(word);
    const std::string_view text = answer_text(answer);
    if (rows == 0 || count_of(text, "\"file_path\"") != rows || text.find(first_path) == std::string_view::npos)
      std::abort();
  }
  const auto tool = [&] { answer_text(ours(words[tool_turn++ % words.size()])); };
  const auto start = Clock::now();
  for (int i = 0; i < 5; ++i) tool();
  const int calls = std::clamp(static_cast<int>(50.0 / std::max(ms_since(start) / 5, 0.01)), 1, 1000);
  fmt::print("search '{}' and {} other words, limit {} ({} rows), {} rounds of {} calls:\n", words.front(),
             words.size() - 1, limit, rows, rounds, calls);
  const qm::bench::Turns turns = qm::bench::in_turns(rounds, calls, tool, compiled_once);
  const qm::bench::Spread ratio = qm::bench::spread_of(turns.ratios);
  fmt::print("  tool {:.3f} ms beside bare, compiled once and bound, {:.3f} ms: ratio {:.2f} (spread {:.2f}-{:.2f})\n",
             qm::bench::spread_of(turns.ours_ms).median, qm::bench::spread_of(turns.floor_ms).median, ratio.median,
             ratio.low, ratio.high);
  const qm::bench::Turns own = qm::bench::in_turns(rounds, calls, tool, opened_for_the_call);
  const qm::bench::Spread own_ratio = qm::bench::spread_of(own.ratios);
  fmt::print(
      "  tool {:.3f} ms beside bare on a connection opened for the call, {:.3f} ms: ratio {:.2f} (spread "
      "{:.2f}-{:.2f})\n",
      qm::bench::spread_of(own.ours_ms).median, qm::bench::spread_of(own.floor_ms).median, own_ratio.median,
      own_ratio.low, own_ratio.high);
  std::fflush(stdout);
  if (values == 0) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", "Europe/Stockholm", 1);
  ::tzset();
  long items = 1'000'000;
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.starts_with("--rounds="))
      rounds = std::max(1, std::atoi(argv[i] + 9));
    else
      items = std::atol(argv[i]);
  }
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
    const auto fts_start = Clock::now();
    if (!db->execute(qm::index::kRefillFtsSql)) return 1;
    fmt::print("their captions in the full-text table in {:.0f} ms\n", ms_since(fts_start));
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

  qm::mcp::ToolServer server;
  server.index_path = db_path;
  auto bare = qm::index::Connection::open_read_only_unshared(db_path);
  if (!bare) return 1;
  // A word of one item each; a prefix of 1,111 items each.
  const std::vector<std::string> one = {"424242", "313131", "777777", "100001", "555555"};
  const std::vector<std::string> many = {"424*", "313*", "777*", "100*", "555*"};
  search_in_turns(server, *bare, db_path, one, 50, rounds);
  search_in_turns(server, *bare, db_path, one, 1, rounds);
  search_in_turns(server, *bare, db_path, many, 50, rounds);
  search_in_turns(server, *bare, db_path, many, 10, rounds);
  return 0;
}
