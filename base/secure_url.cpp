#include "base/secure_url.h"

#include <algorithm>
#include <string>

namespace qm::base {

bool is_https_or_loopback_http(std::string_view url) {
  std::string lower(url);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.starts_with("https://")) return lower.size() > 8;
  for (std::string_view loopback : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (!lower.starts_with(loopback)) continue;
    std::string_view rest = std::string_view(lower).substr(loopback.size());
    // Only digits may follow the colon: "http://127.0.0.1:1@host" names
    // another host, with "127.0.0.1:1" as its user name.
    if (!rest.empty() && rest.front() == ':') {
      rest.remove_prefix(1);
      std::size_t digits = 0;
      while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
      if (digits == 0) return false;
      rest.remove_prefix(digits);
    }
    if (rest.empty() || rest.front() == '/') return true;
  }
  return false;
}

}  // namespace qm::base
