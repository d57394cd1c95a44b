// What the generic reader loop of codec.h asks of a source. A source owns how
// values are found, how failures get their position or path, and its depth
// budget; the loop owns presence, duplicates, missing fields, the array form
// and enumerations. The sources here: the JSON text pull parser
// (JsonTextSource: text order, " at line L column C"), a parsed json::Value
// and buffered Content (TreeSource: keys in the value's own order, no
// position). The YAML event cursor (yaml_source.h) is a fourth source with the
// same members.
//
// Failures: a source gives every failure it makes itself already placed
// (`positioned`). Failures the loop makes (missing, duplicate and unknown
// field, invalid length, unit-variant mismatches) start unplaced and are
// placed by the next end_record/end_seq/end_map that sees them, or by the
// entry point, exactly where the text reader then stands.
//
//   ReadResult<bool> read_bool(std::string_view expected);
//   ReadResult<json::Number> read_number(std::string_view expected);
//   ReadResult<std::string> read_string(std::string_view expected);
//       the next value as that kind, else "invalid type: <found>, expected <expected>"
//   ReadResult<bool> take_null();             null next: consumed, true
//   ReadStatus read_unit(std::string_view expected);  null only
//   ReadFailure fail_here(std::string text);  a loop failure placed where the source stands
//   ReadStatus begin_seq(std::string_view expected);
//   ReadResult<bool> next_element();          true: the source stands at the next element
//   std::size_t size_hint() const;            elements left, when known (else 0)
//   ReadStatus end_seq(ReadStatus body);      always called after begin_seq succeeded
//   ReadStatus begin_map(std::string_view expected);
//   ReadResult<std::optional<std::string_view>> next_key();  nullopt: no more members
//   ReadStatus before_value();                between a key and its value (the colon)
//   ReadStatus skip_value();                  drops the value after before_value()
//   ReadStatus end_map(ReadStatus body);
//   ReadResult<Shape> begin_record(std::string_view expected, bool array_form, bool variant);
//       an object, or (array_form) an array; `variant`: a struct variant's data
//   ReadStatus end_record(Shape shape, ReadStatus body);
//   ReadResult<json::Value> read_any();
//   ReadResult<Content> read_content();
//   ReadResult<EnumHead> begin_enum();        "word" or {"word": data}; then before_value()
//   ReadStatus end_enum(const EnumHead& head, ReadStatus body);
//   ReadResult<TaggedHead> read_tagged(std::string_view tag, std::string_view expected,
//                                      std::span<const std::string_view> words);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/content.h"
#include "codec/json_reader.h"
#include "codec/read_failure.h"

namespace qm::codec {

enum class Shape { object, array };

struct EnumHead {
  std::string_view word;  // valid until the source reads on
  bool keyed = false;     // {"word": data}: the data follows before_value()
};

struct TaggedHead {
  std::size_t index = 0;  // the variant the tag names
  Content rest;           // the other members (a map), or the elements after the tag (a sequence)
};

// Whether the first and the last sizeof(U) of the n bytes at a and at b are
// the same (n at least sizeof(U); the two loads may overlap).
template <class U>
inline bool same_ends(const char* a, const char* b, std::size_t n) {
  U a0, b0, a1, b1;
  std::memcpy(&a0, a, sizeof(U));
  std::memcpy(&b0, b, sizeof(U));
  std::memcpy(&a1, a + n - sizeof(U), sizeof(U));
  std::memcpy(&b1, b + n - sizeof(U), sizeof(U));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether the n bytes at a and at b are the same: short names (keys, words)
// compared with a few overlapping loads in place of a call to memcmp.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (; n > 16; a += 8, b += 8, n -= 8) {
      if (std::memcmp(a, b, 8) != 0) return false;
    }
    return same_ends<std::uint64_t>(a, b, n);
  }
  if (n >= 4) return same_ends<std::uint32_t>(a, b, n);
  if (n >= 2) return same_ends<std::uint16_t>(a, b, n);
  return n == 0 || *a == *b;
}

// Position of `word` in `words`, or -1.
inline int find_word(std::span<const std::string_view> words, std::string_view word) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].size() == word.size() && same_bytes(words[i].data(), word.data(), word.size()))
      return static_cast<int>(i);
  }
  return -1;
}

template <class S>
concept Source = requires(S& s, std::string_view sv, ReadStatus st, Shape sh, const EnumHead& h,
                          std::span<const std::string_view> words) {
  { s.read_bool(sv) } -> std::same_as<ReadResult<bool>>;
  { s.read_number(sv) } -> std::same_as<ReadResult<json::Number>>;
  { s.read_string(sv) } -> std::same_as<ReadResult<std::string>>;
  { s.take_null() } -> std::same_as<ReadResult<bool>>;
  { s.read_unit(sv) } -> std::same_as<ReadStatus>;
  { s.fail_here(std::string()) } -> std::same_as<ReadFailure>;
  { s.begin_seq(sv) } -> std::same_as<ReadStatus>;
  { s.next_element() } -> std::same_as<ReadResult<bool>>;
  { s.size_hint() } -> std::same_as<std::size_t>;
  { s.end_seq(st) } -> std::same_as<ReadStatus>;
  { s.begin_map(sv) } -> std::same_as<ReadStatus>;
  { s.next_key() } -> std::same_as<ReadResult<std::optional<std::string_view>>>;
  { s.before_value() } -> std::same_as<ReadStatus>;
  { s.skip_value() } -> std::same_as<ReadStatus>;
  { s.end_map(st) } -> std::same_as<ReadStatus>;
  { s.begin_record(sv, true, true) } -> std::same_as<ReadResult<Shape>>;
  { s.end_record(sh, st) } -> std::same_as<ReadStatus>;
  { s.read_any() } -> std::same_as<ReadResult<json::Value>>;
  { s.read_content() } -> std::same_as<ReadResult<Content>>;
  { s.begin_enum() } -> std::same_as<ReadResult<EnumHead>>;
  { s.end_enum(h, st) } -> std::same_as<ReadStatus>;
  { s.read_tagged(sv, sv, words) } -> std::same_as<ReadResult<TaggedHead>>;
};

}  // namespace qm::codec
