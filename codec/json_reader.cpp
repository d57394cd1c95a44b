#include "codec/json_reader.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <array>
#include <limits>

#include "codec/json_bytes.h"
#include "base/text.h"

namespace qm::json {

using codec::ReadFailure;
using codec::ReadResult;
using codec::ReadStatus;

namespace {

std::unexpected<ReadFailure> fail(ReadFailure f) { return std::unexpected<ReadFailure>(std::move(f)); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool valid_utf8(std::string_view s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    // Plain ASCII eight bytes at a time.
    if (end - p >= 8 && bytes::all_ascii(bytes::load8(reinterpret_cast<const char*>(p)))) {
      p += 8;
      continue;
    }
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += extra + 1;
  }
  return true;
}

// Every whole number up to this one is an exact float.
constexpr std::uint64_t kExactFloatDigits = std::uint64_t{1} << 53;

// 1e0 to 1e22: every one an exact float.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Byte order of two keys (as std::string's), eight bytes at a time.
bool key_less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = __builtin_bswap64(bytes::load8(a.data() + i));
    std::uint64_t y = __builtin_bswap64(bytes::load8(b.data() + i));
    if (x != y) return x < y;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// The keys of member slots: places in the text or in the key arena.
template <class Member>
struct Keys {
  std::string_view text;
  std::string_view arena;
  std::string_view operator()(const Member& m) const {
    return std::string_view((m.key_in_arena ? arena.data() : text.data()) + m.key_at, m.key_size);
  }
};

}  // namespace

int TextReader::skip_ws() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++index_;
  }
  return -1;
}

ReadFailure TextReader::at(std::string_view text, std::size_t index) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (text_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  ReadFailure f{std::string(text), true};
  f.text += " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
  return f;
}

ReadFailure TextReader::fix(ReadFailure f) const {
  if (f.positioned) return f;
  ReadFailure placed = at(f.text, index_);
  placed.syntax = f.syntax;
  placed.pathed = f.pathed;
  return placed;
}

ReadStatus TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return fail(error(kEofWhileParsingValue));
    char c = text_[index_++];
    if (c != expected) return fail(error(kExpectedIdent));
  }
  return {};
}

namespace {

// Whether a digit of [p, end) (digits and a point) is not zero.
bool any_nonzero_digit(const char* p, const char* end) {
  for (; p != end; ++p) {
    if (*p >= '1' && *p <= '9') return true;
  }
  return false;
}

}  // namespace

