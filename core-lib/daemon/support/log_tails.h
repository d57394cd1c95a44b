// The last lines of the desktop application's log and of the daemon's log,
// for the person's report and for the agent that diagnoses a problem. A log
// that is missing or cannot be read is never shown as an empty one: its text
// says in words that it could not be looked at.
//
//   LogTail tail = read_log_tail(daemon_log_path(), 400);
//   std::string shown = log_tail_text(tail, daemon_log_path());
//
// Rules: the file is streamed once to count its lines and only the tail is
// kept in memory, so a log of any size costs the tail; a leading byte-order
// mark and the carriage return of a CRLF line end are dropped, bad UTF-8
// shows as U+FFFD.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qm::daemon {

struct LogTail {
  enum class Outcome { lines, missing, unreadable };
  Outcome outcome = Outcome::missing;
  std::string text;         // the kept lines joined by "\n" (lines)
  std::uint64_t total = 0;  // lines in the whole file (lines)
  std::uint64_t kept = 0;   // lines in `text` (lines)
  std::string error;        // the read failure's text (unreadable)
};

// <app logs>/<application name>.log and <app logs>/daemon.log.
std::filesystem::path app_log_path();
std::filesystem::path daemon_log_path();

LogTail read_log_tail(const std::filesystem::path& path, std::uint64_t max_lines);

// The tail's text; for a missing or unreadable log the sentence that says so
// and names the path.
std::string log_tail_text(const LogTail& tail, const std::filesystem::path& path);

}  // namespace qm::daemon
