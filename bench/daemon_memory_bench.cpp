// The daemon program's resident memory and idle CPU, read from /proc:
// idle on an empty vault (goal: under 30 MB), right after the first full
// index build of a vault of N notes and a while later (goal: under 300 MB),
// and the CPU it uses over a minute with nothing happening on that vault,
// with the vault's commits off and on (goal: under 1% of a core). With
// --voice-memos=N, only that: the daemon on a vault of N voice memos, its
// peak resident memory over 5 calls of GET /transcriptions (goal: under 300
// MB at 100k) and 30 s later (goal: under 60 MB), each reply's size and
// whether the five were the same bytes; then the size of every list route's
// reply on that vault (the ones past 5 MB at 100k are written as they are
// read); then the same five calls of GET /queue/positions on a vault of N
// memos that wait for their transcription, after the CPU the daemon uses
// idle on that vault over a minute (goal: under 1% of a core; nothing can
// be transcribed there). --waiting-only skips the vault of done memos.
// Beside each list route's calls runs its floor, a small server of our own
// that writes the same SQL's rows into the socket as they come (through a
// 64 KB buffer; the transcriptions as the route's own bytes, the positions'
// rows bare) on the daemon's own index file: first
// byte, whole reply and peak memory above idle, each with its ratio; for
// the positions also the rows their ranking reads, unsorted, whose last
// row no first byte of theirs can precede. With --grow=N, only that: a
// daemon settled on a vault of N/10 voice memos in git with its commits on,
// the other nine tenths written under it at once, and its resident memory
// once it has indexed and committed them and --grow-wait=S seconds after
// the burst (default 300), against a daemon started afresh on the grown
// vault the same while after its start (goal: within 20 MB), each the
// median of a minute's readings, with its largest private mappings from
// /proc/PID/smaps.
//
// --daemon=PATH measures that daemon program in place of this build's.
//
//   build/bench/daemon_memory_bench [--notes=N] [--idle-seconds=S] [--voice-memos=N [--waiting-only]]
//                                   [--grow=N [--grow-wait=S]] [--daemon=PATH]
#include <fmt/core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "bench/daemon_process.h"
#include "base/sqlite_db.h"
#include "bench/synthetic_notes.h"
#include "codec/codec.h"
#include "codec/float_format.h"
#include "codec/json_writer.h"
#include "core/models/config_record.h"
#include "platform/files.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;
using bench::Clock;

// The program measured: this build's, or another's (--daemon=PATH).
std::string g_daemon_program = build_paths::daemon_program();

struct Daemon {
  pid_t pid = 0;
  std::uint16_t port = 0;
};

// A vault the person has set up: its identity made and active, so that the
// daemon runs its index and workers rather than waiting for the wizard.
void write_config(const fs::path& vault, bool commits) {
  fs::create_directories(vault / ".tallyfern");
  fs::create_directories(vault / "Registry" / "alice");
  models::AppConfig config;
  config.quillmoor_path = vault.string();
  config.vault_sync_commit = commits;
  config.identities.push_back({.id = "alice", .display_name = "Alice", .created_at = "2024-01-01T00:00:00Z"});
  config.active_identity_id = "alice";
  std::ofstream(vault / ".tallyfern" / "config.json", std::ios::trunc) << codec::to_json_text(config);
}

bool log_holds(const fs::path& log, std::string_view text) {
  return platform::read_file(log).value_or("").find(text) != std::string::npos;
}

