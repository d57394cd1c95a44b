// Reading members of the daemon's JSON replies without trusting their shape:
// a member of something that is not an object is missing, a text or an
// integer of another type is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"

namespace qm::decisions {

inline const json::Value* member(const json::Value* object, std::string_view key) {
  return object && object->is_object() ? object->find(key) : nullptr;
}

inline std::optional<std::string> string_of(const json::Value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// A JSON integer within the signed 64-bit range.
inline std::optional<std::int64_t> integer_of(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::i64) return v->as_i64();
  if (v->kind() == json::Kind::u64 && v->as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v->as_u64());
  }
  return std::nullopt;
}

// An owned copy of the text under `key` when `value` is an object holding
// a non-empty text there; none otherwise.
inline std::optional<std::string> json_nonempty_text(const json::Value& value, std::string_view key) {
  auto text = string_of(member(&value, key));
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The member when it is an array.
inline const json::Array* array_of(const json::Value* object, std::string_view key) {
  const json::Value* v = member(object, key);
  return v && v->is_array() ? &v->as_array() : nullptr;
}

}  // namespace qm::decisions
