#include "core-lib/workers/time_log_workers.h"

#include <fmt/core.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "core-lib/runtime/async.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/time_logs/time_log_generator.h"
#include "core-lib/services/time_logs/time_log_note.h"
#include "base/log.h"
#include "base/optional_words.h"
#include "core-lib/workers/worker_task.h"
#include "platform/folder_watcher.h"

namespace qm::workers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kSourceTarget = "quillmoor::workers::time_logs_source_watcher";
constexpr std::string_view kParsedTarget = "quillmoor::workers::time_logs_watcher";
constexpr auto kQuiet = 2s;

std::chrono::milliseconds index_delay() {
  if (const char* text = std::getenv("QM_TIME_ENTRIES_DELAY_MS")) {
    std::uint64_t ms = 0;
    const std::string_view v(text);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    if (ec == std::errc() && end == v.data() + v.size()) return std::chrono::milliseconds(ms);
  }
  return 30s;
}

// Sets the handle's flag when the task ends, however it ends.
struct EndedFlag {
  std::shared_ptr<std::atomic<bool>> ended;
  ~EndedFlag() { ended->store(true); }
};

// An optional value as the watcher's lines print it: a text in quotes, a
// number as it is, or none.
std::string optional_text(const std::optional<std::string>& v) { return base::quoted_or_none(v); }
std::string optional_number(const std::optional<std::uint32_t>& v) { return base::number_or_none(v); }
std::string optional_number(const std::optional<double>& v) { return base::number_or_none(v); }

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

runtime::Task<> source_watcher(fs::path notes_dir, std::shared_ptr<const WorkerGate> gate,
                               std::shared_ptr<std::atomic<bool>> ended) {
  EndedFlag flag{ended};
  log::info(kSourceTarget, "Starting time logs source watcher...");
  const fs::path source = notes_dir / time_logs::kDefaultLogsFolder;
  const fs::path parsed = notes_dir / time_logs::kParsedTimeLogsFolder;
  if (!path_exists(source)) {
    log::info(kSourceTarget, "Time logs source directory not yet created: {}", source.string());
    log::info(kSourceTarget, "Source watcher will exit - directory does not exist yet");
    co_return;
  }
  auto read_factor = co_await runtime::run_blocking([&] { return time_logs::reporting_factor_setting(notes_dir); });
  const double factor = read_factor.value_or(1.0);
  log::info(kSourceTarget, "Running initial parse of all time logs...");
  auto pass = co_await runtime::run_blocking(
      [&] { return time_logs::generate_all_time_log_data(source, parsed, factor, false); });
  if (!pass) {
    log::error(kSourceTarget, "Initial parse of time logs failed: {}", pass.error().display());
    co_return;
  }
  const time_logs::GenerationSummary& s = *pass;
  log::info(kSourceTarget, "Initial parse complete: {} parsed, {} skipped, {} errors out of {} files", s.parsed_count,
            s.skipped_count, s.errors.size(), s.total);

  // Batches arrive on the watcher's own thread, which does the parsing:
  // while a batch is parsed, later events wait in the kernel's queue. While
  // the worker is stopped, batches are only counted as missed; the folder is
  // parsed again (unchanged notes skipped) once it runs again.
  auto missed = std::make_shared<std::atomic<bool>>(false);
  auto watcher =
      platform::FolderWatcher::start(source, std::chrono::duration_cast<std::chrono::milliseconds>(kQuiet),
                                     [source, parsed, factor, gate, missed](std::vector<platform::FolderEvent> batch) {
                                       if (gate && !gate->is_open()) {
                                         missed->store(true);
                                         return;
                                       }
                                       std::vector<fs::path> notes;
                                       bool rescan = false;
                                       for (platform::FolderEvent& e : batch) {
                                         if (e.change == platform::FolderChange::overflow) rescan = true;
                                         if (e.change == platform::FolderChange::written && e.path.extension() == ".md")
                                           notes.push_back(std::move(e.path));
                                       }
                                       if (rescan) {
                                         (void)time_logs::generate_all_time_log_data(source, parsed, factor, false);
                                       } else if (!notes.empty()) {
                                         time_logs::process_changed_time_logs(notes, source, parsed, factor);
                                       }
                                     });
  if (!watcher) {
    log::error(kSourceTarget, "Time logs source watcher error: {}", watcher.error().display());
    co_return;
  }
  log::info(kSourceTarget, "Watching time logs source directory: {}", source.string());
  for (;;) {  // the watcher lives as long as this task
    co_await runtime::sleep_for(1s);
    co_await wait_until_open(gate.get());
    if (missed->exchange(false)) {
      (void)co_await runtime::run_blocking(
          [&] { return time_logs::generate_all_time_log_data(source, parsed, factor, false); });
    }
  }
}

// Data files waiting to be re-indexed, by deadline.
struct PendingUpdates {
  std::mutex m;
  std::map<fs::path, Clock::time_point> due;

