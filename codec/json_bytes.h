// Eight-bytes-at-a-time scans shared by the JSON reader and writer: they find
// whether a word holds a byte that needs care, so that runs of plain text are
// passed over a word at a time and only the word with such a byte is looked
// at byte by byte.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::json::bytes {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether any byte of `w` is a quote, a backslash or below U+0020: the bytes
// that end a string's plain run when reading and need an escape when writing.
// (Exact: a flagged word always holds such a byte, and bytes of 0x80 and up
// are never flagged.)
// The high bit of a byte is set for each such byte; a borrow only runs from a
// flagged byte upward, so the lowest flag always marks the word's first such
// byte (later flags may be spurious).
inline std::uint64_t quote_backslash_or_control_flags(std::uint64_t w) {
  std::uint64_t quote = w ^ (kOnes * '"');
  std::uint64_t backslash = w ^ (kOnes * '\\');
  std::uint64_t zero_quote = (quote - kOnes) & ~quote;
  std::uint64_t zero_backslash = (backslash - kOnes) & ~backslash;
  std::uint64_t control = (w - kOnes * 0x20) & ~w;
  return (zero_quote | zero_backslash | control) & kHighBits;
}

inline bool has_quote_backslash_or_control(std::uint64_t w) { return quote_backslash_or_control_flags(w) != 0; }

// The place (0-7) in `w` of the byte the lowest flag of `flags` marks, in
// memory order.
inline unsigned first_flagged_byte(std::uint64_t flags) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word scans read bytes little-endian");
  return static_cast<unsigned>(__builtin_ctzll(flags)) >> 3;
}

// Whether every byte of `w` is ASCII.
inline bool all_ascii(std::uint64_t w) { return (w & kHighBits) == 0; }

// The first quote, backslash or byte below U+0020 in [p, end), or `end`;
// sets `non_ascii` when a byte passed over is 0x80 or above (it is never
// cleared). Sixteen bytes at a time where the target has SSE2, then eight,
// then one: the same answer whichever path finds it.
inline const char* find_string_stop(const char* p, const char* end, bool& non_ascii) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_blank = _mm_set1_epi8(0x1F);
  unsigned high = 0;
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is at most 0x1F exactly when max(byte, 0x1F) is 0x1F.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmpeq_epi8(_mm_max_epu8(v, below_blank), below_blank));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (stops != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(stops));
      high |= highs & ((1u << k) - 1);
      if (high) non_ascii = true;
      return p + k;
    }
    high |= highs;
    p += 16;
  }
  if (high) non_ascii = true;
#endif
  std::uint64_t seen = 0;
  for (; end - p >= 8; p += 8) {
    const std::uint64_t w = load8(p);
    if (const std::uint64_t flags = quote_backslash_or_control_flags(w)) {
      // Only the bytes before the stop count.
      const unsigned k = first_flagged_byte(flags);
      seen |= w & ((std::uint64_t{1} << (8 * k)) - 1);
      p += k;
      if (!all_ascii(seen)) non_ascii = true;
      return p;
    }
    seen |= w;
  }
  for (; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    seen |= c;
  }
  if (!all_ascii(seen)) non_ascii = true;
  return p;
}

// The closing quote of a string whose text from `p` on is plain: printable
// ASCII without a backslash up to the quote. nullptr when a backslash, a
// control byte or a byte of 0x80 and up comes first, or no quote comes before
// `end`: such a string needs the full reader (escapes, UTF-8 validation and
// the failure texts).
inline const char* find_plain_string_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_blank = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
    // Backslashes, control bytes and (through the sign bit) bytes of 0x80 and up.
    const __m128i other =
        _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(_mm_max_epu8(v, below_blank), below_blank));
    const unsigned others =
        static_cast<unsigned>(_mm_movemask_epi8(other)) | static_cast<unsigned>(_mm_movemask_epi8(v));
    if (quotes | others) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(quotes | others));
      return (quotes >> k) & 1u ? p + k : nullptr;
    }
    p += 16;
  }
#endif
  for (; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') return p;
    if (c == '\\' || c < 0x20 || c >= 0x80) return nullptr;
  }
  return nullptr;
}

// The number of decimal digits at the start of `w` (0-8), read in memory
// order.
inline unsigned leading_digits(std::uint64_t w) {
  // Digits become 0-9; any other byte becomes 10 or more, and adding 0x76
  // sets its high bit (a carry out of such a byte only reaches later bytes,
  // so the lowest flag is always the first byte that is not a digit).
  const std::uint64_t x = w ^ (kOnes * '0');
  const std::uint64_t other = ((x + kOnes * 0x76) | x) & kHighBits;
  return other ? first_flagged_byte(other) : 8;
}

// The value of the first n (1-8) bytes of `w`, all decimal digits.
inline std::uint32_t digits_value(std::uint64_t w, unsigned n) {
  // Shifted to the top, the digits are the last of eight with leading zeros.
  // Then pairs, fours and the eight are joined, the earlier byte the more
  // significant: x * (10 * 256 + 1) >> 8 holds 10 * b0 + b1 in each pair.
  std::uint64_t x = (w ^ (kOnes * '0')) << (8 * (8 - n));
  x = ((x * (10 * 256 + 1)) >> 8) & 0x00FF00FF00FF00FFull;
  x = ((x * (100 * 65536 + 1)) >> 16) & 0x0000FFFF0000FFFFull;
  return static_cast<std::uint32_t>((x * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32);
}

// Whether the bytes of `p` (sixteen of them readable) whose bits are set in
// `mask` equal those of `pattern` (sixteen bytes).
inline bool masked_equal16(const char* p, const unsigned char* pattern, unsigned mask) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
  return (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, w))) & mask) == mask;
#else
  for (unsigned k = 0; k < 16; ++k) {
    if ((mask >> k & 1) && static_cast<unsigned char>(p[k]) != pattern[k]) return false;
  }
  return true;
#endif
}

}  // namespace qm::json::bytes