// The daemon on `vault`, once it answers GET /status; none when it did not
// within `most`.
std::optional<Daemon> start(const fs::path& home, const fs::path& vault, const fs::path& log,
                            std::chrono::seconds most = std::chrono::seconds(30)) {
  std::vector<std::string> env = bench::private_environment(home);
  env.push_back("QM_CONFIG_DIR=" + (vault / ".tallyfern").string());
  // The allocator's own settings, to try one on the daemon from the shell.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).starts_with("MIMALLOC_")) env.emplace_back(*e);
  Daemon d;
  d.port = platform::free_loopback_port();
  d.pid = bench::spawn({g_daemon_program, "daemon", "--port", std::to_string(d.port)}, env, log);
  if (d.pid <= 0) return std::nullopt;
  std::optional<Clock::time_point> connected;
  for (const auto give_up = Clock::now() + most; Clock::now() < give_up;) {
    if (bench::status_answers(d.port, connected)) return d;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bench::stop(d.pid);
  return std::nullopt;
}

// Waits until the daemon's log holds one of `texts`, for up to `most`.
bool wait_for_log(const fs::path& log, std::initializer_list<std::string_view> texts, std::chrono::seconds most) {
  for (const auto give_up = Clock::now() + most; Clock::now() < give_up;) {
    for (std::string_view t : texts)
      if (log_holds(log, t)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void print_memory(std::string_view when, pid_t pid) {
  const bench::Resident r = bench::resident_memory(pid);
  fmt::print("| {} | {:.1f} | {:.1f} | {:.1f} |\n", when, r.total_mb, r.anon_mb, r.file_mb);
  std::fflush(stdout);
}

// The share of one core the daemon used over `seconds`.
double idle_cpu(pid_t pid, int seconds) {
  const double before = bench::cpu_seconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return (bench::cpu_seconds(pid) - before) / seconds * 100.0;
}

// Waits until the daemon has gone quiet (10 s in which it used under 2% of
// a core: the work its start left, such as the first commit of a new vault,
// is done), for up to `most`; the seconds waited.
int settle(pid_t pid, std::chrono::seconds most) {
  int waited = 0;
  while (waited < most.count()) {
    waited += 10;
    if (idle_cpu(pid, 10) < 2.0) break;
  }
  return waited;
}

struct Got {
  std::string body;
  double first_byte_ms = 0;  // from the request sent to the first byte of the reply
  double whole_ms = 0;
};

// The body of a chunked reply; none when it lacks its last chunk.
std::optional<std::string> unchunked(std::string_view wire) {
  std::string body;
  for (;;) {
    const std::size_t line_end = wire.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::size_t size = std::strtoul(std::string(wire.substr(0, line_end)).c_str(), nullptr, 16);
    wire.remove_prefix(line_end + 2);
    if (size == 0) return body;
    if (wire.size() < size + 2) return std::nullopt;
    body.append(wire.substr(0, size));
    wire.remove_prefix(size + 2);
  }
}

// GET `path` on the port, the reply's body and its times; none on a failure.
std::optional<Got> get_timed(std::uint16_t port, std::string_view path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  Got got;
  const timeval most{.tv_sec = 120, .tv_usec = 0};  // a route that hangs fails its call, not the bench
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &most, sizeof most);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path);
    const auto sent = Clock::now();
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[65536];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
        if (reply.empty()) got.first_byte_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        reply.append(buf, static_cast<std::size_t>(n));
      }
    }
    got.whole_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  }
  ::close(fd);
  const std::size_t body = reply.find("\r\n\r\n");
  if (!reply.starts_with("HTTP/1.1 200") || body == std::string::npos) return std::nullopt;
  const std::string_view head = std::string_view(reply).substr(0, body);
  if (head.find("Transfer-Encoding: chunked") != std::string_view::npos) {
    auto whole = unchunked(std::string_view(reply).substr(body + 4));
    if (!whole) return std::nullopt;
    got.body = std::move(*whole);
  } else {
    got.body = reply.substr(body + 4);
  }
  return got;
}

std::optional<std::string> get_body(std::uint16_t port, std::string_view path) {
  auto got = get_timed(port, path);
  if (!got) return std::nullopt;
  return std::move(got->body);
}

// The floors' statements: the same rows the routes read, in their order.
constexpr std::string_view kFloorTranscriptionsSql =
    "SELECT file_path, captured_at, transcription, audio_status, status, voice_source, source_file, "
    "transcript_only, transcription_error, transcription_accepted, duration_secs, title "
    "FROM registry_items WHERE item_type = 'voice_memo' ORDER BY captured_at DESC, file_path";
