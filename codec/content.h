// Buffered content: a JSON value kept in a neutral form for a reader that
// comes later (the members of an internally tagged enumeration around its tag,
// the members a record captures for a flattened part, the value an untagged
// enumeration tries its forms on). Unlike json::Value, a map keeps its entries
// in the order met, repeated keys included; numbers keep their kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/json_value.h"

namespace qm::json {
struct Number;
}

namespace qm::codec {

struct ContentEntry;

struct Content {
  json::Kind kind = json::Kind::null;  // null is the unit content
  union {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  std::string s;
  std::vector<Content> seq;
  std::vector<ContentEntry> map;

  // The copies, moves and destructor are defined in content.cpp: inline, each
  // file that holds a Content compiles them and the vectors they recurse into
  // again (a hundred files of the libraries and tests).
  Content();
  Content(const Content&);
  Content(Content&&) noexcept;
  Content& operator=(const Content&);
  Content& operator=(Content&&) noexcept;
  ~Content();

  static Content from_value(json::Value value);
  static Content from_number(const json::Number& n);
  // Repeated map keys: the later value wins, as in a parsed JSON object.
  json::Value to_value() &&;
};

struct ContentEntry {
  std::string key;
  Content value;
};

inline Content::Content() : u(0) {}

}  // namespace qm::codec
