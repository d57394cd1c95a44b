// The one logging facade: levels, a module target per line, fmt-style
// formatting, and a warning form that a background loop may repeat safely.
#pragma once

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>

namespace qm::log {

enum class Level { error = 0, warn = 1, info = 2, debug = 3 };

// True when lines of `level` are written (QM_LOG=error|warn|info|debug, default info).
bool enabled(Level level);
void set_max_level(Level level);

// Writes one finished line. Never fails; a broken sink drops the line.
void write(Level level, std::string_view target, std::string_view message);

// Replaces the sink (stderr by default); an empty function restores it. For tests
// and for the daemon's log file.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_sink(Sink sink);

template <class... Args>
void at(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::debug, target, format, std::forward<Args>(args)...);
}

// A warning that may repeat: logged when `key` is new, its text changed, or
// 600 seconds have passed since it was last logged.
void warn_again(std::string_view key, std::string_view target, std::string_view message);
template <class... Args>
void warn_once(std::string_view key, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::warn)) warn_again(key, target, fmt::format(format, std::forward<Args>(args)...));
}

// A path or environment value as log lines show it: in double quotes, with
// backslashes, double quotes and control characters escaped by a backslash.
std::string quoted(std::string_view text);

}  // namespace qm::log