constexpr std::string_view kFloorPositionsSql =
    "SELECT file_path, ROW_NUMBER() OVER (ORDER BY CASE WHEN item_type = 'voice_memo' AND voice_source = "
    "'AppRecorded' THEN 0 WHEN file_path LIKE '%/media/%' THEN 1 WHEN item_type = 'voice_memo' THEN 2 ELSE 3 END, "
    "COALESCE(captured_at, 0) DESC, indexed_at DESC) FROM registry_items WHERE audio_status = 'pending' AND "
    "item_type IN ('voice_memo', 'video') ORDER BY 1";
// What the positions' ranking reads, in the table's order and unsorted: no
// first byte of the route can come before the last of these rows.
constexpr std::string_view kFloorPositionsScanSql =
    "SELECT file_path, CASE WHEN item_type = 'voice_memo' AND voice_source = 'AppRecorded' THEN 0 WHEN file_path "
    "LIKE '%/media/%' THEN 1 WHEN item_type = 'voice_memo' THEN 2 ELSE 3 END, COALESCE(captured_at, 0), indexed_at "
    "FROM registry_items WHERE audio_status = 'pending' AND item_type IN ('voice_memo', 'video')";

// A capture time as the list writes it: "2020-01-01T00:00:00+00:00".
void append_utc_time(std::string& out, std::int64_t secs) {
  const std::int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  const std::int64_t in_day = secs - days * 86400;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[40];
  const int n =
      std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld+00:00", static_cast<long long>(y),
                    static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(in_day / 3600),
                    static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
  out.append(buf, static_cast<std::size_t>(n));
}

// One row of the transcriptions' statement as the route's entry, the same
// bytes: the keys in byte order, straight from the row's columns.
void append_floor_entry(std::string& out, const base::sqlite::Statement& row) {
  const auto text_or_null = [&](std::string_view key, int c) {
    out += key;
    if (row.column_type(c) == base::sqlite::ColumnType::null)
      out += "null";
    else
      json::append_string(out, row.raw_text(c));
  };
  const auto bool_or_null = [&](std::string_view key, int c) {
    out += key;
    out += row.column_type(c) == base::sqlite::ColumnType::null ? "null"
           : row.integer(c).value_or(0) != 0                    ? "true"
                                                                : "false";
  };
  text_or_null(R"({"audio_status":)", 3);
  out += R"(,"captured_at":)";
  if (row.column_type(1) == base::sqlite::ColumnType::null) {
    out += "null";
  } else {
    out += '"';
    append_utc_time(out, static_cast<std::int64_t>(row.real(1).value_or(0)));
    out += '"';
  }
  out += R"(,"duration_secs":)";
  if (row.column_type(10) == base::sqlite::ColumnType::null)
    out += "null";
  else
    codec::append_float(out, row.real(10).value_or(0));
  out += R"(,"file_path":)";
  json::append_string(out, row.raw_text(0));
  text_or_null(R"(,"source_file":)", 6);
  out += R"(,"status":)";
  json::append_string(out, row.column_type(4) == base::sqlite::ColumnType::null ? "pending" : row.raw_text(4));
  if (row.column_type(11) != base::sqlite::ColumnType::null) text_or_null(R"(,"title":)", 11);
  bool_or_null(R"(,"transcript_only":)", 7);
  text_or_null(R"(,"transcription":)", 2);
  bool_or_null(R"(,"transcription_accepted":)", 9);
  text_or_null(R"(,"transcription_error":)", 8);
  text_or_null(R"(,"voice_source":)", 5);
  out += '}';
}

