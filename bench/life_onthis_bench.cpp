// GET /life/onthis through the daemon's HTTP server on a 100k-item index,
// beside its floor: the same statements, compiled once on a kept-open
// read-only connection and run bare (no HTTP, no records, no JSON). The
// two run in turn, round after round, and the median and spread of the
// per-round ratio are printed (goal: within 2x), with the statements the route compiled per request once warm
// (goal: none). Then wrk puts 256 connections on the route (goal: no
// request over 10 s; wrk's timeout is set to 10 s, so every timeout it
// counts is one).
//
//   build/bench/life_onthis_bench [--rounds=N] [--requests=N] [--wrk-seconds=N] [--cpus=LIST]
//
// --cpus pins the whole process (the server's threads, the floor, and wrk
// started from it) to those cores.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench/interleaved.h"
#include "bench/life_index_fill.h"
#include "bench/served_api.h"
#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/rfc3339.h"
#include "base/sqlite_db.h"
#include "core/models/config_record.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 100'000;
constexpr std::string_view kTarget = "/life/onthis?date=03-05&time=7:00";
constexpr int kMinutes = 7 * 60;
constexpr int kWindow = 15;

// The route's statements, as it writes them.
constexpr const char* kCounts =
    "SELECT SUM(item_type IN ('photo','video')), SUM(item_type = 'voice_memo') FROM registry_items WHERE "
    "captured_at >= ?1 AND captured_at < ?2 AND +item_type IN ('photo','video','voice_memo')";
constexpr const char* kPhotos =
    "SELECT photo_uuid FROM registry_items WHERE captured_at >= ?1 AND captured_at < ?2 AND "
    "+item_type = 'photo' AND photo_uuid IS NOT NULL ORDER BY is_favorite DESC, LENGTH(COALESCE(caption, '')) DESC, "
    "rowid LIMIT 4";
constexpr const char* kNext = "SELECT MIN(captured_at) FROM registry_items WHERE captured_at >= ?1";
constexpr const char* kNear =
    "SELECT strftime('%Y-%m-%d %H:%M', captured_at, 'unixepoch', 'localtime') w, item_type, photo_uuid, "
    "COALESCE(NULLIF(caption, ''), NULLIF(substr(transcription, 1, 160), ''), NULLIF(title, '')), "
    "COALESCE(NULLIF(location_name, ''), NULLIF(locality, '')) FROM registry_items WHERE +item_type IN "
    "('photo','video','voice_memo') AND (((CAST(strftime('%H', captured_at, 'unixepoch', 'localtime') AS INTEGER) * "
    "60 + CAST(strftime('%M', captured_at, 'unixepoch', 'localtime') AS INTEGER)) - ?1 + 1440) % 1440 <= ?2 OR (?1 - "
    "(CAST(strftime('%H', captured_at, 'unixepoch', 'localtime') AS INTEGER) * 60 + CAST(strftime('%M', captured_at, "
    "'unixepoch', 'localtime') AS INTEGER)) + 1440) % 1440 <= ?2) ORDER BY captured_at DESC LIMIT 400";
constexpr const char* kCloud =
    "SELECT cloud_identifier FROM registry_items WHERE photo_uuid = ?1 AND cloud_identifier IS NOT NULL AND "
    "cloud_identifier != '' LIMIT 1";

// The floor: the route's reads of one request on one connection whose
// statements were compiled once, with nothing around them but the loop
// that decides which to run next: no records, no checks of the values.
class Floor {
 public:
  explicit Floor(const fs::path& db) : db_(open(db)) {
    for (auto [sql, stmt] :
         {std::pair{kCounts, &counts_}, {kPhotos, &photos_}, {kNext, &next_}, {kNear, &near_}, {kCloud, &cloud_}}) {
      auto made = db_.prepare(sql);
      if (!made) throw std::runtime_error(made.error().display());
      *stmt = std::move(*made);
    }
  }

