// A JSON number as the reader met it, before a record's field gives it a
// type: the readers hand it on, buffered content keeps it.
#pragma once

#include <cstdint>
#include <string>

#include "codec/json_value.h"

namespace qm::json {

// A JSON number as the text wrote it: a whole number without sign is
// unsigned, a negative whole number signed, anything with a fraction or an
// exponent (and -0) a float.
struct Number {
  enum class Kind : std::uint8_t { u64, i64, f64 } kind = Kind::u64;
  union {
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  Number() : u(0) {}
  static Number from_u64(std::uint64_t v) {
    Number n;
    n.kind = Kind::u64;
    n.u = v;
    return n;
  }
  static Number from_i64(std::int64_t v) {
    Number n;
    n.kind = Kind::i64;
    n.i = v;
    return n;
  }
  static Number from_f64(double v) {
    Number n;
    n.kind = Kind::f64;
    n.f = v;
    return n;
  }
  double to_f64() const { return kind == Kind::u64 ? double(u) : kind == Kind::i64 ? double(i) : f; }
  std::string found() const;  // "integer `5`", "floating point `1.5`"
  Value to_value() const {
    switch (kind) {
      case Kind::u64:
        return Value(static_cast<unsigned long long>(u));
      case Kind::i64:
        return Value(static_cast<long long>(i));
      case Kind::f64:
        return Value(f);
    }
    return Value();
  }
};

}  // namespace qm::json
