// Two output routines of the daemon program's command line: the segment
// callback of the in-process `transcribe` path (standard error) and the
// report of the `app` command (standard output, so a caller can parse it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "codec/codec.h"

namespace qm::daemon {

// Writes one of the daemon's console lines (standard error unless a test
// redirected it) and flushes it.
void eprint(std::string_view text);
// Sends the console lines to `out` (null: standard error again). For tests.
void set_console(std::FILE* out);

// One streamed transcript segment.
struct TranscriptSegment {
  std::uint64_t seq = 0;
  std::string text;
};

// "[Segment <n>] <trimmed text>\n" on `out` (standard error); nothing for a
// text that is only white space.
void print_transcript_segment(TranscriptSegment segment, std::FILE* out = stderr);

// The `app` command's report (a declared record, written in its field order)
// as indented JSON and a line feed on `out` (standard output).
void print_status_text(const std::string& text, std::FILE* out);
template <class Report>
void print_app_status(const Report& report, std::FILE* out = stdout) {
  print_status_text(codec::to_json_text(report, json::Layout::pretty), out);
}

}  // namespace qm::daemon
