#include "core-lib/daemon/print_routines.h"

#include <fmt/core.h>

#include "core-lib/utils/text.h"

namespace qm::daemon {

void print_transcript_segment(TranscriptSegment segment, std::FILE* out) {
  const std::string_view text = utils::trim(segment.text);
  if (text.empty()) return;
  fmt::print(out, "[Segment {}] {}\n", segment.seq, text);
}

void print_status_text(const std::string& text, std::FILE* out) { fmt::print(out, "{}\n", text); }

}  // namespace qm::daemon
