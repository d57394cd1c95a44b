// The one float formatter of every JSON and YAML writer and of every
// "floating point" found-text: the shortest digits that read back as the same
// value, laid out as plain decimal with ".0" on whole values from 1e-5 up to
// below 1e16, otherwise as 1e16, 1.5e-7, 1.2345678901234568e16 (no "+", no
// leading zeros in the exponent).
#pragma once

#include <cstddef>
#include <string>

namespace qm::codec {

// Appends the form above; a value that is not finite appends "null".
void append_float(std::string& out, double value);
// Writes the same form into `out`, which has room for kFloatTextMax bytes,
// and answers its length.
inline constexpr std::size_t kFloatTextMax = 40;
std::size_t format_float_into(char* out, double value);
std::string format_float(double value);

}  // namespace qm::codec
