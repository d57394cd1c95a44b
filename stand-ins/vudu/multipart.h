// A multipart/form-data body read as it arrives: each part's data is handed
// on in pieces, so a recording of hundreds of megabytes never sits in memory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "stand-ins/vudu/http_wire.h"

namespace qm::vudu {

struct PartInfo {
  std::string name;
  std::optional<std::string> filename;
};

struct PartHandler {
  // Called at the start of each part; its data follows through `data`.
  std::function<Result<void>(const PartInfo&)> begin;
  std::function<Result<void>(std::string_view)> data;
};

// The boundary of a "multipart/form-data; boundary=..." content type.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Reads the whole body of `conn` as multipart parts with `boundary`.
Result<void> read_multipart(Connection& conn, std::string_view boundary, const PartHandler& handler);

}  // namespace qm::vudu
