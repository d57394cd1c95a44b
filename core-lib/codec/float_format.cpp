#include "core-lib/codec/float_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qm::codec {

void append_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  value = std::fabs(value);
  if (value == 0.0) {
    out += "0.0";
    return;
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
    out.append(digits, length);
    out.append(kk - length, '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(digits, kk);
    out.push_back('.');
    out.append(digits + kk, length - kk);
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(-kk, '0');
    out.append(digits, length);
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, length - 1);
    }
    out.push_back('e');
    char exp_buf[8];
    auto [exp_end, exp_ec] = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, kk - 1);
    (void)exp_ec;
    out.append(exp_buf, exp_end);
  }
}

std::string format_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

}  // namespace qm::codec