ReadResult<Number> TextReader::parse_number() {
  // The digits are read through a local pointer; index_ is set where the
  // number ends or fails, so the failures are placed as the byte reads were.
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* p = data + index_;
  const char* const start = p;
  auto digit_at = [end](const char* q) { return q != end && is_digit(*q); };
  auto failed = [&](std::string_view text) {
    index_ = static_cast<std::size_t>(p - data);
    return fail(error(text));
  };
  auto failed_on_next = [&](std::string_view text) {
    index_ = static_cast<std::size_t>(p - data);
    return fail(peek_error(text));
  };
  bool positive = true;
  if (p != end && *p == '-') {
    ++p;
    positive = false;
  }
  if (p == end) return failed(kEofWhileParsingValue);
  const char* const digits_start = p;
  const char first = *p++;
  std::uint64_t significand = 0;
  bool beyond_u64 = false;  // a whole number too large for 64 bits
  if (first == '0') {
    if (digit_at(p)) return failed_on_next(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    // Nineteen digits always fit in 64 bits; past them each digit is checked.
    const char* const fits = end - p > 18 ? p + 18 : end;
    while (p != fits && is_digit(*p)) significand = significand * 10 + static_cast<std::uint64_t>(*p++ - '0');
    while (digit_at(p)) {
      std::uint64_t next;
      if (!beyond_u64 && (__builtin_mul_overflow(significand, 10, &next) ||
                          __builtin_add_overflow(next, static_cast<std::uint64_t>(*p - '0'), &next))) {
        beyond_u64 = true;
      } else if (!beyond_u64) {
        significand = next;
      }
      ++p;
    }
  } else {
    return failed(kInvalidNumber);
  }
  const char* const int_end = p;
  if ((p == end || (*p != '.' && *p != 'e' && *p != 'E')) && !beyond_u64) [[likely]] {
    index_ = static_cast<std::size_t>(p - data);
    if (positive) return Number::from_u64(significand);
    // -0 and values below the signed range are floats.
    if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
      return Number::from_f64(-static_cast<double>(significand));
    }
    return Number::from_i64(static_cast<std::int64_t>(0 - significand));
  }
  // Every digit, fraction included, as one whole number while it stays exact
  // as a float: with a small power of ten it gives the float in one exact
  // operation, without reading the text again.
  std::uint64_t digits = significand;
  bool digits_exact = !beyond_u64 && significand <= kExactFloatDigits;
  std::int64_t fraction_digits = 0;
  if (p != end && *p == '.') {
    ++p;
    const char* const fraction_start = p;
    while (digit_at(p)) {
      if (digits <= kExactFloatDigits / 10) {
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
      } else {
        digits_exact = false;
      }
      ++p;
    }
    fraction_digits = p - fraction_start;
    if (fraction_digits == 0) {
      if (p == end) return failed_on_next(kEofWhileParsingValue);
      return failed_on_next(kInvalidNumber);
    }
  }
  const char* const mantissa_end = p;
  std::int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool positive_exp = true;
    if (p != end && *p == '+') {
      ++p;
    } else if (p != end && *p == '-') {
      ++p;
      positive_exp = false;
    }
    if (p == end) return failed(kEofWhileParsingValue);
    char c = *p++;
    if (!is_digit(c)) return failed(kInvalidNumber);
    exponent = c - '0';
    while (digit_at(p)) {
      exponent = exponent * 10 + (*p++ - '0');
      if (exponent > std::numeric_limits<std::int32_t>::max()) [[unlikely]] {
        // An exponent beyond 32 bits: infinity is refused, anything else is zero.
        if (positive_exp && any_nonzero_digit(digits_start, mantissa_end)) return failed(kNumberOutOfRange);
        while (digit_at(p)) ++p;
        index_ = static_cast<std::size_t>(p - data);
        return Number::from_f64(positive ? 0.0 : -0.0);
      }
    }
    if (!positive_exp) exponent = -exponent;
  }
  index_ = static_cast<std::size_t>(p - data);
  if (digits_exact && digits <= kExactFloatDigits) {
    // Both the digits and the power of ten are exact floats, so one
    // multiplication or division rounds once: the nearest float, as the
    // full conversion would find it.
    const std::int64_t scale = exponent - fraction_digits;
    if (scale >= -22 && scale <= 22) {
      double value = static_cast<double>(digits);
      value = scale < 0 ? value / kPowersOfTen[-scale] : value * kPowersOfTen[scale];
      return Number::from_f64(positive ? value : -value);
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(start, p, value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // The place of the first significant digit: integer digits, or the
    // zeros that lead the fraction of a number below one.
    std::int64_t magnitude = exponent;
    if (first != '0') {
      magnitude += int_end - digits_start;
    } else {
      const char* q = int_end + 1;
      while (q < mantissa_end && *q == '0') ++q;
      magnitude -= q - (int_end + 1);
    }
    if (magnitude > 0) return fail(error(kNumberOutOfRange));
    value = positive ? 0.0 : -0.0;
  }
  return Number::from_f64(value);
}

ReadResult<std::uint16_t> TextReader::decode_hex_escape() {
  if (index_ + 4 > text_.size()) {
    index_ = text_.size();
    return fail(error(kEofWhileParsingString));
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(text_[index_++]);
    if (v < 0) return fail(error(kInvalidEscape));
    n = static_cast<std::uint16_t>((n << 4) + v);
  }
  return n;
}

ReadStatus TextReader::parse_unicode_escape() {
  auto n = decode_hex_escape();
  if (!n) return fail(n.error());
  if (*n >= 0xDC00 && *n <= 0xDFFF) return fail(error(kLoneLeadingSurrogate));
  if (*n < 0xD800 || *n > 0xDBFF) {
    base::append_utf8(scratch_, *n);
    return {};
  }
  std::uint16_t n1 = *n;
  for (char expected : {'\\', 'u'}) {
    if (index_ >= text_.size()) return fail(error(kEofWhileParsingString));
    char c = text_[index_++];
    if (c != expected) return fail(error(kUnexpectedEndOfHexEscape));
  }
  auto n2 = decode_hex_escape();
  if (!n2) return fail(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return fail(error(kLoneLeadingSurrogate));
  base::append_utf8(scratch_, ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000);
  return {};
}

ReadStatus TextReader::parse_escape() {
  if (index_ >= text_.size()) return fail(error(kEofWhileParsingString));
  char c = text_[index_++];
  switch (c) {
    case '"':
      scratch_.push_back('"');
      break;
    case '\\':
      scratch_.push_back('\\');
      break;
    case '/':
      scratch_.push_back('/');
      break;
    case 'b':
      scratch_.push_back('\b');
      break;
    case 'f':
      scratch_.push_back('\f');
      break;
    case 'n':
      scratch_.push_back('\n');
      break;
    case 'r':
      scratch_.push_back('\r');
      break;
    case 't':
      scratch_.push_back('\t');
      break;
    case 'u':
      return parse_unicode_escape();
    default:
      return fail(error(kInvalidEscape));
  }
  return {};
}

namespace {

// The first quote, backslash or control byte in [p, end) as
// bytes::find_string_stop finds it, with the first sixteen bytes (where most
// strings end) looked at inline.
[[gnu::always_inline]] inline const char* find_stop(const char* p, const char* end, bool& non_ascii) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i below_blank = _mm_set1_epi8(0x1F);
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                     _mm_cmpeq_epi8(_mm_max_epu8(v, below_blank), below_blank));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (stops != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(stops));
      if (highs & ((1u << k) - 1)) non_ascii = true;
      return p + k;
    }
    if (highs) non_ascii = true;
    p += 16;
  }
