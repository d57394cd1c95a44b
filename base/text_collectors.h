// Three small text operations that build a new text from their input in one
// pass and cannot fail: the characters of an amount that a number can hold,
// the word at the start of a text, and bytes read as ISO-8859-1.
#pragma once

#include <string>
#include <string_view>

namespace qm::base {

// The ASCII digits, '+', ',', '-' and '.' of `text`, in order; everything
// else (letters, spaces, no-break spaces, currency signs, parentheses, any
// non-ASCII character) dropped. No judgement on the result: which separator
// is the decimal one is the caller's choice.
std::string number_chars_only(std::string_view text);

// The longest prefix of `text` made of underscores, ASCII letters and digits,
// and non-ASCII characters that are Alphabetic or numeric (Nd, Nl, No).
std::string leading_word(std::string_view text);

// `bytes` read as ISO-8859-1: each byte the character of the same code point
// (0x80-0x9F are the C1 controls, not the Windows-1252 punctuation).
std::string latin1_to_text(std::string_view bytes);

}  // namespace qm::base