  // One request's reads of March 5th at 7:00; the rows it read.
  std::size_t run(std::int64_t this_year) {
    std::size_t rows = 0;
    std::vector<std::string> uuids;
    std::optional<std::int64_t> at = first_from(std::numeric_limits<std::int64_t>::min());
    while (at) {
      const auto reading = base::local_reading(*at);
      if (!reading || reading->year >= this_year) break;
      const auto year = std::chrono::year(static_cast<int>(reading->year));
      const std::chrono::year_month_day day{year, std::chrono::March, std::chrono::day(5)};
      const std::int64_t start = index::local_day_start(day);
      const std::int64_t end = index::local_day_start(std::chrono::sys_days(day) + std::chrono::days(1));
      counts_.reset();
      (void)counts_.bind(1, start);
      (void)counts_.bind(2, end);
      if (counts_.step().value_or(false) && counts_.column_type(0) != index::ColumnType::null) {
        photos_.reset();
        (void)photos_.bind(1, start);
        (void)photos_.bind(2, end);
        while (photos_.step().value_or(false)) {
          uuids.emplace_back(photos_.raw_text(0));
          ++rows;
        }
      }
      const std::int64_t next_year =
          index::local_day_start({year + std::chrono::years(1), std::chrono::January, std::chrono::day(1)});
      if (next_year <= *at) break;
      at = first_from(next_year);
    }
    near_.reset();
    (void)near_.bind(1, kMinutes);
    (void)near_.bind(2, kWindow);
    std::set<std::string> dates;
    while (dates.size() < 24 && near_.step().value_or(false)) {
      ++rows;
      if (!dates.insert(std::string(near_.raw_text(0).substr(0, 10))).second) continue;
      if (near_.column_type(2) != index::ColumnType::null) uuids.emplace_back(near_.raw_text(2));
    }
    std::set<std::string> asked;
    for (const std::string& uuid : uuids) {
      if (!asked.insert(uuid).second) continue;
      cloud_.reset();
      (void)cloud_.bind(1, uuid);
      rows += cloud_.step().value_or(false);
    }
    // As a request ends: no statement holds its read open until the next.
    for (index::Statement* s : {&counts_, &photos_, &next_, &near_, &cloud_}) s->reset();
    return rows;
  }

 private:
  static index::Connection open(const fs::path& db) {
    auto c = index::Connection::open_read_only_unshared(db);
    if (!c) throw std::runtime_error(c.error().display());
    return std::move(*c);
  }
  std::optional<std::int64_t> first_from(std::int64_t from) {
    next_.reset();
    (void)next_.bind(1, from);
    if (!next_.step().value_or(false) || next_.column_type(0) == index::ColumnType::null) return std::nullopt;
    return next_.integer(0).value_or(0);
  }

  index::Connection db_;
  index::Statement counts_, photos_, next_, near_, cloud_;
};

void set_up_home(const fs::path& home, const fs::path& vault) {
  ::setenv("HOME", home.c_str(), 1);
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(var);
  ::setenv("QM_CONFIG_DIR", (vault / ".tallyfern").c_str(), 1);
  // The floor's local days and the route's are the same zone's.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  fs::create_directories(vault / ".tallyfern");
  models::AppConfig config;
  config.quillmoor_path = vault.string();
  std::ofstream(vault / ".tallyfern" / "config.json", std::ios::trunc) << codec::to_json_text(config);
  config::invalidate_config_cache();
}

fs::path make_index(const fs::path& vault) {
  const fs::path db_path = base::vault_cache_dir() / std::string(index::kDbFileName);
  auto index = index::open_registry_index_at(vault / "Registry", db_path);
  if (!index) throw std::runtime_error(index.error().display());
  auto db = (*index)->lock();
  bench::fill_life_items(*db, kItems);
  return db_path;
}

