// Lines of a text as the photo server reads program output and listings: a
// line ends at "\n", a "\r" just before it is dropped, and a final line end
// does not start an empty last line.
#pragma once

#include <string_view>
#include <vector>

namespace qm::photos {

inline std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace qm::photos
