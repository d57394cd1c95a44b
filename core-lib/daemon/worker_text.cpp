#include "core-lib/daemon/worker_text.h"

#include <algorithm>

#include "base/frontmatter.h"

namespace qm::daemon {

std::optional<std::string> requeue_stuck_caption(std::string_view note) {
  auto frame = base::frame_note(note);
  if (!frame) return std::nullopt;
  std::string_view front = note.substr(frame->block_begin, frame->block_end - frame->block_begin);
  if (front.ends_with('\n')) front.remove_suffix(1);

  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = front.find('\n', start);
    lines.push_back(front.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const bool stuck = std::ranges::any_of(lines, [](std::string_view l) { return l == "visual_status: processing"; });
  const bool locked = std::ranges::any_of(lines, [](std::string_view l) { return l.starts_with("lock:"); });
  if (!stuck || locked) return std::nullopt;

  std::string out = "---\n";
  for (std::string_view line : lines) {
    if (line == "status: processing")
      out += "status: pending";
    else if (line == "visual_status: processing")
      out += "visual_status: pending";
    else
      out += line;
    out += '\n';
  }
  out += note.substr(frame->block_end);  // the closing line and the body, as they were
  return out;
}

std::string note_body(std::string_view note) {
  auto frame = base::frame_note(note);
  if (!frame) return std::string(note);
  std::string_view body = note.substr(frame->body_begin);
  while (body.starts_with('\n')) body.remove_prefix(1);
  return std::string(body);
}

std::vector<std::string> browser_verify_sessions(const std::vector<std::string>& names,
                                                 const std::optional<std::string>& keep) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (name.find("browser-verify") == std::string::npos) continue;
    if (keep && name == *keep) continue;
    out.push_back(name);
  }
  return out;
}

}  // namespace qm::daemon