// The floor server (this program run with --floor=<index file>): answers
// each connection with the rows of the statement its path names, in chunks
// of 64 KB: the transcriptions as the route's own bytes (the same entries,
// written straight from each row), the others every column's text after a
// tab, a row a line.
int serve_floor(const fs::path& db_path, std::uint16_t port) {
  auto db = base::sqlite::Connection::open_read_only(db_path);
  if (!db) return 1;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 8) != 0) return 1;
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char req[4096];
    const ssize_t n = ::recv(fd, req, sizeof req, 0);
    const std::string_view asked(req, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (asked.find("/ready") != std::string_view::npos) {
      constexpr std::string_view kReady = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(fd, kReady.data(), kReady.size(), MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    const bool positions = asked.find("/queue/positions") != std::string_view::npos;
    const bool scan = asked.find("/queue/positions/scan") != std::string_view::npos;
    auto stmt = db->prepare(scan ? kFloorPositionsScanSql : positions ? kFloorPositionsSql : kFloorTranscriptionsSql);
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    std::string buffer;
    const auto flush = [&] {
      out += fmt::format("{:x}\r\n", buffer.size());
      out += buffer;
      out += "\r\n";
      buffer.clear();
      (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      out.clear();
    };
    const bool entries = !positions;
    if (entries) buffer += R"({"entries":[)";
    for (bool first = true; stmt && stmt->step().value_or(false); first = false) {
      if (entries) {
        if (!first) buffer += ',';
        append_floor_entry(buffer, *stmt);
      } else {
        for (int c = 0; c < stmt->column_count(); ++c) {
          buffer += '\t';
          buffer += stmt->raw_text(c);
        }
        buffer += '\n';
      }
      if (buffer.size() >= 64 * 1024) flush();
    }
    if (entries) buffer += R"(],"ok":true})";
    if (!buffer.empty()) flush();
    out += "0\r\n\r\n";
    (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
}

// The daemon's index file, found under its home.
std::optional<fs::path> index_file_under(const fs::path& home) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename() == "registry_index.sqlite") return it->path();
  return std::nullopt;
}

// The list routes a vault of voice memos fills; the ones that take a
// parameter or stream are left out.
constexpr std::string_view kListRoutes[] = {
    "/transcriptions", "/queue/positions",    "/listen/pending", "/retry-counts", "/gpu-scheduler", "/review/requests",
    "/life/events",    "/life/months",        "/life/years",     "/life/pieces",  "/life/onthis",   "/week",
    "/areas",          "/breadcrumbs/trails", "/media-folders",  "/health",       "/status"};

struct Calls {
  double peak_mb = 0, idle_mb = 0;
  double first_byte_ms = 1e9, whole_ms = 1e9;  // the best of the five
  std::size_t bytes = 0;
  std::size_t digest = 0;  // of the first body, to tell a floor's bytes from the route's
  bool same = true;
};

// Five calls of GET `route` on `port` served by `pid`: the peak of its
// resident memory, the best first byte and whole reply, and whether the
// five were the same bytes.
Calls five_timed_calls(pid_t pid, std::uint16_t port, std::string_view route) {
  Calls c;
  c.idle_mb = bench::resident_memory(pid).total_mb;
  std::atomic<bool> sampling{true};
  std::atomic<double> peak{0};
  std::thread sampler([&] {
    while (sampling.load()) {
      peak = std::max(peak.load(), bench::resident_memory(pid).total_mb);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::optional<std::string> first;
  for (int call = 0; call < 5; ++call) {
    auto got = get_timed(port, route);
    if (!got) {
      c.same = false;
      continue;
    }
    c.first_byte_ms = std::min(c.first_byte_ms, got->first_byte_ms);
    c.whole_ms = std::min(c.whole_ms, got->whole_ms);
    if (!first)
      first = std::move(got->body);
    else
      c.same = c.same && got->body == *first;
  }
  sampling = false;
  sampler.join();
  c.peak_mb = peak.load();
  c.bytes = first ? first->size() : 0;
  c.digest = first ? std::hash<std::string>{}(*first) : 0;
  return c;
}

// The daemon's calls of GET `route` beside the floor's on the same index
// file, its memory 5 s and 30 s after.
void five_calls(const Daemon& d, const fs::path& home, std::string_view route) {
  std::optional<Calls> floor, scan;
  if (auto db = index_file_under(home)) {
    const std::uint16_t port = platform::free_loopback_port();
    const pid_t pid = bench::spawn({std::string(fs::read_symlink("/proc/self/exe")), "--floor=" + db->string(),
                                    "--floor-port=" + std::to_string(port)},
                                   {}, home / "floor.log");
    for (int i = 0; i < 200 && !get_timed(port, "/ready"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    floor = five_timed_calls(pid, port, route);
    if (route == "/queue/positions") scan = five_timed_calls(pid, port, "/queue/positions/scan");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  const Calls c = five_timed_calls(d.pid, d.port, route);
  fmt::print(
      "5 calls of GET {}: {:.1f} MB each, the same bytes: {}; first byte {:.1f} ms (goal 200), whole {:.0f} ms, "
      "peak {:.1f} MB, {:.1f} MB above idle (goal 100)\n",
      route, static_cast<double>(c.bytes) / 1e6, c.same, c.first_byte_ms, c.whole_ms, c.peak_mb, c.peak_mb - c.idle_mb);
  if (floor)
    fmt::print(
        "  its floor (the rows to a socket, {:.1f} MB, the route's own bytes: {}): first byte {:.1f} ms, whole "
        "{:.0f} ms, {:.1f} MB above idle; the route {:.2f}x its first byte, {:.2f}x its whole reply\n",
        static_cast<double>(floor->bytes) / 1e6, floor->digest == c.digest && floor->bytes == c.bytes,
        floor->first_byte_ms, floor->whole_ms, floor->peak_mb - floor->idle_mb, c.first_byte_ms / floor->first_byte_ms,
        c.whole_ms / floor->whole_ms);
  if (scan)
    fmt::print(
        "  the rows its ranking reads, unsorted, to a socket ({:.1f} MB): whole {:.0f} ms; the route's first byte "
        "{:.2f}x that\n",
        static_cast<double>(scan->bytes) / 1e6, scan->whole_ms, c.first_byte_ms / scan->whole_ms);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  print_memory("5 s after the calls", d.pid);
  std::this_thread::sleep_for(std::chrono::seconds(25));
  const double after = bench::resident_memory(d.pid).total_mb;
  print_memory(fmt::format("30 s after the calls ({:+.1f} MB from idle; goal within 20)", after - c.idle_mb), d.pid);
}

// The daemon on a vault of `memos` voice memos in state `audio_status`,
// settled once its index is built; none when it did not build it.
std::optional<Daemon> memo_daemon(const fs::path& dir, std::string_view name, int memos,
                                  std::string_view audio_status) {
  const fs::path vault = dir / name;
  const fs::path log = dir / fmt::format("{}.log", name);
  fmt::print("(writing {} voice memos, audio {})\n", memos, audio_status);
  std::fflush(stdout);
  bench::write_voice_memos(vault, memos, audio_status);
  write_config(vault, false);
  const auto started = Clock::now();
  auto d = start(dir / fmt::format("home-{}", name), vault, log);
  if (!d || !wait_for_log(log, {"Indexed ", "Index is up to date", "Updated "}, std::chrono::seconds(900))) {
    fmt::print(stderr, "the daemon did not build its index; its log: {}\n", log.string());
    if (d) bench::stop(d->pid);
    return std::nullopt;
  }
  const double built = std::chrono::duration<double>(Clock::now() - started).count();
  print_memory(fmt::format("{} voice memos (audio {}), index built ({:.0f} s)", memos, audio_status, built), d->pid);
  // Quiet: the start's work done, when the daemon first spends a 10 s
  // stretch under 2% of a core; then its idle figure over a minute.
  const int waited = settle(d->pid, std::chrono::seconds(900));
  const double quiet = std::chrono::duration<double>(Clock::now() - started).count();
  print_memory(fmt::format("{} voice memos (audio {}), settled ({:.0f} s after its start, {} s after the build)", memos,
                           audio_status, quiet, waited),
               d->pid);
  fmt::print("idle CPU, {} memos (audio {}), settled: {:.2f}% of a core over 60 s (goal 0.5%)\n", memos, audio_status,
             idle_cpu(d->pid, 60));
  print_memory(fmt::format("{} voice memos (audio {}), after the idle minute", memos, audio_status), d->pid);
  std::fflush(stdout);
  return d;
}

// Each list route's reply size on the daemon's vault.
void print_list_routes(const Daemon& d, std::string_view vault) {
  fmt::print("list routes' replies, {}:\n", vault);
  for (std::string_view route : kListRoutes) {
    const auto started = Clock::now();
    auto body = get_body(d.port, route);
    fmt::print("  GET {}: {} ({:.0f} ms)\n", route,
               body ? fmt::format("{} bytes", body->size()) : std::string("not answered with 200"),
               std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  std::fflush(stdout);
}

int transcription_list_memory(const fs::path& dir, int memos, bool waiting_only, int idle_seconds) {
  if (!waiting_only) {
    auto d = memo_daemon(dir, "memos", memos, "done");
    if (!d) return 1;
    five_calls(*d, dir / "home-memos", "/transcriptions");
    print_list_routes(*d, fmt::format("{} memos, audio done", memos));
    bench::stop(d->pid);
  }
  // Memos waiting for their transcription fill the audio queue's places.
  auto d = memo_daemon(dir, "waiting", memos, "pending");
  if (!d) return 1;
  // The memos lie outside this machine's folder of the identity, so none is
  // queued: the daemon has nothing to do but look for what changed.
  fmt::print("idle CPU, {} memos waiting for transcription (daemon {}): {:.2f}% of a core over {} s (goal 1%)\n", memos,
             d->pid, idle_cpu(d->pid, idle_seconds), idle_seconds);
  std::fflush(stdout);
  five_calls(*d, dir / "home-waiting", "/queue/positions");
  print_list_routes(*d, fmt::format("{} memos, audio pending", memos));
  bench::stop(d->pid);
  return 0;
}

// The process's mappings by what they hold privately (anonymous and
// private dirty pages), largest first: the owner of memory that stays.
struct Mapping {
  std::string range, perms, name;
  double size_mb = 0, rss_mb = 0, private_mb = 0;
};

std::vector<Mapping> private_mappings(pid_t pid) {
  std::vector<Mapping> out;
  std::istringstream in(platform::read_proc_file("/proc/" + std::to_string(pid) + "/smaps").value_or(""));
  for (std::string line; std::getline(in, line);) {
    const auto kb = [&] { return std::strtod(line.c_str() + line.find(':') + 1, nullptr) / 1024.0; };
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(':') > line.find(' ')) {
      std::istringstream head(line);
      Mapping m;
      std::string offset, dev, inode;
      head >> m.range >> m.perms >> offset >> dev >> inode;
      std::getline(head, m.name);
      m.name.erase(0, m.name.find_first_not_of(' '));
      out.push_back(std::move(m));
    } else if (!out.empty()) {
      if (line.starts_with("Size:")) out.back().size_mb = kb();
      if (line.starts_with("Rss:")) out.back().rss_mb = kb();
      if (line.starts_with("Private_Dirty:")) out.back().private_mb = kb();
    }
  }
  std::sort(out.begin(), out.end(), [](const Mapping& a, const Mapping& b) { return a.private_mb > b.private_mb; });
  return out;
}

void print_mappings(std::string_view when, pid_t pid) {
  const std::vector<Mapping> maps = private_mappings(pid);
  double anon = 0, stacks = 0, files = 0;
  for (const Mapping& m : maps) {
    if (m.name.empty() || m.name == "[heap]")
      anon += m.private_mb;
    else if (m.name.starts_with("[stack"))
      stacks += m.private_mb;
    else
      files += m.private_mb;
  }
  fmt::print("  {}: private {:.1f} MB in unnamed mappings, {:.1f} MB in the main stack, {:.1f} MB in files; largest:\n",
             when, anon, stacks, files);
  for (std::size_t i = 0; i < maps.size() && i < 10 && maps[i].private_mb >= 0.5; ++i)
    fmt::print("    {} {} size {:.1f} MB, resident {:.1f} MB, private {:.1f} MB {}\n", maps[i].range, maps[i].perms,
               maps[i].size_mb, maps[i].rss_mb, maps[i].private_mb, maps[i].name);
  std::fflush(stdout);
}

// How many files git tracks in `vault`; -1 when it cannot tell.
int tracked_files(const fs::path& vault) {
  const std::string cmd = fmt::format("git -C '{}' ls-files 2>/dev/null | wc -l", vault.string());
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  int n = -1;
  if (std::fscanf(p, "%d", &n) != 1) n = -1;
  ::pclose(p);
  return n;
}

// Waits until the daemon is quiet and git tracks at least `files` files,
// for up to `most`; false when it did not come to that.
bool wait_committed(pid_t pid, const fs::path& vault, int files, std::chrono::seconds most) {
  for (const auto give_up = Clock::now() + most; Clock::now() < give_up;) {
    settle(pid, std::chrono::seconds(60));
    if (tracked_files(vault) >= files) return true;
  }
  return false;
}

// The median of the daemon's resident memory over the next minute, read
// every 5 s: a reading that falls in one of its passes (the reconciler's
// every 5 minutes) holds that pass's memory too.
double median_resident(pid_t pid) {
  std::vector<double> mb;
  for (int i = 0; i < 13; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(5));
    mb.push_back(bench::resident_memory(pid).total_mb);
  }
  std::sort(mb.begin(), mb.end());
  fmt::print("  readings over the minute: least {:.1f} MB, most {:.1f} MB\n", mb.front(), mb.back());
  return mb[mb.size() / 2];
}

void sleep_until(Clock::time_point at) {
  if (Clock::now() < at) std::this_thread::sleep_until(at);
}

int grown_vault_memory(const fs::path& dir, int memos, int wait_seconds) {
  const int before = std::max(1, memos / 10);
  const fs::path vault = dir / "grown";
  const fs::path home = dir / "home-grown";
  bench::write_voice_memos(vault, before, "done");
  write_config(vault, true);
  const fs::path log = dir / "grown.log";
  auto d = start(home, vault, log);
  if (!d || !wait_for_log(log, {"Indexed ", "Index is up to date", "Updated "}, std::chrono::seconds(900)) ||
      !wait_committed(d->pid, vault, before, std::chrono::seconds(900))) {
    fmt::print(stderr, "the daemon did not index and commit {} memos; its log: {}\n", before, log.string());
    if (d) bench::stop(d->pid);
    return 1;
  }
  print_memory(fmt::format("{} memos, indexed, committed and quiet (daemon {})", before, d->pid), d->pid);
  print_mappings("then", d->pid);
  const auto burst = Clock::now();
  bench::grow_voice_memos(vault, before, memos, "done");
  const auto burst_end = Clock::now();
  fmt::print("(wrote memos {} to {} in {:.1f} s)\n", before, memos,
             std::chrono::duration<double>(burst_end - burst).count());
  std::fflush(stdout);
  if (!wait_committed(d->pid, vault, memos, std::chrono::seconds(1800))) {
    fmt::print(stderr, "the daemon did not commit the grown vault; its log: {}\n", log.string());
    bench::stop(d->pid);
    return 1;
  }
  print_memory(fmt::format("{} memos, grown, indexed and committed ({:.0f} s after the burst)", memos,
                           std::chrono::duration<double>(Clock::now() - burst_end).count()),
               d->pid);
  sleep_until(burst_end + std::chrono::seconds(wait_seconds));
  const double grown = median_resident(d->pid);
  print_memory(fmt::format("{} memos, grown, {} s after the burst and a minute on (median {:.1f} MB)", memos,
                           wait_seconds, grown),
               d->pid);
  print_mappings("then", d->pid);
  bench::stop(d->pid);

  // The same vault, its index and history kept, under a daemon that never
  // saw it smaller.
  const fs::path fresh_log = dir / "fresh.log";
  const auto started = Clock::now();
  auto f = start(home, vault, fresh_log);
  if (!f || !wait_for_log(fresh_log, {"Indexed ", "Index is up to date", "Updated "}, std::chrono::seconds(900))) {
    fmt::print(stderr, "the fresh daemon did not index; its log: {}\n", fresh_log.string());
    if (f) bench::stop(f->pid);
    return 1;
  }
  settle(f->pid, std::chrono::seconds(600));
  sleep_until(started + std::chrono::seconds(wait_seconds));
  const double fresh = median_resident(f->pid);
  print_memory(fmt::format("{} memos, a fresh daemon {} s after its start and a minute on (median {:.1f} MB)", memos,
                           wait_seconds, fresh),
               f->pid);
  print_mappings("then", f->pid);
  bench::stop(f->pid);
  fmt::print("grown {:.1f} MB against fresh {:.1f} MB: {:+.1f} MB (goal within 20)\n", grown, fresh, grown - fresh);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  int notes = 100'000, idle_seconds = 60, voice_memos = 0, grow = 0, grow_wait = 300;
  bool waiting_only = false;
  std::optional<fs::path> floor_db;
  std::uint16_t floor_port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.starts_with("--floor=")) floor_db = fs::path(argv[i] + 8);
    if (a.starts_with("--floor-port=")) floor_port = static_cast<std::uint16_t>(std::atoi(argv[i] + 13));
    if (a.starts_with("--notes=")) notes = std::max(1, std::atoi(argv[i] + 8));
    if (a.starts_with("--idle-seconds=")) idle_seconds = std::max(1, std::atoi(argv[i] + 15));
    if (a.starts_with("--voice-memos=")) voice_memos = std::max(1, std::atoi(argv[i] + 14));
    if (a == "--waiting-only") waiting_only = true;
    if (a.starts_with("--grow=")) grow = std::max(10, std::atoi(argv[i] + 7));
    if (a.starts_with("--grow-wait=")) grow_wait = std::max(0, std::atoi(argv[i] + 12));
    if (a.starts_with("--daemon=")) g_daemon_program = std::string(a.substr(9));
  }
  if (floor_db) return serve_floor(*floor_db, floor_port);
  testing::TempDir dir;
  const fs::path log = dir.path() / "daemon.log";
  fmt::print(
      "| moment | resident (MB) | of which heap and stacks (MB) | of which code and files (MB) |\n"
      "|---|---|---|---|\n");
  if (grow > 0) return grown_vault_memory(dir.path(), grow, grow_wait);
  if (voice_memos > 0) return transcription_list_memory(dir.path(), voice_memos, waiting_only, idle_seconds);
  {
    const fs::path vault = dir.path() / "empty";
    write_config(vault, true);
    auto d = start(dir.path() / "home-empty", vault, log);
    if (!d) {
      fmt::print(stderr, "the daemon did not answer; its log: {}\n", log.string());
      return 1;
    }
    wait_for_log(log, {"Index is up to date", "Indexed "}, std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    print_memory("empty vault, idle 5 s", d->pid);
    std::this_thread::sleep_for(std::chrono::seconds(25));
    print_memory("empty vault, idle 30 s", d->pid);
    bench::stop(d->pid);
  }

  const fs::path vault = dir.path() / "vault";
  fmt::print("(writing {} notes)\n", notes);
  bench::write_synthetic_notes(vault / "Registry", notes);
  for (bool commits : {false, true}) {
    write_config(vault, commits);
    fs::remove(log);
    const auto started = Clock::now();
    auto d = start(dir.path() / "home", vault, log);
    if (!d || !wait_for_log(log, {"Indexed ", "Index is up to date", "Updated "}, std::chrono::seconds(900))) {
      fmt::print(stderr, "the daemon did not build its index; its log: {}\n", log.string());
      if (d) bench::stop(d->pid);
      return 1;
    }
    const double built = std::chrono::duration<double>(Clock::now() - started).count();
    if (!commits) {
      print_memory(fmt::format("{} notes, index built ({:.0f} s)", notes, built), d->pid);
      std::this_thread::sleep_for(std::chrono::seconds(5));
      print_memory(fmt::format("{} notes, 5 s after the build", notes), d->pid);
      std::this_thread::sleep_for(std::chrono::seconds(40));
      print_memory(fmt::format("{} notes, 45 s after the build", notes), d->pid);
    }
    const int waited = settle(d->pid, std::chrono::seconds(900));
    fmt::print("idle CPU, {} notes, vault_sync_commit {}, quiet after {} s: {:.2f}% of a core over {} s (goal 1%)\n",
               notes, commits, waited, idle_cpu(d->pid, idle_seconds), idle_seconds);
    std::fflush(stdout);
    bench::stop(d->pid);
  }
  return 0;
}