  void schedule(const fs::path& p, std::chrono::milliseconds delay) {
    std::lock_guard lock(m);
    due[p] = Clock::now() + delay;
  }
  std::vector<fs::path> take_due() {
    std::lock_guard lock(m);
    std::vector<fs::path> out;
    const auto now = Clock::now();
    for (auto it = due.begin(); it != due.end();) {
      if (it->second <= now) {
        out.push_back(it->first);
        it = due.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
};

runtime::Task<> parsed_watcher(WorkerContext context) {
  log::info(kParsedTarget, "Starting time logs watcher...");
  const fs::path parsed = context.notes_dir / time_logs::kParsedTimeLogsFolder;
  if (!path_exists(parsed)) {
    log::info(kParsedTarget, "Parsed time logs directory not yet created by Obsidian plugin: {}",
              log::quoted(parsed.string()));
    log::info(kParsedTarget, "Time logs watcher waiting for directory to be created...");
    while (!path_exists(parsed)) co_await runtime::sleep_for(30s);
    log::info(kParsedTarget, "Parsed time logs directory now exists, starting watcher");
  }
  const auto delay = index_delay();
  auto pending = std::make_shared<PendingUpdates>();
  // Notes met since this start: the first change of each is "new".
  auto seen = std::make_shared<std::set<std::string>>();
  auto watcher = platform::FolderWatcher::start(
      parsed, std::chrono::duration_cast<std::chrono::milliseconds>(kQuiet),
      [pending, delay, seen, emitter = context.event_emitter](std::vector<platform::FolderEvent> batch) {
        for (const platform::FolderEvent& e : batch) {
          if (e.change != platform::FolderChange::written) continue;
          const std::string name = e.path.filename().string();
          if (name.starts_with(".")) continue;
          if (name == "data.json") {
            log::debug(kParsedTarget, "Scheduling debounced data.json update: {}", e.path.string());
            pending->schedule(e.path, delay);
            continue;
          }
          if (!name.ends_with(".md")) continue;
          if (e.path.parent_path().filename() == "data") {
            const fs::path data = e.path.parent_path().parent_path() / "data.json";
            if (path_exists(data)) pending->schedule(data, delay);
          }
          Result<time_logs::TimeLogNoteFields> fields = time_logs::read_time_log_note(e.path);
          if (!fields) {
            log::debug(kParsedTarget, "Could not parse time log file {}: {}", log::quoted(e.path.string()),
                       fields.error().display());
            continue;
          }
          const time_logs::TimeLogNoteFields& f = *fields;
          if (!seen->insert(e.path.string()).second) {
            log::debug(kParsedTarget, "Time log modified: {} (type: {}, client: {}, project: {}, mins: {})",
                       e.path.string(), optional_text(f.file_type), optional_text(f.client), optional_text(f.project),
                       optional_number(f.tracked_mins));
          } else {
            log::info(
                kParsedTarget,
                "New time log: {} (type: {}, date: {}, hour: {}, client: {}, project: {}, category: {}, mins: {})",
                e.path.string(), optional_text(f.file_type), optional_text(f.date), optional_number(f.hour),
                optional_text(f.client), optional_text(f.project), optional_text(f.category),
                optional_number(f.tracked_mins));
          }
          if (emitter)
            emitter->emit("time-logs-updated", time_logs::time_logs_updated_payload(e.path.string(), *fields));
        }
      });
  if (!watcher) {
    log::error(kParsedTarget, "Time logs watcher error: {}", watcher.error().display());
    co_return;
  }
  log::info(kParsedTarget, "Watching parsed time logs directory: {}", log::quoted(parsed.string()));
  for (;;) {
    co_await runtime::sleep_for(1s);
    co_await wait_until_open(context.gate.get());
    for (const fs::path& file : pending->take_due()) {
      log::info(kParsedTarget, "Processing debounced data.json update: {}", file.string());
      if (!context.registry_index) continue;
      auto guard = co_await runtime::read(*context.registry_index);
      index::RegistryIndexHandle index = *guard;
      if (!index) {
        log::warn(kParsedTarget, "Registry index not initialized yet, skipping time entry update for: {}",
                  file.string());
        continue;
      }
      if (!path_exists(file)) {
        log::warn(kParsedTarget, "Cannot update time entries - file does not exist: {}", file.string());
        continue;
      }
      auto replaced = co_await runtime::run_blocking([&] { return index::replace_time_entries(*index, file); });
      if (replaced) {
        log::info(kParsedTarget, "Updated {} time entries from {}", *replaced, file.string());
        if (context.event_emitter) context.event_emitter->emit("timeline-updated", json::Value::object());
      } else {
        log::warn(kParsedTarget, "Failed to update time entries from {}: {}", file.string(),
                  replaced.error().display());
      }
    }
  }
}

}  // namespace

WorkerHandle start_time_logs_source_watcher(const WorkerContext& context) {
  WorkerHandle handle{"time_logs_source_watcher"};
  runtime::asio::co_spawn(context.runtime->executor(), source_watcher(context.notes_dir, context.gate, handle.ended),
                          runtime::asio::detached);
  return handle;
}

WorkerHandle start_time_logs_watcher(const WorkerContext& context) {
  WorkerHandle handle{"time_logs_watcher"};
  auto ended = handle.ended;
  runtime::asio::co_spawn(
      context.runtime->executor(),
      [context, ended]() -> runtime::Task<> {
        EndedFlag flag{ended};
        co_await parsed_watcher(context);
      },
      runtime::asio::detached);
  return handle;
}

}  // namespace qm::workers
