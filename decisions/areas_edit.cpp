#include "decisions/areas_edit.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"

namespace qm::decisions {

namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return base::ascii_lower(a) == base::ascii_lower(b);
}

}  // namespace

std::string area_runs_here(std::string_view areas_text, std::string_view area) {
  std::vector<std::string> out;
  bool inside = false;
  bool done = false;
  std::size_t start = 0;
  while (start < areas_text.size()) {
    const std::size_t end = std::min(areas_text.find('\n', start), areas_text.size());
    std::string_view line = areas_text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = base::trim(line);
    if (trimmed.size() >= 3 && trimmed.starts_with("## ")) {
      if (inside && !done) out.emplace_back("runs: here");
      inside = same_ignoring_ascii_case(base::trim(trimmed.substr(3)), area);
      done = false;
      out.emplace_back(line);
    } else if (inside && base::trim_start(line).starts_with("runs:")) {
      out.emplace_back("runs: here");
      done = true;
    } else {
      out.emplace_back(line);
    }
  }
  if (inside && !done) out.emplace_back("runs: here");
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

std::string append_area_section(std::string_view areas_text, std::string_view area) {
  std::string text =
      base::trim(areas_text).empty() ? std::string("---\nrecord: areas\n---\n# Areas\n") : std::string(areas_text);
  if (!text.ends_with('\n')) text += '\n';
  text += "\n## " + std::string(area) + "\nruns: here\n";
  return text;
}

}  // namespace qm::decisions