std::string ask(std::uint16_t port) {
  auto reply = http::loopback_request(port, {.target = std::string(kTarget)}, std::chrono::seconds(30));
  if (!reply || reply->status != 200) throw std::runtime_error("the route did not answer 200");
  return std::move(reply->body);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct WrkRow {
  std::string rps, p99, max, timeouts = "0", non_2xx = "0";
};

WrkRow run_wrk(std::uint16_t port, int connections, int seconds) {
  const std::string cmd = fmt::format("wrk -t4 -c{} -d{}s --timeout 10s --latency 'http://127.0.0.1:{}{}' 2>&1",
                                      connections, seconds, port, kTarget);
  WrkRow row;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return row;
  char line[512];
  auto word = [](std::string_view rest, int n) {
    for (;;) {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',')) rest.remove_prefix(1);
      const std::string_view w = rest.substr(0, rest.find_first_of(" ,\n"));
      if (n-- == 0) return std::string(w);
      rest.remove_prefix(w.size());
    }
  };
  while (std::fgets(line, sizeof line, p)) {
    const std::string_view l(line);
    if (auto at = l.find("Requests/sec:"); at != std::string_view::npos) row.rps = word(l.substr(at + 13), 0);
    if (auto at = l.find("    Latency "); at == 0) row.max = word(l.substr(at + 12), 2);
    if (auto at = l.find("     99% "); at == 0) row.p99 = word(l.substr(at + 8), 0);
    if (auto at = l.find("timeout "); at != std::string_view::npos) row.timeouts = word(l.substr(at + 8), 0);
    if (auto at = l.find("Non-2xx or 3xx responses:"); at != std::string_view::npos)
      row.non_2xx = word(l.substr(at + 25), 0);
  }
  ::pclose(p);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7, requests = 40, wrk_seconds = 10;
  std::string cpus;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
    if (a.starts_with("--requests=")) requests = std::max(1, std::atoi(argv[i] + 11));
    if (a.starts_with("--wrk-seconds=")) wrk_seconds = std::max(0, std::atoi(argv[i] + 14));
    if (a.starts_with("--cpus=")) cpus = std::string(a.substr(7));
  }
  if (!bench::pin_to_cpus(cpus)) {
    fmt::print(stderr, "cannot pin to cores {}\n", cpus);
    return 2;
  }
  testing::TempDir dir;
  const fs::path vault = dir.path() / "vault";
  set_up_home(dir.path() / "home", vault);
  const fs::path db_path = make_index(vault);
  bench::ServedApi api;
  const std::uint16_t port = api.server.port;
  Floor floor(db_path);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const std::int64_t this_year = local.tm_year + 1900;

  // Warm: each side's first request compiles and reads the pages in.
  const std::string body = ask(port);
  const std::size_t floor_rows = floor.run(this_year);
  fmt::print("GET {} on {} items: {} bytes; the floor reads {} rows a request\n", kTarget, kItems, body.size(),
             floor_rows);

  std::vector<double> ratios, route_ms, floor_ms;
  std::uint64_t compiled = 0;
  fmt::print("| round | route (ms a request) | floor (ms a request) | ratio |\n|---|---|---|---|\n");
  for (int r = 0; r < rounds; ++r) {
    double route = 0, bare = 0;
    // The order alternates, so that neither side always runs on caches the
    // other warmed.
    for (int side = 0; side < 2; ++side) {
      const bool route_now = (side == 0) == (r % 2 == 0);
      const auto start = Clock::now();
      const std::uint64_t before = base::sqlite::statements_compiled();
      for (int i = 0; i < requests; ++i) {
        if (route_now) {
          if (ask(port).size() != body.size()) throw std::runtime_error("the route's answer changed");
        } else if (floor.run(this_year) != floor_rows) {
          throw std::runtime_error("the floor's reading changed");
        }
      }
      (route_now ? route : bare) = ms_since(start) / requests;
      if (route_now) compiled += base::sqlite::statements_compiled() - before;
    }
    ratios.push_back(route / bare);
    route_ms.push_back(route);
    floor_ms.push_back(bare);
    fmt::print("| {} | {:.3f} | {:.3f} | {:.2f} |\n", r + 1, route, bare, route / bare);
  }
  const bench::Spread s = bench::spread_of(ratios);
  fmt::print("\nmedian: route {:.3f} ms, floor {:.3f} ms; ratio {:.2f} (spread {:.2f}-{:.2f}; goal 2)\n",
             bench::spread_of(route_ms).median, bench::spread_of(floor_ms).median, s.median, s.low, s.high);
  fmt::print("statements compiled by the warm route: {} in {} requests (goal 0)\n", compiled, rounds * requests);

  if (wrk_seconds > 0) {
    if (std::system("command -v wrk >/dev/null 2>&1") != 0) {
      fmt::print("(wrk is not on the PATH: the load rows are left out)\n");
      return 0;
    }
    fmt::print(
        "\n| connections | requests/s | p99 | max | timeouts (over 10 s) | non-2xx |\n|---|---|---|---|---|---|\n");
    for (int connections : {8, 256}) {
      const WrkRow w = run_wrk(port, connections, wrk_seconds);
      fmt::print("| {} | {} | {} | {} | {} | {} |\n", connections, w.rps, w.p99, w.max, w.timeouts, w.non_2xx);
    }
  }
  return 0;
}
