#include "core-lib/daemon/http/sse.h"

namespace qm::http {

std::string sse_message(std::string_view name, std::string_view data) {
  std::string out;
  out.reserve(name.size() + data.size() + 16);
  out.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
  return out;
}

}  // namespace qm::http
