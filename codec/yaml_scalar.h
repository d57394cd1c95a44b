// What a YAML scalar's text means under the YAML 1.2 core schema: the null,
// boolean, integer and float forms, the typing of an untagged plain scalar,
// how a scalar is named in a failure text ("integer `5`", "string \"x\""),
// and the style in which the writer asks for a text value so that it reads
// back as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "codec/yaml_event.h"

namespace qm::codec::yaml {

// "~", "null", "Null", "NULL" (not the empty text).
bool is_null_word(std::string_view text);
// "true", "True", "TRUE", "false", "False", "FALSE".
std::optional<bool> parse_bool(std::string_view text);
// Two or more digits starting with 0 after an optional sign ("007", "-0123"):
// neither an integer nor a float.
bool digits_but_not_number(std::string_view text);

// An integer form: optional "+" or "-", then decimal digits (no leading
// zero), or "0x", "0o", "0b" and digits of that base. The magnitude must fit
// 128 bits.
struct IntegerText {
  bool negative = false;
  unsigned __int128 magnitude = 0;
};
std::optional<IntegerText> parse_integer(std::string_view text);
// The integer forms within range of the type; an unsigned text has no sign
// other than "+".
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
// ".inf" and its spellings (with an optional "+"), "-.inf", ".nan", or a
// finite decimal number with optional sign, fraction and exponent.
std::optional<double> parse_f64(std::string_view text);

// The value of an untagged plain scalar.
struct Null {
  friend bool operator==(Null, Null) = default;
};
struct BigInteger {  // an integer outside both 64-bit ranges
  IntegerText value;
  friend bool operator==(const BigInteger& a, const BigInteger& b) {
    return a.value.negative == b.value.negative && a.value.magnitude == b.value.magnitude;
  }
};
using Resolved = std::variant<Null, bool, std::uint64_t, std::int64_t, BigInteger, double, std::string_view>;
Resolved resolve_plain(std::string_view text);
// The value a scalar event stands for when nothing asks for a kind: a plain
// scalar without a tag (or with a local tag) is typed by resolve_plain; a
// scalar with a core tag whose text fits the tag has the tag's kind; every
// other scalar is its text.
Resolved resolve(const Event& scalar);

// Whether two events say the same: the same kind, tag and anchor; scalars
// with the same text where a plain one on one side reads as text when the
// other is quoted or a block, or plain null words on both sides. Collection
// styles do not count (an emitter may choose another).
bool same_meaning(const Event& a, const Event& b);

// How a failure text names what it found: "unit value", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string found(const Event& event);
std::string found(const Resolved& value);

// The style the writer asks of the emitter for a text value: a literal block
// for text with a line feed, single quotes for text that would read back as
// something else (null and boolean words, numbers, "0123"), else any style.
ScalarStyle text_style(std::string_view text);

}  // namespace qm::codec::yaml
