// Test helpers for the tables of request and reply records: read a JSON text
// as the HTTP core reads a body (codec::read_document) and name the outcome.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codec/codec.h"

namespace qm::models::testing {

// The record a text reads as; a failure fails the test.
template <class T>
T read_ok(std::string_view text) {
  auto r = codec::read_document<T>(text);
  EXPECT_TRUE(r) << text << " -> " << (r ? "" : r.error().text);
  return r ? std::move(*r) : T{};
}

// The failure text of a text that does not fit the record (a well-formed
// text that reads, or is not well-formed, fails the test).
template <class T>
std::string refusal(std::string_view text) {
  auto r = codec::read_document<T>(text);
  if (r) return "read";
  EXPECT_FALSE(r.error().syntax) << text << " -> " << r.error().text;
  return r.error().text;
}

// The failure text of a text that is not well-formed JSON for the reader.
template <class T>
std::string malformed(std::string_view text) {
  auto r = codec::read_document<T>(text);
  if (r) return "read";
  EXPECT_TRUE(r.error().syntax) << text << " -> " << r.error().text;
  return r.error().text;
}

}  // namespace qm::models::testing
