// Eight-bytes-at-a-time scans shared by the JSON reader and writer: they find
// whether a word holds a byte that needs care, so that runs of plain text are
// passed over a word at a time and only the word with such a byte is looked
// at byte by byte.
#pragma once

#include <cstdint>
#include <cstring>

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

}  // namespace qm::json::bytes
