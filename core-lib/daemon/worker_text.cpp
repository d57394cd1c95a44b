#include "core-lib/daemon/worker_text.h"

#include <algorithm>

namespace qm::daemon {

std::optional<std::string> requeue_stuck_caption(std::string_view note) {
  constexpr std::string_view kOpen = "---\n";
  if (!note.starts_with(kOpen)) return std::nullopt;
  const std::string_view rest = note.substr(kOpen.size());
  const std::size_t close = rest.find("\n---");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view front = rest.substr(0, close);
  const std::string_view tail = rest.substr(close);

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

  std::string out(kOpen);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    if (lines[i] == "status: processing") out += "status: pending";
    else if (lines[i] == "visual_status: processing") out += "visual_status: pending";
    else out += lines[i];
  }
  out += tail;
  return out;
}

std::string note_body(std::string_view note) {
  if (note.starts_with("---")) {
    const std::size_t close = note.find("---", 3);
    if (close != std::string_view::npos) {
      std::string_view body = note.substr(close + 3);
      while (body.starts_with('\n')) body.remove_prefix(1);
      return std::string(body);
    }
  }
  return std::string(note);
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
