// One line of a log file, as every program of this system writes its lines
// there: the time in UTC, the level's word, the module's target and the
// message, made one line. Kept apart from the logging facade (log.h) so
// that a small program beside the daemon that links nothing of ours (the
// vault's keeper) writes the daemon's log in the same form.
//
//   file.append(log_file_line("2025-03-01T08:15:00.000123Z", kLogWordWarn, target, message));
#pragma once

#include <string>
#include <string_view>

namespace qm::log {

inline constexpr std::string_view kLogWordError = "ERROR";
inline constexpr std::string_view kLogWordWarn = " WARN";
inline constexpr std::string_view kLogWordInfo = " INFO";
inline constexpr std::string_view kLogWordDebug = "DEBUG";

// The message as one line of the log. A line break or another control
// character in it (a file name, a tool's argument, an answer from elsewhere)
// would start a forged line in the log file or reach the person's terminal
// as an escape sequence; each is written as its escape instead, and tabs
// stay.
std::string one_line(std::string_view message);

// "<time> <level word> <target>: <message>\n", the message made one line.
std::string log_file_line(std::string_view time, std::string_view level_word, std::string_view target,
                          std::string_view message);

}  // namespace qm::log
