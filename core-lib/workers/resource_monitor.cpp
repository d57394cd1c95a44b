#include "core-lib/workers/resource_monitor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fmt/core.h>

#include "base/civil_days.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace qm::workers {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct CpuSeen {
  std::uint64_t cpu_100ns = 0;
  std::chrono::steady_clock::time_point at;
};
std::mutex& cpu_cache_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<std::uint32_t, CpuSeen>& cpu_cache() {
  static std::unordered_map<std::uint32_t, CpuSeen> cache;
  return cache;
}
// Guarded by the same lock: each pass reads the executable links of the
// new and the measured processes, not of every process.
platform::ProcessPicker& process_picker() {
  static platform::ProcessPicker picker;
  return picker;
}

template <class T>
std::optional<T> parse_num(std::string_view text) {
  T value{};
  const char* b = text.data();
  if (!text.empty() && text[0] == '+') ++b;
  auto [end, ec] = std::from_chars(b, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || b == text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool in_program_folder(std::string_view exe, std::string_view folder) {
  const std::string e = lower(exe), f = lower(folder);
  return e.size() > f.size() && e.starts_with(f) && (e[f.size()] == '/' || e[f.size()] == '\\');
}

std::optional<std::string> process_label(std::string_view exe, const std::vector<std::string>& args, bool is_daemon) {
  if (is_daemon) return "daemon";
  std::string command(exe);
  std::replace(command.begin(), command.end(), '\\', '/');
  command += ' ';
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i > 1) command += ' ';
    command += args[i];
  }
  for (std::string_view known : {"/SwiftLM", "/vudu", "/ollama"})
    if (command.find(known) != std::string::npos) return std::string(known.substr(1));
  if (command.find("mcp-server") != std::string::npos) return "mcp-server";
  std::string_view head(command);
  head = head.substr(0, head.find(" -"));
  while (!head.empty() && base::is_white_space(static_cast<unsigned char>(head.back()))) head.remove_suffix(1);
  if (auto slash = head.rfind('/'); slash != std::string_view::npos) head = head.substr(slash + 1);
  head = head.substr(0, head.find_first_of(" \t\n"));
  for (std::string_view word : {"vudu", "daemon", "ollama", "SwiftLM", "mcp-server"})
    if (head == word) return std::string(word);
  const std::filesystem::path path(exe);
  if (!path.has_filename()) return std::nullopt;
  return path.stem().string();
}

std::vector<ProcessSample> sample_processes() {
  const std::int64_t self = platform::current_process_id();
  std::optional<std::string> folder;
  if (auto exe = platform::current_executable(); exe && exe->has_parent_path()) folder = exe->parent_path().string();
  const auto now = std::chrono::steady_clock::now();
  std::vector<ProcessSample> out;
  std::lock_guard guard(cpu_cache_mutex());
  auto previous = std::move(cpu_cache());
  std::unordered_map<std::uint32_t, CpuSeen> fresh;
  // Only the daemon and the programs of its folder are measured: the rest
  // are passed over on their executable alone.
  const auto measured = [&](std::int64_t pid, const std::optional<std::filesystem::path>& exe) {
    return pid == self || (exe && folder && in_program_folder(exe->string(), *folder));
  };
  for (const platform::ProcessFacts& p : process_picker().snapshot(measured)) {
    const bool is_daemon = p.pid == self;
    auto usage = platform::process_usage(p.pid);
    if (!usage) continue;
    auto label = process_label(p.exe ? p.exe->string() : std::string(), p.cmdline, is_daemon);
    if (!label) continue;
    const auto pid = static_cast<std::uint32_t>(p.pid);
    ProcessSample s;
    s.proc = std::move(*label);
    s.pid = pid;
    s.rss_mb = usage->rss_bytes >> 20;
    s.footprint_mb = usage->private_bytes >> 20;
    s.cpu_secs = usage->cpu_time_100ns / 10'000'000;
    if (auto seen = previous.find(pid); seen != previous.end() && seen->second.cpu_100ns <= usage->cpu_time_100ns) {
      const double elapsed = std::chrono::duration<double>(now - seen->second.at).count();
      if (elapsed > 0)
        s.cpu_pct = static_cast<double>(usage->cpu_time_100ns - seen->second.cpu_100ns) / 1e7 / elapsed * 100.0;
    }
    fresh[pid] = CpuSeen{usage->cpu_time_100ns, now};
    out.push_back(std::move(s));
  }
  cpu_cache() = std::move(fresh);
  return out;
}

std::optional<std::uint64_t> read_swap_used_mb() {
  auto bytes = platform::swap_used_bytes();
  if (!bytes) return std::nullopt;
  return *bytes >> 20;
}

std::string utc_timestamp_now() { return base::now_utc_seconds_text(); }

std::filesystem::path resources_log_path() { return base::app_logs_dir() / "resources.log"; }

