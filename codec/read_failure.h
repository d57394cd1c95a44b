// Failures of the record readers and their fixed texts ("invalid type: ...",
// "missing field `x`", ...). A failure is one text; readers of JSON text add
// " at line L column C" once, where the text reader stands when it is fixed.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace qm::codec {

struct ReadFailure {
  std::string text;
  bool positioned = false;  // the position suffix is already there (or never comes)
  bool syntax = false;      // the text is not well-formed JSON (else it does not fit the record)
  bool pathed = false;      // the path prefix is already there (or never comes)
};

template <class T>
using ReadResult = std::expected<T, ReadFailure>;
using ReadStatus = std::expected<void, ReadFailure>;

inline std::unexpected<ReadFailure> failure(std::string text) {
  return std::unexpected<ReadFailure>(ReadFailure{std::move(text), false});
}

// Found-texts: what the reader met.
namespace found {
inline std::string null() { return "null"; }
std::string boolean(bool v);
std::string integer(std::uint64_t v);
std::string integer(std::int64_t v);
std::string floating(double v);
std::string string(std::string_view v);
inline std::string sequence() { return "sequence"; }
inline std::string map() { return "map"; }
inline std::string unit_variant() { return "unit variant"; }
}  // namespace found

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::uint64_t count, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// A credential's value that does not fit its field names the field and never
// shows the value: "invalid value for the credential `token`, which is not
// shown". A position already on the failure stays; a failure that quotes
// nothing it found ("invalid type: null, expected a sequence"), or one of the
// text's form (malformed JSON), holds no value and is kept as it is.
ReadFailure hide_secret_value(ReadFailure failure, std::string_view key);
// `keys` empty: "..., there are no fields".
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
// `words` empty: "..., there are no variants".
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);
// `a` alone; `a` or `b`; one of `a`, `b`, `c`.
std::string one_of(std::span<const std::string_view> names);

// "struct Name with N elements" ("element" when N is 1).
std::string length_text(std::string_view expected, std::size_t field_count);

}  // namespace qm::codec
