// The one logging facade: levels, a module target per line, fmt-style
// formatting, and a warning form that a background loop may repeat safely.
#pragma once

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>

namespace qm::log {

enum class Level { error = 0, warn = 1, info = 2, debug = 3 };

// True when lines of `level` are written for some target.
bool enabled(Level level);
// True when lines of `level` from `target` are written.
bool enabled(Level level, std::string_view target);
// Sets the level of every target, dropping per-target levels.
void set_max_level(Level level);

// The filter of this process, set once: the first call wins, later calls do
// nothing. A filter is comma-separated directives: a level (error, warn,
// info, debug, trace, off) for every target, or "target=level" for a target
// and the targets below it ("a::b" is below "a"). QM_LOG, when set and every
// directive of it parses, is used as it stands; otherwise `default_filter`,
// whose directives that do not parse are skipped. Until then the level is
// info, or QM_LOG's.
void init_logging(std::string_view default_filter);
// Installs the filter of `text` now. Strict: refused (false, nothing changes)
// when a directive does not parse; lenient: such directives are skipped.
bool set_filter(std::string_view text, bool strict);

// Writes one finished line. Never fails; a broken sink drops the line.
void write(Level level, std::string_view target, std::string_view message);

// Replaces the sink (stderr by default); an empty function restores it. For tests.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_sink(Sink sink);

// Keeps this process's log in the file at `path` (its folder made, the file
// appended to, private to the user): every line that passes the filter is
// written there in full (UTC time, level, target, message), and to standard
// error only from `terminal` up, in the short form "warning: message". False
// when the file cannot be opened: standard error then keeps every line, in
// full. When standard error already is that file, a line is written once.
// Without a log file every line goes to standard error in full.
bool keep_log_file(std::string_view path, Level terminal);
// Stops writing to the log file; standard error gets every line again.
void close_log_file();

template <class... Args>
void at(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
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

// A line that marks a moment of the process's life in the log (a daemon's
// start, its shutdown): a warning, so that every filter keeps it in the file,
// but shown on the terminal only with the info lines, since the program says
// the same there in its own words.
void write_marker(std::string_view target, std::string_view message);
template <class... Args>
void mark(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::warn, target)) write_marker(target, fmt::format(format, std::forward<Args>(args)...));
}

// A warning that may repeat: logged when `key` is new, its text changed, or
// 600 seconds have passed since it was last logged.
void warn_again(std::string_view key, std::string_view target, std::string_view message);
template <class... Args>
void warn_once(std::string_view key, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::warn, target)) warn_again(key, target, fmt::format(format, std::forward<Args>(args)...));
}

// A path or environment value as log lines show it: in double quotes, with
// backslashes, double quotes and control characters escaped by a backslash
// (base::debug_quoted, base/debug_quote.h, gives the rule).
std::string quoted(std::string_view text);

}  // namespace qm::log