#endif
  return bytes::find_string_stop(p, end, non_ascii);
}

}  // namespace

ReadResult<std::string_view> TextReader::parse_string() {
  const char* const data = text_.data();
  const char* const start = data + index_;
  bool non_ascii = false;
  const char* const stop = find_stop(start, data + text_.size(), non_ascii);
  index_ = static_cast<std::size_t>(stop - data);
  if (stop == data + text_.size() || *stop != '"') [[unlikely]]
    return parse_escaped_string(start, non_ascii);
  ++index_;
  const std::string_view view(start, static_cast<std::size_t>(stop - start));
  // Text of ASCII bytes alone is valid as it is.
  if (non_ascii && !valid_utf8(view)) return fail(error(kInvalidUnicodeCodePoint));
  return view;
}

// What each escape of one letter stands for; zero for any other byte.
constexpr std::array<char, 256> kUnescaped = [] {
  std::array<char, 256> table{};
  // Each escape letter, then the byte it stands for.
  constexpr std::string_view kPairs = "\"\"\\\\//b\bf\fn\nr\rt\t";
  for (std::size_t k = 0; k < kPairs.size(); k += 2) table[static_cast<unsigned char>(kPairs[k])] = kPairs[k + 1];
  return table;
}();

// The rest of a string whose plain run from `run` ended at index_ on a byte
// other than its closing quote. The string is unescaped into the scratch
// buffer. Each plain run is checked for UTF-8 on its own: what an escape
// writes is always whole characters of valid UTF-8, so the runs are valid
// exactly when the whole string is. A string that is not fails only once its
// closing quote is read, as the failures of its escapes come first.
ReadResult<std::string_view> TextReader::parse_escaped_string(const char* run, bool non_ascii) {
  const char* const data = text_.data();
  const std::size_t n = text_.size();
  bool invalid = false;
  scratch_.clear();
  for (;;) {
    if (index_ == n) return fail(error(kEofWhileParsingString));
    const std::string_view plain(run, static_cast<std::size_t>(data + index_ - run));
    if (non_ascii && !valid_utf8(plain)) invalid = true;
    scratch_.append(plain);
    const char c = data[index_++];
    if (c == '"') {
      if (invalid) return fail(error(kInvalidUnicodeCodePoint));
      return std::string_view(scratch_);
    }
    if (c != '\\') return fail(error(kControlCharacter));
    // An escape of one letter is written here; \u and bad escapes go
    // through parse_escape.
    if (const char letter = index_ < n ? kUnescaped[static_cast<unsigned char>(data[index_])] : '\0') {
      ++index_;
      scratch_.push_back(letter);
    } else if (auto s = parse_escape(); !s) {
      return fail(s.error());
    }
    run = data + index_;
    non_ascii = false;
    index_ = static_cast<std::size_t>(find_stop(run, data + n, non_ascii) - data);
  }
}

ReadStatus TextReader::ignore_string() {
  const std::size_t n = text_.size();
  const char* data = text_.data();
  bool non_ascii = false;
  for (;;) {
    index_ = static_cast<std::size_t>(bytes::find_string_stop(data + index_, data + n, non_ascii) - data);
    if (index_ == n) return fail(error(kEofWhileParsingString));
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c != '\\') return fail(error(kControlCharacter));
    ++index_;
    if (index_ >= n) return fail(error(kEofWhileParsingString));
    char e = text_[index_++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      case 'u':
        if (auto h = decode_hex_escape(); !h) return fail(h.error());
        break;
      default:
        return fail(error(kInvalidEscape));
    }
  }
}

