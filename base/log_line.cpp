#include "base/log_line.h"

#include <cstdio>

namespace qm::log {
namespace {

// A control character of a message, as the escape it is written as: the
// escape's text, or empty for a character that stays. A C1 control is two
// bytes of UTF-8, so `next` is the byte after `c`.
std::string control_escape(unsigned char c, unsigned char next) {
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  const bool c0 = (c < 0x20 && c != '\t') || c == 0x7F;
  const bool c1 = c == 0xC2 && next >= 0x80 && next <= 0x9F;
  if (!c0 && !c1) return {};
  char text[16];
  std::snprintf(text, sizeof text, "\\u{%x}", static_cast<unsigned>(c0 ? c : next));
  return text;
}

}  // namespace

std::string one_line(std::string_view message) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    const auto next = i + 1 < message.size() ? static_cast<unsigned char>(message[i + 1]) : 0;
    const std::string escape = control_escape(c, next);
    if (escape.empty()) continue;
    out.append(message.substr(copied, i - copied)).append(escape);
    if (c == 0xC2) ++i;
    copied = i + 1;
  }
  if (copied == 0) return std::string(message);
  out.append(message.substr(copied));
  return out;
}

std::string log_file_line(std::string_view time, std::string_view level_word, std::string_view target,
                          std::string_view message) {
  std::string line;
  line.reserve(time.size() + level_word.size() + target.size() + message.size() + 8);
  line.append(time).append(" ").append(level_word).append(" ").append(target).append(": ");
  line.append(one_line(message)).append("\n");
  return line;
}

}  // namespace qm::log
