// Unicode character properties and case mapping, over ICU. The only module
// that includes an ICU header.
//
//   qm::base::unicode_lower("ÖL Σ")  // "öl σ" (full lower-casing, final sigma rule)
//   qm::base::is_alphabetic(U'é')    // true
//
// Texts are UTF-8; ill-formed bytes read as U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::base {

// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

// General category Nd, Nl or No (decimal digits, letter numbers, other numbers).
bool is_numeric(char32_t c);

// False for what shows no glyph of its own and would hide or disguise text:
// controls, format characters (U+200B, bidirectional marks, U+FEFF), line
// and paragraph separators, private-use, unassigned and non-characters.
// Spaces of every width count as printable.
bool is_printable(char32_t c);

// The script a letter is written in, for telling scripts apart inside one
// word: 0 for a character every script uses (digits, punctuation, spaces,
// combining marks). Han, Hiragana, Katakana, Bopomofo and Hangul count as
// one script, as Japanese, Chinese and Korean words mix them.
int writing_script(char32_t c);
// Whether letters of the scripts `a` and `b` stand together in one word of
// ordinary text: the same script, or Latin beside the East Asian one
// ("Tシャツ").
bool scripts_share_words(int a, int b);

// True for a character that combines with the one before it (a combining
// mark, a variation selector).
bool is_grapheme_extend(char32_t c);

// The text split into its extended grapheme clusters (Unicode text
// segmentation), each a piece of `text`.
std::vector<std::string_view> grapheme_clusters(std::string_view text);

// Full Unicode lower-casing (root locale), as "to lower case" of the standard.
std::string unicode_lower(std::string_view text);
// Full Unicode upper-casing (root locale): "ß" becomes "SS".
std::string unicode_upper(std::string_view text);
// `text` with its first letter (its first grapheme cluster) upper-cased by
// the rules of `language` ("tr": "i" becomes "İ"), the rest as it was: a
// word that starts a sentence.
std::string upper_first_letter(std::string_view text, std::string_view language);

// `text` with only its ASCII letters A-Z lower-cased (or upper-cased).
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

}  // namespace qm::base