ReadStatus TextReader::ignore_number() {
  int c = index_ < text_.size() ? static_cast<unsigned char>(text_[index_++]) : 0;
  if (c == '0') {
    if (is_digit(peek())) return fail(peek_error(kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return fail(error(kInvalidNumber));
  }
  if (peek() == '.') {
    eat();
    bool digit = false;
    while (is_digit(peek())) {
      eat();
      digit = true;
    }
    if (!digit) return fail(peek_error(kInvalidNumber));
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    int d = index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : 0;
    if (index_ < text_.size()) ++index_;
    if (!is_digit(d)) return fail(error(kInvalidNumber));
    while (is_digit(peek())) eat();
  }
  return {};
}

ReadStatus TextReader::ignore_value() { return skip_value(false); }
ReadStatus TextReader::check_value() { return skip_value(true); }

ReadStatus TextReader::skip_value(bool limit_depth) {
  skip_stack_.clear();
  char enclosing = 0;
  for (;;) {
    int c = peek_ws();
    if (c < 0) return fail(peek_error(kEofWhileParsingValue));
    char frame = 0;
    if (limit_depth && (c == '[' || c == '{') &&
        static_cast<int>(skip_stack_.size() + (enclosing ? 2 : 1)) >= remaining_depth_) {
      return fail(peek_error(kRecursionLimitExceeded));
    }
    switch (c) {
      case 'n':
        eat();
        if (auto s = parse_ident("ull"); !s) return s;
        break;
      case 't':
        eat();
        if (auto s = parse_ident("rue"); !s) return s;
        break;
      case 'f':
        eat();
        if (auto s = parse_ident("alse"); !s) return s;
        break;
      case '-':
        eat();
        if (auto s = ignore_number(); !s) return s;
        break;
      case '"':
        eat();
        if (auto s = ignore_string(); !s) return s;
        break;
      case '[':
      case '{':
        if (enclosing) skip_stack_.push_back(enclosing);
        enclosing = 0;
        eat();
        frame = static_cast<char>(c);
        break;
      default:
        if (is_digit(c)) {
          if (auto s = ignore_number(); !s) return s;
          break;
        }
        return fail(peek_error(kExpectedValue));
    }
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!skip_stack_.empty()) {
      frame = skip_stack_.back();
      skip_stack_.pop_back();
      accept_comma = true;
    } else {
      return {};
    }
    for (;;) {
      int p = peek_ws();
      if (p == ',' && accept_comma) {
        eat();
        break;
      }
      if ((p == ']' && frame == '[') || (p == '}' && frame == '{')) {
        eat();
        if (skip_stack_.empty()) return {};
        frame = skip_stack_.back();
        skip_stack_.pop_back();
        accept_comma = true;
        continue;
      }
      if (p < 0) return fail(peek_error(frame == '[' ? kEofWhileParsingList : kEofWhileParsingObject));
      if (accept_comma) return fail(peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
      break;
    }
    if (frame == '{') {
      int p = peek_ws();
      if (p == '"') {
        eat();
      } else if (p < 0) {
        return fail(peek_error(kEofWhileParsingObject));
      } else {
        return fail(peek_error(kKeyMustBeAString));
      }
      if (auto s = ignore_string(); !s) return s;
      p = peek_ws();
      if (p == ':') {
        eat();
      } else if (p < 0) {
        return fail(peek_error(kEofWhileParsingObject));
      } else {
        return fail(peek_error(kExpectedColon));
      }
    }
    enclosing = frame;
  }
}

ReadStatus TextReader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    eat();
    if (peek_ws() == ']') return fail(peek_error(kTrailingComma));
    return fail(peek_error(kTrailingCharacters));
  }
  if (c < 0) return fail(peek_error(kEofWhileParsingList));
  return fail(peek_error(kTrailingCharacters));
}

ReadStatus TextReader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return {};
  }
  if (c == ',') return fail(peek_error(kTrailingComma));
  if (c < 0) return fail(peek_error(kEofWhileParsingObject));
  return fail(peek_error(kTrailingCharacters));
}

ReadStatus TextReader::parse_object_colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return {};
  }
  if (c < 0) return fail(peek_error(kEofWhileParsingObject));
  return fail(peek_error(kExpectedColon));
}

ReadStatus TextReader::end() {
  if (peek_ws() >= 0) return fail(peek_error(kTrailingCharacters));
  return {};
}

ReadFailure TextReader::peek_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      eat();
      if (auto s = parse_ident("ull"); !s) return s.error();
      found = codec::found::null();
      break;
    case 't':
      eat();
      if (auto s = parse_ident("rue"); !s) return s.error();
      found = codec::found::boolean(true);
      break;
    case 'f':
      eat();
      if (auto s = parse_ident("alse"); !s) return s.error();
      found = codec::found::boolean(false);
      break;
    case '"': {
      eat();
      auto s = parse_string();
      if (!s) return s.error();
      found = codec::found::string(*s);
      break;
    }
    case '[':
      found = codec::found::sequence();
      break;
    case '{':
      found = codec::found::map();
      break;
    default:
      if (peek() == '-' || is_digit(peek())) {
        auto n = parse_number();
        if (!n) return n.error();
        found = n->found();
        break;
      }
      return peek_error(kExpectedValue);
  }
  return data_error(codec::invalid_type(found, expected));
}

