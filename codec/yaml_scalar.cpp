#include "codec/yaml_scalar.h"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "codec/read_failure.h"

namespace qm::codec::yaml {

namespace {

using u128 = unsigned __int128;

bool is_digit(char c, int radix) {
  if (radix == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return c >= '0' && c < '0' + radix;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string to_decimal(u128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool is_null_word(std::string_view text) { return text == "~" || text == "null" || text == "Null" || text == "NULL"; }

std::optional<bool> parse_bool(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

bool digits_but_not_number(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return text.size() > 1 && text.front() == '0' && all_digits(text.substr(1));
}

std::optional<IntegerText> parse_integer(std::string_view text) {
  IntegerText out;
  if (text.starts_with('+') || text.starts_with('-')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int radix = 10;
  if (text.starts_with("0x")) {
    radix = 16;
  } else if (text.starts_with("0o")) {
    radix = 8;
  } else if (text.starts_with("0b")) {
    radix = 2;
  }
  if (radix != 10) {
    text.remove_prefix(2);
  } else if (text.size() > 1 && text.front() == '0') {
    return std::nullopt;  // "007" is text
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_digit(c, radix)) return std::nullopt;
    const u128 limit = (~u128{0} - static_cast<u128>(digit_value(c))) / static_cast<u128>(radix);
    if (out.magnitude > limit) return std::nullopt;
    out.magnitude = out.magnitude * static_cast<u128>(radix) + static_cast<u128>(digit_value(c));
  }
  return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  auto n = parse_integer(text);
  if (!n || n->negative || n->magnitude > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return static_cast<std::uint64_t>(n->magnitude);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  auto n = parse_integer(text);
  if (!n) return std::nullopt;
  constexpr u128 kMax = static_cast<u128>(std::numeric_limits<std::int64_t>::max());
  if (!n->negative) {
    if (n->magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(n->magnitude);
  }
  if (n->magnitude > kMax + 1) return std::nullopt;
  return static_cast<std::int64_t>(-static_cast<__int128>(n->magnitude));
}

std::optional<double> parse_f64(std::string_view text) {
  std::string_view unsigned_text = text;
  if (unsigned_text.starts_with('+')) {
    unsigned_text.remove_prefix(1);
    if (unsigned_text.starts_with('+') || unsigned_text.starts_with('-')) return std::nullopt;
  }
  if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") {
    return std::numeric_limits<double>::infinity();
  }
  if (text == "-.inf" || text == "-.Inf" || text == "-.INF") return -std::numeric_limits<double>::infinity();
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::numeric_limits<double>::quiet_NaN();

  // sign? (digits ('.' digits?)? | '.' digits) ([eE] sign? digits)?
  std::string_view body = unsigned_text;
  bool negative = false;
  if (body.starts_with('-')) {
    negative = true;
    body.remove_prefix(1);
  }
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  // Power of ten of the first non-zero digit, to tell overflow from underflow.
  std::optional<long> leading_power;
  std::size_t int_end = 0;
  while (int_end < body.size() && body[int_end] >= '0' && body[int_end] <= '9') ++int_end;
  for (; i < int_end; ++i, ++mantissa_digits) {
    if (!leading_power && body[i] != '0') leading_power = static_cast<long>(int_end - i - 1);
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    for (long place = -1; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i, ++mantissa_digits, --place) {
      if (!leading_power && body[i] != '0') leading_power = place;
    }
  }
  if (mantissa_digits == 0) return std::nullopt;
  long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    const std::size_t exp_start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
      if (exponent < 100000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow is no float (1e999 is text); underflow is zero.
    if (leading_power && *leading_power + exponent > 0) return std::nullopt;
    value = 0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

Resolved resolve_plain(std::string_view text) {
  if (text.empty() || is_null_word(text)) return Null{};
  if (auto b = parse_bool(text)) return *b;
  if (auto n = parse_integer(text)) {
    constexpr u128 kU64 = std::numeric_limits<std::uint64_t>::max();
    constexpr u128 kI64Min = static_cast<u128>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (!n->negative && n->magnitude <= kU64) return static_cast<std::uint64_t>(n->magnitude);
    if (n->negative && n->magnitude <= kI64Min) return static_cast<std::int64_t>(-static_cast<__int128>(n->magnitude));
    constexpr u128 kI128Min = u128{1} << 127;
    if (!n->negative || n->magnitude <= kI128Min) return BigInteger{*n};
  }
  if (!digits_but_not_number(text)) {
    if (auto f = parse_f64(text)) return *f;
  }
  return text;
}

Resolved resolve(const Event& scalar) {
  const std::string_view text = scalar.value;
  if (scalar.tag.empty() || scalar.has_local_tag()) {
    if (scalar.scalar_style == ScalarStyle::Plain) return resolve_plain(text);
    return text;
  }
  if (scalar.tag == kTagNull && is_null_word(text)) return Null{};
  if (scalar.tag == kTagBool) {
    if (auto b = parse_bool(text)) return *b;
  }
  if (scalar.tag == kTagInt) {
    Resolved r = resolve_plain(text);
    if (!std::holds_alternative<Null>(r) && !std::holds_alternative<bool>(r) && !std::holds_alternative<double>(r) &&
        !std::holds_alternative<std::string_view>(r)) {
      return r;
    }
  }
  if (scalar.tag == kTagFloat) {
    if (auto f = parse_f64(text)) return *f;
  }
  return text;
}

std::string found(const Resolved& value) {
  struct Visit {
    std::string operator()(Null) const { return "unit value"; }
    std::string operator()(bool b) const { return found::boolean(b); }
    std::string operator()(std::uint64_t n) const { return found::integer(n); }
    std::string operator()(std::int64_t n) const { return found::integer(n); }
    std::string operator()(const BigInteger& n) const {
      return fmt::format("integer `{}{}` as {}", n.value.negative ? "-" : "", to_decimal(n.value.magnitude),
                         n.value.negative ? "i128" : "u128");
    }
    std::string operator()(double f) const {
      if (std::isnan(f)) return "floating point `NaN`";
      if (std::isinf(f)) return f > 0 ? "floating point `inf`" : "floating point `-inf`";
      return found::floating(f);
    }
    std::string operator()(std::string_view s) const { return found::string(s); }
  };
  return std::visit(Visit{}, value);
}

std::string found(const Event& event) {
  switch (event.kind) {
    case EventKind::SequenceStart:
      return "sequence";
    case EventKind::MappingStart:
      return "map";
    case EventKind::Scalar:
      return found(resolve(event));
    default:
      return "alias";
  }
}

bool same_meaning(const Event& a, const Event& b) {
  if (a.kind != b.kind || a.tag != b.tag || a.anchor != b.anchor) return false;
  if (a.kind != EventKind::Scalar) return a.value == b.value;
  const bool typed_by_text = a.tag.empty() || a.has_local_tag();
  if (typed_by_text && a.is_plain() && b.is_plain() && std::holds_alternative<Null>(resolve_plain(a.value)) &&
      std::holds_alternative<Null>(resolve_plain(b.value))) {
    return true;  // "", ~ and null say the same
  }
  if (a.value != b.value) return false;
  if (a.is_plain() == b.is_plain() || !typed_by_text) return true;
  return std::holds_alternative<std::string_view>(resolve_plain(a.value));
}

ScalarStyle text_style(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return ScalarStyle::Literal;
  if (!std::holds_alternative<std::string_view>(resolve_plain(text)) || digits_but_not_number(text)) {
    return ScalarStyle::SingleQuoted;
  }
  return ScalarStyle::Any;
}

}  // namespace qm::codec::yaml
