#include "core-lib/daemon/state/print_routines.h"

#include <fmt/core.h>

#include <atomic>

#include "base/text.h"

namespace qm::daemon {

namespace {
std::atomic<std::FILE*> g_console{nullptr};
}

void eprint(std::string_view text) {
  std::FILE* out = g_console.load();
  if (out == nullptr) out = stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void set_console(std::FILE* out) { g_console.store(out); }

void print_transcript_segment(TranscriptSegment segment, std::FILE* out) {
  const std::string_view text = base::trim(segment.text);
  if (text.empty()) return;
  fmt::print(out, "[Segment {}] {}\n", segment.seq, text);
}

void print_status_text(const std::string& text, std::FILE* out) { fmt::print(out, "{}\n", text); }

}  // namespace qm::daemon