namespace {

// How build_tree makes each kind of tree: json::Value (objects sorted, a
// repeated key keeps its last value; see TextReader::object_of) and Content
// (members in text order, repeats kept, built from the slots of its stacks:
// see TextReader::TextSlot; `key(m)` gives a member slot's key).
template <class Tree>
struct Build;

template <>
struct Build<Value> {
  static Value make(std::nullptr_t) { return Value(); }
  static Value make(bool b) { return Value(b); }
  static Value make(std::string_view s) { return Value(s); }
  static Value make(const Number& n) { return n.to_value(); }
};

// Byte order of two members' keys: most pairs differ in their first eight
// bytes, taken as one number each; only keys that share them are compared
// whole.
bool key_before(std::uint64_t a_prefix, const Member& a, std::uint64_t b_prefix, const Member& b) {
  if (a_prefix != b_prefix) return a_prefix < b_prefix;
  return key_less(a.first.view(), b.first.view());
}

// The sorted order of the members of an object (stable: of equal keys, the
// one first in the text first) as places into `order`; answers whether they
// were already in order, each key once.
bool sort_large(const Member* first, std::uint32_t n, std::vector<std::uint32_t>& order) {
  bool ascending = true;
  for (std::uint32_t k = 0; k < n; ++k) {
    order[k] = k;
    if (k && ascending) ascending = key_less(first[k - 1].first.view(), first[k].first.view());
  }
  if (!ascending) {
    std::stable_sort(order.begin(), order.end(), [first](std::uint32_t a, std::uint32_t b) {
      return key_less(first[a].first.view(), first[b].first.view());
    });
  }
  return ascending;
}

// The small objects that make up most documents: an insertion sort (stable)
// of places on the C++ stack, each with its key's prefix.
constexpr std::uint32_t kSmallObject = 32;
bool sort_small(const Member* first, std::uint32_t n, std::vector<std::uint32_t>& order) {
  struct Place {
    std::uint64_t prefix;
    std::uint32_t index;
  };
  std::array<Place, kSmallObject> places;
  auto less = [first](const Place& a, const Place& b) {
    return key_before(a.prefix, first[a.index], b.prefix, first[b.index]);
  };
  bool ascending = true;
  for (std::uint32_t k = 0; k < n; ++k) {
    places[k] = {first[k].first.prefix8(), k};
    if (k && ascending) ascending = less(places[k - 1], places[k]);
  }
  if (!ascending) {
    for (std::uint32_t k = 1; k < n; ++k) {
      Place moving = places[k];
      std::uint32_t j = k;
      for (; j > 0 && less(moving, places[j - 1]); --j) places[j] = places[j - 1];
      places[j] = moving;
    }
  }
  for (std::uint32_t k = 0; k < n; ++k) order[k] = places[k].index;
  return ascending;
}

template <>
struct Build<codec::Content> {
  using Content = codec::Content;
  static Content make(std::nullptr_t) { return Content(); }
  static Content make(bool b) {
    Content out;
    out.kind = Kind::boolean;
    out.b = b;
    return out;
  }
  static Content make(std::string_view s) {
    Content out;
    out.kind = Kind::string;
    out.s.assign(s);
    return out;
  }
  static Content make(const Number& n) { return Content::from_number(n); }
  template <class Slot>
  static Content take(Slot& slot) {
    return slot.text ? make(std::string_view(slot.text, slot.size)) : std::move(slot.value);
  }
  template <class It>
  static Content array(It first, It last) {
    Content out;
    out.kind = Kind::array;
    out.seq.reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) out.seq.push_back(take(*first));
    return out;
  }
  template <class It, class Key>
  static Content object(It first, It last, const Key& key) {
    Content out;
    out.kind = Kind::object;
    out.map.reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) out.map.push_back({std::string(key(*first)), take(first->value)});
    return out;
  }
};

}  // namespace

// A scalar onto a content stack of open containers: a string with no escape
// as its place in the text, anything else made there.
template <class Tree, class A>
void TextReader::push_slot(std::vector<TextSlot<Tree>>& slots, const A& a) {
  if constexpr (std::is_same_v<A, std::string_view>) {
    if (a.data() != scratch_.data()) {
      slots.push_back({Tree(), a.data(), a.size()});
      return;
    }
  }
  slots.push_back({Build<Tree>::make(a)});
}

Value TextReader::array_of(Value* first, std::size_t n) {
  Array out;
  if (n == 0) return Value(std::move(out));
  out.grow_to(n);
  std::memcpy(static_cast<void*>(out.items()), static_cast<const void*>(first), n * sizeof(Value));
  out.h_->size = static_cast<std::uint32_t>(n);
  return Value(std::move(out));
}

