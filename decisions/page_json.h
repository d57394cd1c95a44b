// Members of the JSON objects the desktop page reads: an absent text is
// written as null.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_writer.h"

namespace qm::decisions {

inline void write_text_member(json::Writer& out, std::string_view key, const std::optional<std::string>& value) {
  out.key(key);
  value ? out.string(*value) : out.null();
}

inline void write_flag_member(json::Writer& out, std::string_view key, bool value) {
  out.key(key);
  out.boolean(value);
}

inline void write_texts_member(json::Writer& out, std::string_view key, const std::vector<std::string>& values) {
  out.key(key);
  out.begin_array();
  for (const auto& v : values) out.string(v);
  out.end_array();
}

}  // namespace qm::decisions
