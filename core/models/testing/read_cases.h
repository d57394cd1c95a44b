// Tables of reader cases for record tests: a reader, the JSON it is given and
// "ok" or the exact failure text it must give.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "codec/json_reader.h"

namespace qm::models::testing {

// "ok", or the failure text of reading `json` as a parsed value.
template <class T>
std::string from_value(std::string_view json) {
  auto value = json::parse(json);
  if (!value) return "unparsable test input: " + value.error().display();
  auto read = codec::read_from_value<T>(std::move(*value));
  return read ? "ok" : read.error().display();
}

struct Case {
  std::string name;
  std::function<std::string(std::string_view)> read;
  std::string json;
  std::string expected;  // "ok" or the exact failure text
};

inline void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.name << ": " << c.json;
}

}  // namespace qm::models::testing