// The members in sorted order (the shape's, when the object has the keys of
// the shape's last object), the last of equal keys kept.
Value TextReader::object_of(Member* first, std::size_t count, Shape& shape, bool foretold) {
  if (count > 0xffff'ffffu) throw std::length_error("json: too many elements");
  const auto n = static_cast<std::uint32_t>(count);
  bool same = foretold;
  if (!same) {
    same = shape.valid && shape.keys.size() == n;
    for (std::uint32_t k = 0; same && k < n; ++k) same = first[k].first == shape.keys[k].key;
  }
  if (!same) {
    shape.valid = false;
    shape.order.resize(n);
    shape.ascending = n <= kSmallObject ? sort_small(first, n, shape.order) : sort_large(first, n, shape.order);
    shape.unique = true;
    for (std::uint32_t k = 1; k < n && !shape.ascending && shape.unique; ++k) {
      shape.unique = !(first[shape.order[k - 1]].first == first[shape.order[k]].first);
    }
    shape.keys.resize(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      ShapeKey& e = shape.keys[k];
      e.key = first[k].first;
      const std::string_view key = e.key.view();
      bool non_ascii = false;
      e.mask = 0;
      if (key.size() > Str::kInline ||
          bytes::find_string_stop(key.data(), key.data() + key.size(), non_ascii) != key.data() + key.size()) {
        continue;
      }
      // An inline key's view is its sixteen bytes, zero after the text.
      std::memcpy(e.bytes, key.data(), sizeof e.bytes);
      e.bytes[key.size()] = '"';
      e.length = static_cast<unsigned>(key.size()) + 1;
      e.mask = (1u << e.length) - 1;
    }
    shape.valid = true;
  }
  Object out;
  if (n == 0) return Value(std::move(out));
  Row<Member>& row = out.members_;
  row.grow_to(n);
  Member* items = row.items();
  if (shape.ascending) {
    std::memcpy(static_cast<void*>(items), static_cast<const void*>(first), n * sizeof(Member));
    row.h_->size = n;
    return Value(std::move(out));
  }
  if (shape.unique) {
    for (std::uint32_t k = 0; k < n; ++k) {
      std::memcpy(static_cast<void*>(items + k), static_cast<const void*>(first + shape.order[k]), sizeof(Member));
    }
    row.h_->size = n;
    return Value(std::move(out));
  }
  std::uint32_t kept = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    Member& m = first[shape.order[k]];
    if (kept > 0 && items[kept - 1].first == m.first) {
      Value& held = items[kept - 1].second;
      held.~Value();
      std::memcpy(static_cast<void*>(&held), static_cast<const void*>(&m.second), sizeof(Value));
      m.first.~Str();
      continue;
    }
    std::memcpy(static_cast<void*>(items + kept), static_cast<const void*>(&m), sizeof(Member));
    ++kept;
  }
  row.h_->size = kept;
  return Value(std::move(out));
}

// A whole number of at most eighteen digits with a byte after it (most
// numbers of a document), read in one pass as parse_number would read it;
// answers false, reading nothing, for any other number or text, which is
// left to parse_number. The byte at index_ is '-' or a digit.
bool TextReader::read_short_whole(Number& out) {
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* p = data + index_;
  const bool negative = *p == '-';
  p += negative;
  const char* const digits = p;
  const char* const limit = end - p > 18 ? p + 18 : end;
  std::uint64_t v = 0;
  while (p != limit && is_digit(*p)) v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
  const auto n = p - digits;
  if (n == 0 || p == end || (*digits == '0' && n > 1)) return false;
  const char next = *p;
  if (is_digit(next) || next == '.' || next == 'e' || next == 'E') return false;
  index_ = static_cast<std::size_t>(p - data);
  if (!negative) {
    out = Number::from_u64(v);
  } else if (v == 0) {
    out = Number::from_f64(-0.0);  // -0 is a float
  } else {
    out = Number::from_i64(static_cast<std::int64_t>(0 - v));
  }
  return true;
}

// Reads a value that is neither array nor object, starting at the byte `c`
// (white space skipped, nothing eaten), and hands `put` what it read: a
// std::nullptr_t, a bool, a string view (valid until the next string is
// read) or a Number. Answers false, reading nothing, when `c` starts no such
// value; a failure is kept in failure_.
template <class Put>
bool TextReader::read_scalar(int c, Put&& put) {
  auto failed = [this](ReadFailure f) {
    failure_ = std::move(f);
    return true;
  };
  switch (c) {
    case '"': {
      eat();
      auto s = parse_string();
      if (!s) return failed(std::move(s.error()));
      put(*s);
      return true;
    }
    case 'n':
      eat();
      if (auto s = parse_ident("ull"); !s) return failed(std::move(s.error()));
      put(nullptr);
      return true;
    case 't':
    case 'f':
      eat();
      if (auto s = parse_ident(c == 't' ? "rue" : "alse"); !s) return failed(std::move(s.error()));
      put(c == 't');
      return true;
    default:
      if (c == '-' || is_digit(c)) {
        if (Number whole; read_short_whole(whole)) {
          put(whole);
          return true;
        }
        auto n = parse_number();
        if (!n) return failed(std::move(n.error()));
        put(*n);
        return true;
      }
      return false;
  }
}

// A failure kept in failure_, and the null tree returned in place of a value.
template <class Tree>
Tree TextReader::failed_tree(ReadFailure f) {
  failure_ = std::move(f);
  return Tree();
}

