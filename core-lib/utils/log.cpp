#include "core-lib/utils/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core-lib/utils/log_rate.h"

namespace qm::log {
namespace {

Level level_from_env() {
  const char* v = std::getenv("QM_LOG");
  if (v == nullptr) return Level::info;
  std::string_view s(v);
  if (s == "error") return Level::error;
  if (s == "warn") return Level::warn;
  if (s == "debug" || s == "trace") return Level::debug;
  return Level::info;
}

std::atomic<int>& max_level() {
  static std::atomic<int> level{static_cast<int>(level_from_env())};
  return level;
}

struct SinkSlot {
  std::mutex lock;
  Sink sink;
};

SinkSlot& sink_slot() {
  static SinkSlot slot;
  return slot;
}

std::string_view level_word(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return " WARN";
    case Level::info: return " INFO";
    case Level::debug: return "DEBUG";
  }
  return "";
}

void write_stderr(Level level, std::string_view target, std::string_view message) {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  std::string line = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {}: {}\n", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros,
                                 level_word(level), target, message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

bool enabled(Level level) { return static_cast<int>(level) <= max_level().load(std::memory_order_relaxed); }

void set_max_level(Level level) { max_level().store(static_cast<int>(level)); }

void set_sink(Sink sink) {
  SinkSlot& slot = sink_slot();
  std::lock_guard guard(slot.lock);
  slot.sink = std::move(sink);
}

void write(Level level, std::string_view target, std::string_view message) {
  SinkSlot& slot = sink_slot();
  std::lock_guard guard(slot.lock);
  if (slot.sink) {
    slot.sink(level, target, message);
  } else {
    write_stderr(level, target, message);
  }
}

void warn_again(std::string_view key, std::string_view target, std::string_view message) {
  if (utils::should_log_again(key, message)) write(Level::warn, target, message);
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The C1 control characters U+0080..U+009F (UTF-8 C2 80..C2 9F).
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += fmt::format("\\u{{{:x}}}", next);
        ++i;
        continue;
      }
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace qm::log
