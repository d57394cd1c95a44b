// A YAML text read as a generic tree: scalars typed by the YAML 1.2 core
// schema, mappings in text order, locally tagged nodes kept with their tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/yaml_event.h"
#include "platform/error.h"

namespace qm::codec::yaml {

struct Value {
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Sequence, Mapping, Tagged };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  std::string text;                              // a string; the tag's name (without "!") of a tagged node
  std::vector<Value> items;                      // a sequence; the one tagged node
  std::vector<std::pair<Value, Value>> entries;  // a mapping, in text order, each key once

  static Value string(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
  }
  // The entry of a mapping whose key is the string `key`, or null.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;
};

// The node at the cursor as a generic tree (aliases replaced by a copy of the
// anchored node).
Result<Value> read_value(Cursor& cursor);
// The one document of a text; an empty document is null.
Result<Value> read_value(std::string_view text);
// The one document of a text as a mapping; an empty document or an empty
// plain scalar is the empty mapping, anything else fails expecting
// "a YAML mapping".
Result<Value> read_mapping(std::string_view text);

}  // namespace qm::codec::yaml