Result<void> append_resource_samples(const std::filesystem::path& log, std::string_view ts,
                                     const std::vector<ProcessSample>& samples, std::optional<std::uint64_t> swap_mb) {
  std::error_code ec;
  // The samples name the person's processes: the log folder is theirs alone.
  if (auto made = platform::make_private_folders(log.parent_path()); !made) return fail(std::move(made).error());
  const auto size = std::filesystem::file_size(log, ec);
  if (!ec && size >= kResourceRotateBytes) {
    std::filesystem::path old = log;
    old.replace_extension("log.old");
    std::filesystem::rename(log, old, ec);
  }
  const auto now_size = std::filesystem::file_size(log, ec);
  const bool header = ec || now_size == 0;
  std::string lines = header ? "ts,proc,pid,rss_mb,footprint_mb,cpu_pct,cpu_secs\n" : "";
  for (const ProcessSample& s : samples) {
    lines +=
        fmt::format("{},{},{},{},{},{:.1f},{}\n", ts, s.proc, s.pid, s.rss_mb, s.footprint_mb, s.cpu_pct, s.cpu_secs);
  }
  if (swap_mb) lines += fmt::format("{},swap,,{},,,\n", ts, *swap_mb);
  auto file = platform::AppendFile::open(log);
  if (!file) return fail(std::move(file).error());
  return file->append(lines);
}

ResourceHistory read_resource_history_text(std::string_view text, std::uint64_t passes) {
  ResourceHistory history;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  const std::uint64_t keep = std::max<std::uint64_t>(passes > UINT64_MAX / 8 ? UINT64_MAX : passes * 8, 64);
  const std::size_t first = lines.size() > keep ? lines.size() - static_cast<std::size_t>(keep) : 0;
  struct Last {
    std::uint32_t pid;
    std::uint64_t cpu_secs;
    std::int64_t t;
  };
  std::map<std::string, Last, std::less<>> last;
  std::map<std::string, std::size_t, std::less<>> series_at;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty() || line.starts_with("ts,")) continue;
    std::vector<std::string_view> f;
    for (std::size_t s = 0;;) {
      const std::size_t c = line.find(',', s);
      f.push_back(line.substr(s, c == std::string_view::npos ? c : c - s));
      if (c == std::string_view::npos) break;
      s = c + 1;
    }
    if (f.size() < 6 || f[0].size() < 19) continue;
    const auto y = parse_num<std::int64_t>(f[0].substr(0, 4)), mo = parse_num<std::int64_t>(f[0].substr(5, 2)),
               d = parse_num<std::int64_t>(f[0].substr(8, 2)), h = parse_num<std::int64_t>(f[0].substr(11, 2)),
               mi = parse_num<std::int64_t>(f[0].substr(14, 2)), se = parse_num<std::int64_t>(f[0].substr(17, 2));
    if (!y || !mo || !d || !h || !mi || !se) continue;
    // Months are not range-checked: fold them into whole years first.
    const std::int64_t months = *y * 12 + (*mo - 1);
    const std::int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
    const auto month = static_cast<unsigned>(months - year * 12 + 1);
    const std::int64_t t = (base::days_from_civil(year, month, 1) + (*d - 1)) * 86400 + *h * 3600 + *mi * 60 + *se;
    if (f[1] == "swap") {
      auto mb = parse_num<std::uint64_t>(f[3]);
      if (!mb) continue;
      history.swap.push_back({t, *mb});
      continue;
    }
    const std::string proc(f[1]);
    const std::uint32_t pid = parse_num<std::uint32_t>(f[2]).value_or(0);
    const std::uint64_t rss = parse_num<std::uint64_t>(f[3]).value_or(0);
    const std::uint64_t footprint = f.size() >= 7 ? parse_num<std::uint64_t>(f[4]).value_or(rss) : rss;
    const std::uint64_t cpu_secs = parse_num<std::uint64_t>(f.back()).value_or(0);
    double pct = 0;
    if (auto seen = last.find(proc);
        seen != last.end() && seen->second.pid == pid && seen->second.cpu_secs <= cpu_secs && seen->second.t < t)
      pct = static_cast<double>(cpu_secs - seen->second.cpu_secs) * 100.0 / static_cast<double>(t - seen->second.t);
    last[proc] = Last{pid, cpu_secs, t};
    auto [at, added] = series_at.try_emplace(proc, history.series.size());
    if (added) history.series.push_back(ResourceSeries{proc, {}});
    history.series[at->second].points.push_back({t, rss, footprint, pct});
  }
  return history;
}

ResourceHistory read_resource_history(std::uint64_t passes) {
  std::FILE* file = std::fopen(resources_log_path().c_str(), "rb");
  std::string text;
  if (file) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  return read_resource_history_text(text, passes);
}

}  // namespace qm::workers
