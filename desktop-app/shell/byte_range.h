// The one byte range a media request asks for with its Range header, as the
// review media scheme answers it: the whole file (200), a part (206, with a
// Content-Range of "bytes <first>-<last>/<size>"), or nothing (416, with
// "bytes */<size>"). A header that does not read, or asks for several
// ranges, gets the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::desktop {

// The most bytes one ranged answer of the review media carries; a longer
// range is answered with its first part, and media players ask on from
// there.
inline constexpr std::uint64_t kMediaPartBytes = 8ull * 1024 * 1024;

struct ByteRange {
  int status = 200;
  std::uint64_t first = 0;
  std::uint64_t length = 0;   // bytes to send
  std::string content_range;  // empty for 200
};

// `cap` limits the bytes of one part; the Content-Range says what was sent.
ByteRange byte_range_of(std::optional<std::string_view> header, std::uint64_t size, std::uint64_t cap);

}  // namespace qm::desktop
