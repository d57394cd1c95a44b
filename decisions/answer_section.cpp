#include "decisions/answer_section.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace qm::decisions {

std::string answer_section(std::string_view body) {
  bool collecting = false;
  std::vector<std::string_view> collected;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    std::string_view line = body.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 3 && line.starts_with("## ")) {
      // Every heading ends what was collected; only an answer heading starts afresh.
      std::string_view heading = line;
      while (heading.starts_with("## ")) heading.remove_prefix(3);
      collecting = heading.starts_with("Answer");
      collected.clear();
    } else if (collecting) {
      collected.push_back(line);
    }
  }
  if (!collecting) return {};
  std::string joined;
  for (std::size_t i = 0; i < collected.size(); ++i) joined += (i ? "\n" : "") + std::string(collected[i]);
  return std::string(base::trim(joined));
}

}  // namespace qm::decisions