// peek_ws, inlined where most of a document's bytes are read.
int TextReader::peek_ws_inline() {
  if (index_ < text_.size() && static_cast<unsigned char>(text_[index_]) > ' ') {
    return static_cast<int>(static_cast<unsigned char>(text_[index_]));
  }
  return skip_ws();
}

// An array, from its opening bracket: each element built on the element
// stack, then the array made from them in one go.
template <class Tree>
Tree TextReader::build_array() {
  using B = Build<Tree>;
  constexpr bool kValueTree = std::is_same_v<Tree, Value>;
  if (auto s = enter(); !s) return failed_tree<Tree>(std::move(s.error()));
  eat();
  auto& elements = element_stack<Tree>();
  const std::size_t base = elements.size();
  bool first = true;
  for (;;) {
    int p = peek_ws_inline();
    if (p == ']') break;
    if (p == ',' && !first) {
      eat();
      p = peek_ws_inline();
      if (p == ']') return failed_tree<Tree>(peek_error(kTrailingComma));
      if (p < 0) return failed_tree<Tree>(peek_error(kEofWhileParsingValue));
    } else if (first) {
      if (p < 0) return failed_tree<Tree>(peek_error(kEofWhileParsingList));
      first = false;
    } else {
      if (p < 0) return failed_tree<Tree>(peek_error(kEofWhileParsingList));
      return failed_tree<Tree>(peek_error(kExpectedListCommaOrEnd));
    }
    if constexpr (kValueTree) {
      // The nested value is made before the push: making it may grow the stack.
      if (!read_scalar(p, [&elements](const auto& a) { elements.emplace_back(B::make(a)); })) {
        elements.emplace_back(build_tree<Tree>());
      }
    } else if (!read_scalar(p, [this, &elements](const auto& a) { this->push_slot<Tree>(elements, a); })) {
      elements.push_back({build_tree<Tree>()});
    }
    if (failure_) return Tree();
  }
  eat();
  leave();
  if constexpr (kValueTree) {
    Value out = array_of(elements.data() + base, elements.size() - base);
    elements.forget(base);
    return out;
  } else {
    auto first_element = elements.begin() + static_cast<std::ptrdiff_t>(base);
    Tree out = B::array(first_element, elements.end());
    elements.erase(first_element, elements.end());
    return out;
  }
}

