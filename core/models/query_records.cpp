#include "core/models/query_records.h"

#include <algorithm>

namespace qm::models {

std::uint64_t log_tail_lines(const LogsQuery& query) {
  if (!query.lines) return 200;
  return std::clamp<std::uint64_t>(*query.lines, 10, 5000);
}

}  // namespace qm::models
