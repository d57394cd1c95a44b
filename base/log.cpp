#include "base/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/debug_quote.h"
#include "base/log_line.h"
#include "base/log_rate.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::log {
namespace {

constexpr int kOff = -1;

// A parsed filter: the level of every target and the levels of named targets,
// longest name first so the first match is the nearest.
struct Filter {
  int all = static_cast<int>(Level::info);
  std::vector<std::pair<std::string, int>> targets;
  int most = static_cast<int>(Level::info);  // the highest level any target has
};

std::optional<int> level_word_of(std::string_view w) {
  if (w == "off") return kOff;
  if (w == "error") return static_cast<int>(Level::error);
  if (w == "warn") return static_cast<int>(Level::warn);
  if (w == "info") return static_cast<int>(Level::info);
  if (w == "debug" || w == "trace") return static_cast<int>(Level::debug);
  return std::nullopt;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The filter of `text`; none when `strict` and a directive does not parse.
std::optional<Filter> parse_filter(std::string_view text, bool strict) {
  Filter f;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t comma = text.find(',', pos);
    const std::string_view d = trimmed(text.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
    pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (d.empty()) continue;
    const std::size_t eq = d.find('=');
    if (eq == std::string_view::npos) {
      if (auto l = level_word_of(d)) {
        f.all = *l;
        continue;
      }
    } else if (auto l = level_word_of(trimmed(d.substr(eq + 1))); l && !trimmed(d.substr(0, eq)).empty()) {
      f.targets.emplace_back(std::string(trimmed(d.substr(0, eq))), *l);
      continue;
    }
    if (strict) return std::nullopt;
  }
  std::ranges::stable_sort(f.targets, [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  f.most = f.all;
  for (const auto& t : f.targets) f.most = std::max(f.most, t.second);
  return f;
}

struct FilterSlot {
  std::mutex lock;
  std::shared_ptr<const Filter> filter;
  std::atomic<int> most{static_cast<int>(Level::info)};
  std::atomic<bool> has_targets{false};
  std::once_flag initialised;
};

FilterSlot& filter_slot() {
  static FilterSlot* slot = [] {
    auto* s = new FilterSlot;
    const char* env = std::getenv("QM_LOG");
    std::optional<Filter> f = env ? parse_filter(env, true) : std::nullopt;
    s->filter = std::make_shared<const Filter>(f.value_or(Filter{}));
    s->most = s->filter->most;
    s->has_targets = !s->filter->targets.empty();
    return s;
  }();
  return *slot;
}

void install(Filter f) {
  FilterSlot& slot = filter_slot();
  std::lock_guard guard(slot.lock);
  slot.most = f.most;
  slot.has_targets = !f.targets.empty();
  slot.filter = std::make_shared<const Filter>(std::move(f));
}

// Where lines go: a test's sink, or the log file and standard error.
struct SinkSlot {
  std::mutex lock;
  Sink sink;
  std::optional<platform::AppendFile> file;            // the log file, when kept
  int terminal_most = static_cast<int>(Level::debug);  // standard error's highest level
  bool stderr_is_file = false;
};

SinkSlot& sink_slot() {
  static SinkSlot slot;
  return slot;
}

std::string_view level_word(Level level) {
  switch (level) {
    case Level::error:
      return kLogWordError;
    case Level::warn:
      return kLogWordWarn;
    case Level::info:
      return kLogWordInfo;
    case Level::debug:
      return kLogWordDebug;
  }
  return "";
}

std::string_view terminal_word(Level level) {
  switch (level) {
    case Level::error:
      return "error";
    case Level::warn:
      return "warning";
    case Level::info:
      return "info";
    case Level::debug:
      return "debug";
  }
  return "";
}

std::string full_line(Level level, std::string_view target, std::string_view message) {
  return log_file_line(base::utc_micros_text(std::chrono::system_clock::now()), level_word(level), target, message);
}

// `shown_as` is the level the terminal treats the line as.
void write_outputs(const SinkSlot& slot, Level level, Level shown_as, std::string_view target,
                   std::string_view message) {
  if (!slot.file) {
    platform::write_standard_error(full_line(level, target, message));
    return;
  }
  (void)slot.file->append(full_line(level, target, message));
  if (static_cast<int>(shown_as) > slot.terminal_most || slot.stderr_is_file) return;
  platform::write_standard_error(fmt::format("{}: {}\n", terminal_word(level), one_line(message)));
}

void write_line(Level level, Level shown_as, std::string_view target, std::string_view message) {
  SinkSlot& slot = sink_slot();
  std::lock_guard guard(slot.lock);
  if (slot.sink) {
    slot.sink(level, target, message);
  } else {
    write_outputs(slot, level, shown_as, target, message);
  }
}

}  // namespace

bool enabled(Level level) { return static_cast<int>(level) <= filter_slot().most.load(std::memory_order_relaxed); }

bool enabled(Level level, std::string_view target) {
  FilterSlot& slot = filter_slot();
  const int l = static_cast<int>(level);
  if (l > slot.most.load(std::memory_order_relaxed)) return false;
  std::shared_ptr<const Filter> f;
  {
    std::lock_guard guard(slot.lock);
    f = slot.filter;
  }
  if (slot.has_targets.load(std::memory_order_relaxed)) {
    for (const auto& [name, at] : f->targets) {
      if (target.starts_with(name) && (target.size() == name.size() || target.substr(name.size(), 2) == "::"))
        return l <= at;
    }
  }
  return l <= f->all;
}

void set_max_level(Level level) {
  Filter f;
  f.all = f.most = static_cast<int>(level);
  install(std::move(f));
}

void init_logging(std::string_view default_filter) {
  FilterSlot& slot = filter_slot();
  std::call_once(slot.initialised, [&] {
    const char* env = std::getenv("QM_LOG");
    if (env == nullptr || !set_filter(env, true)) set_filter(default_filter, false);
  });
}

bool set_filter(std::string_view text, bool strict) {
  std::optional<Filter> f = parse_filter(text, strict);
  if (!f) return false;
  install(std::move(*f));
  return true;
}

void set_sink(Sink sink) {
  SinkSlot& slot = sink_slot();
  std::lock_guard guard(slot.lock);
  slot.sink = std::move(sink);
}

void write(Level level, std::string_view target, std::string_view message) {
  write_line(level, level, target, message);
}

void write_marker(std::string_view target, std::string_view message) {
  write_line(Level::warn, Level::info, target, message);
}

bool keep_log_file(std::string_view path, Level terminal) {
  const std::filesystem::path file(path);
  if (file.has_parent_path()) (void)platform::make_private_folders(file.parent_path());
  auto opened = platform::AppendFile::open(file);
  if (!opened) return false;
  const bool same = opened->is_standard_error();
  SinkSlot& slot = sink_slot();
  std::lock_guard guard(slot.lock);
  slot.file = std::move(*opened);
  slot.terminal_most = static_cast<int>(terminal);
  slot.stderr_is_file = same;
  return true;
}

void close_log_file() {
  SinkSlot& slot = sink_slot();
  std::lock_guard guard(slot.lock);
  slot.file.reset();
  slot.terminal_most = static_cast<int>(Level::debug);
  slot.stderr_is_file = false;
}

void warn_again(std::string_view key, std::string_view target, std::string_view message) {
  if (base::should_log_again(key, message)) write(Level::warn, target, message);
}

std::string quoted(std::string_view text) { return base::debug_quoted(text); }

}  // namespace qm::log
