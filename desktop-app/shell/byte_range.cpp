#include "desktop-app/shell/byte_range.h"

#include <charconv>

#include <fmt/format.h>

namespace qm::desktop {

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ByteRange whole(std::uint64_t size) { return {200, 0, size, ""}; }

}  // namespace

ByteRange byte_range_of(std::optional<std::string_view> header, std::uint64_t size, std::uint64_t cap) {
  if (!header) return whole(size);
  std::string_view spec = *header;
  while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
  while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
  if (!spec.starts_with("bytes=")) return whole(size);
  spec.remove_prefix(6);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return whole(size);
  const auto from = number(spec.substr(0, dash));
  const auto to = number(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  const ByteRange refused{416, 0, 0, fmt::format("bytes */{}", size)};
  if (from) {
    if (to && *to < *from) return whole(size);
    if (!to && dash + 1 != spec.size()) return whole(size);
    if (*from >= size) return refused;
    first = *from;
    last = to ? std::min(*to, size - 1) : size - 1;
  } else {
    if (!to || dash != 0) return whole(size);
    if (*to == 0 || size == 0) return refused;
    first = *to >= size ? 0 : size - *to;
    last = size - 1;
  }
  if (cap > 0 && last - first + 1 > cap) last = first + cap - 1;
  return {206, first, last - first + 1, fmt::format("bytes {}-{}/{}", first, last, size)};
}

}  // namespace qm::desktop
