#include "decisions/terminal_text.h"

#include <algorithm>

namespace qm::decisions {
namespace {

constexpr char kEscape = '\x1B';
constexpr size_t kMaxSpaces = 200;

// The spaces of "cursor forward": the parameter, 1 when there is none or it
// does not read, at most 200.
size_t forward_spaces(std::string_view params) {
  if (params.starts_with('+')) params.remove_prefix(1);
  if (params.empty() || !std::all_of(params.begin(), params.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 1;
  }
  std::uint64_t n = 0;
  for (char c : params) {
    if (n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return 1;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0) return 1;
  return static_cast<size_t>(std::min<std::uint64_t>(n, kMaxSpaces));
}

}  // namespace

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != kEscape) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char kind = text[i + 1];
    if (kind == '[') {
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      if (j >= text.size()) break;
      const std::string_view params = text.substr(i + 2, j - i - 2);
      switch (text[j]) {
        case 'A':
        case 'B':
        case 'E':
        case 'F':
        case 'H':
        case 'd':
        case 'f':
          out.push_back('\n');
          break;
        case 'C':
          out.append(params.empty() ? 1 : forward_spaces(params), ' ');
          break;
        case 'G':
          out.push_back(' ');
          break;
        default:
          break;
      }
      i = j + 1;
    } else if (kind == ']') {
      size_t j = i + 2;
      while (j < text.size()) {
        if (text[j] == '\x07') {
          ++j;
          break;
        }
        if (text[j] == kEscape && j + 1 < text.size() && text[j + 1] == '\\') {
          j += 2;
          break;
        }
        ++j;
      }
      i = j;
    } else {
      // Escape and the next character (a whole UTF-8 character when it is one).
      size_t len = 1;
      const auto lead = static_cast<unsigned char>(kind);
      if (lead >= 0xC0) len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      i = std::min(text.size(), i + 1 + len);
    }
  }
  return out;
}

std::string follow_up_heading(std::string_view report) {
  return "Follow-up to report " + std::string(report) + " (Claude Code, on the reporter's machine):";
}

}  // namespace qm::decisions
