#include "base/unicode.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

#include "base/text.h"

namespace qm::base {

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
  const auto cat = u_charType(static_cast<UChar32>(c));
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool is_printable(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

int writing_script(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  if (U_FAILURE(status)) return 0;
  switch (script) {
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
    case USCRIPT_UNKNOWN:
      return 0;
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_BOPOMOFO:
    case USCRIPT_HANGUL:
    case USCRIPT_KATAKANA_OR_HIRAGANA:
      return USCRIPT_HAN;
    default:
      return script;
  }
}

bool scripts_share_words(int a, int b) {
  if (a == b) return true;
  return (a == USCRIPT_LATIN && b == USCRIPT_HAN) || (a == USCRIPT_HAN && b == USCRIPT_LATIN);
}

bool is_grapheme_extend(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0; }

std::vector<std::string_view> grapheme_clusters(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
  if (U_FAILURE(status)) {
    // Without a break iterator every byte sequence stays one piece.
    out.push_back(text);
  } else {
    // Over UTF-8 text the iterator's positions are byte offsets.
    std::int32_t start = ubrk_first(it);
    for (std::int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
      out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
  }
  if (it) ubrk_close(it);
  if (ut) utext_close(ut);
  return out;
}

namespace {

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Full case mapping of a UTF-8 text through ICU, by the rules of `language`
// (a language's own, as Turkish "i" to "İ", else the root's); `fallback`
// maps ASCII under the root's rules.
std::string map_case(std::string_view text, CaseMap map, std::string (*fallback)(std::string_view),
                     const std::string& language = {}) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii && language.empty()) return fallback(text);

  std::vector<UChar> in;
  in.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Char d = decode_utf8_at(text, i);
    i += d.len;
    if (d.cp >= 0x10000) {
      in.push_back(static_cast<UChar>(U16_LEAD(d.cp)));
      in.push_back(static_cast<UChar>(U16_TRAIL(d.cp)));
    } else {
      in.push_back(static_cast<UChar>(d.cp));
    }
  }
  // Case mapping can grow a text (İ becomes i and a combining dot, ß becomes SS).
  std::vector<UChar> out(in.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = map(out.data(), static_cast<int32_t>(out.size()), in.data(), static_cast<int32_t>(in.size()),
                        language.c_str(), &status);
  if (U_FAILURE(status)) return fallback(text);
  std::string result;
  result.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(out.data(), i, n, c);
    append_utf8(result, static_cast<char32_t>(c));
  }
  return result;
}

}  // namespace

std::string unicode_lower(std::string_view text) { return map_case(text, u_strToLower, ascii_lower); }
std::string unicode_upper(std::string_view text) { return map_case(text, u_strToUpper, ascii_upper); }

std::string upper_first_letter(std::string_view text, std::string_view language) {
  const std::vector<std::string_view> clusters = grapheme_clusters(text);
  if (clusters.empty()) return std::string(text);
  const std::string_view first = clusters.front();
  return map_case(first, u_strToUpper, ascii_upper, std::string(language)) + std::string(text.substr(first.size()));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace qm::base
