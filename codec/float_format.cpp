#include "codec/float_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qm::codec {

std::size_t format_float_into(char* out, double value) {
  char* o = out;
  auto put = [&o](const char* text, std::size_t n) {
    std::memcpy(o, text, n);
    o += n;
  };
  if (!std::isfinite(value)) {
    put("null", 4);
    return 4;
  }
  if (std::signbit(value)) *o++ = '-';
  value = std::fabs(value);
  if (value == 0.0) {
    put("0.0", 3);
    return static_cast<std::size_t>(o - out);
  }
  // Shortest round-trip digits: "d.ddde±XX" or "de±XX".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  char digits[32];
  int length = 0;
  const char* p = buf;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[length++] = *p;
  }
  int exponent = 0;
  bool negative_exponent = false;
  if (p < end) {
    ++p;  // 'e'
    if (*p == '-' || *p == '+') negative_exponent = *p++ == '-';
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  }
  if (negative_exponent) exponent = -exponent;
  // The value is 0.d1d2...dn * 10^kk.
  int kk = exponent + 1;
  if (length <= kk && kk <= 16) {
    put(digits, static_cast<std::size_t>(length));
    std::memset(o, '0', static_cast<std::size_t>(kk - length));
    o += kk - length;
    put(".0", 2);
  } else if (0 < kk && kk <= 16) {
    put(digits, static_cast<std::size_t>(kk));
    *o++ = '.';
    put(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (-5 < kk && kk <= 0) {
    put("0.", 2);
    std::memset(o, '0', static_cast<std::size_t>(-kk));
    o += -kk;
    put(digits, static_cast<std::size_t>(length));
  } else {
    *o++ = digits[0];
    if (length > 1) {
      *o++ = '.';
      put(digits + 1, static_cast<std::size_t>(length - 1));
    }
    *o++ = 'e';
    o = std::to_chars(o, o + 8, kk - 1).ptr;
  }
  return static_cast<std::size_t>(o - out);
}

void append_float(std::string& out, double value) {
  char buf[kFloatTextMax];
  out.append(buf, format_float_into(buf, value));
}

std::string format_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

}  // namespace qm::codec