// An object, from its opening brace: each member built on the member stack
// (for a json::Value, its keys matched against those the shape of this depth
// foretells), then the object made from them in one go.
template <class Tree>
Tree TextReader::build_object() {
  using B = Build<Tree>;
  constexpr bool kValueTree = std::is_same_v<Tree, Value>;
  const std::size_t depth = static_cast<std::size_t>(kMaxDepth - remaining_depth_);
  if (auto s = enter(); !s) return failed_tree<Tree>(std::move(s.error()));
  eat();
  auto& members = member_stack<Tree>();
  const std::size_t base = members.size();
  const std::size_t arena_base = key_arena_.size();
  bool first = true;
  // Whether every key so far was the one the shape of this depth foretold.
  bool foretold = true;
  // The keys the shape of this depth foretells (it stays as it is until
  // this object closes).
  const ShapeKey* expected = nullptr;
  std::size_t expected_count = 0;
  if constexpr (kValueTree) {
    while (shapes_.size() <= depth) shapes_.push_back(std::make_unique<Shape>());
    const Shape& shape = *shapes_[depth];
    if (shape.valid) {
      expected = shape.keys.data();
      expected_count = shape.keys.size();
    }
  }
  for (;;) {
    int p = peek_ws_inline();
    if (p == '}') break;
    if (p == ',' && !first) {
      eat();
      p = peek_ws_inline();
    } else if (p < 0) {
      return failed_tree<Tree>(peek_error(kEofWhileParsingObject));
    } else if (first) {
      first = false;
    } else {
      return failed_tree<Tree>(peek_error(kExpectedObjectCommaOrEnd));
    }
    if (p != '"') {
      if (p == '}') return failed_tree<Tree>(peek_error(kTrailingComma));
      if (p < 0) return failed_tree<Tree>(peek_error(kEofWhileParsingValue));
      return failed_tree<Tree>(peek_error(kKeyMustBeAString));
    }
    eat();
    if constexpr (kValueTree) {
      // The member goes on the stack with its key made (before another
      // string reuses the scratch buffer) and a null value, filled in
      // once the value is read.
      const std::size_t slot = members.size() - base;
      const ShapeKey* e = slot < expected_count ? expected + slot : nullptr;
      if (e && e->mask && text_.size() - index_ >= 16 &&
          bytes::masked_equal16(text_.data() + index_, e->bytes, e->mask)) {
        members.emplace_back(e->key, nullptr);
        index_ += e->length;
      } else {
        foretold = false;
        expected_count = 0;
        auto k = parse_string();
        if (!k) return failed_tree<Tree>(std::move(k.error()));
        members.emplace_back(*k, nullptr);
      }
      if (peek_ws_inline() == ':') {
        eat();
      } else if (auto s = parse_object_colon(); !s) {
        return failed_tree<Tree>(std::move(s.error()));
      }
      const std::size_t at = members.size() - 1;
      if (!read_scalar(peek_ws_inline(),
                       [&members](const auto& a) { new (&members.back().second) Value(B::make(a)); })) {
        Value made = build_tree<Tree>();
        new (&members[at].second) Value(std::move(made));
      }
      if (failure_) return Tree();
    } else {
      auto k = parse_string();
      if (!k) return failed_tree<Tree>(std::move(k.error()));
      // A key read out of the text stays there; one unescaped into the
      // scratch buffer is kept in the arena before another string reuses
      // the buffer.
      const std::size_t key_size = k->size();
      const bool key_in_arena = k->data() == scratch_.data();
      std::size_t key_at;
      if (!key_in_arena) {
        key_at = static_cast<std::size_t>(k->data() - text_.data());
      } else {
        key_at = key_arena_.size();
        key_arena_.append(*k);
      }
      if (peek_ws_inline() == ':') {
        eat();
      } else if (auto s = parse_object_colon(); !s) {
        return failed_tree<Tree>(std::move(s.error()));
      }
      int v = peek_ws_inline();
      if (!read_scalar(v, [&](const auto& a) {
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::string_view>) {
              if (a.data() != scratch_.data()) {
                members.push_back({key_at, key_size, key_in_arena, {Tree(), a.data(), a.size()}});
                return;
              }
            }
            members.push_back({key_at, key_size, key_in_arena, {B::make(a)}});
          })) {
        members.push_back({key_at, key_size, key_in_arena, {build_tree<Tree>()}});
      }
      if (failure_) return Tree();
    }
  }
  eat();
  leave();
  if constexpr (kValueTree) {
    Shape& shape = *shapes_[depth];
    const std::size_t n = members.size() - base;
    Value out = object_of(members.data() + base, n, shape, foretold && shape.valid && shape.keys.size() == n);
    members.forget(base);
    return out;
  } else {
    auto first_member = members.begin() + static_cast<std::ptrdiff_t>(base);
    Tree out = B::object(first_member, members.end(), Keys<MemberSlot<Tree>>{text_, key_arena_});
    members.erase(first_member, members.end());
    key_arena_.resize(arena_base);
    return out;
  }
}

// Builds one value; a failure is kept in failure_ (and a null tree returned)
// so that each value is built in place instead of moved out of a result.
template <class Tree>
Tree TextReader::build_tree() {
  using B = Build<Tree>;
  int c = peek_ws_inline();
  if (c < 0) return failed_tree<Tree>(peek_error(kEofWhileParsingValue));
  {
    Tree out;
    if (read_scalar(c, [&out](const auto& a) { out = B::make(a); })) {
      if (failure_) return Tree();
      return out;
    }
  }
  switch (c) {
    case '[':
      return build_array<Tree>();
    case '{':
      return build_object<Tree>();
    default:
      return failed_tree<Tree>(peek_error(kExpectedValue));
  }
}

template <class Tree>
ReadResult<Tree> TextReader::parse_tree() {
  auto& elements = element_stack<Tree>();
  auto& members = member_stack<Tree>();
  const std::size_t element_base = elements.size();
  const std::size_t member_base = members.size();
  const std::size_t arena_base = key_arena_.size();
  Tree out = build_tree<Tree>();
  if (failure_) {
    // A failure leaves the containers that were open half built: drop them.
    if constexpr (std::is_same_v<Tree, Value>) {
      elements.truncate(element_base);
      members.truncate(member_base);
    } else {
      elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(element_base), elements.end());
      members.erase(members.begin() + static_cast<std::ptrdiff_t>(member_base), members.end());
    }
    key_arena_.resize(arena_base);
    ReadFailure f = std::move(*failure_);
    failure_.reset();
    return fail(std::move(f));
  }
  return out;
}

ReadResult<Value> TextReader::parse_value() { return parse_tree<Value>(); }
ReadResult<codec::Content> TextReader::parse_content() { return parse_tree<codec::Content>(); }

Result<void> check(std::string_view text) {
  TextReader reader(text);
  if (auto s = reader.check_value(); !s) return qm::fail(std::move(s.error().text));
  if (auto end = reader.end(); !end) return qm::fail(std::move(end.error().text));
  return {};
}

Result<Value> parse(std::string_view text) {
  TextReader reader(text);
  auto value = reader.parse_value();
  if (!value) return qm::fail(std::move(value.error().text));
  if (auto end = reader.end(); !end) return qm::fail(std::move(end.error().text));
  return std::move(*value);
}

}  // namespace qm::json
