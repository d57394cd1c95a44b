#include "core-lib/services/retry.h"

#include <string>

namespace qm::services {

RetryKind parse_retry_kind(std::string_view word) {
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "audio") return RetryKind::audio;
  if (lower == "visual") return RetryKind::visual;
  if (lower == "all" || lower.empty()) return RetryKind::all;
  return RetryKind::unknown;
}

}  // namespace qm::services
