#include "codec/query_source.h"

#include <charconv>
#include <limits>

#include "base/text.h"

namespace qm::codec {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" as a blank and %XX as its byte; a "%" without two hex digits stays.
std::string decode_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return base::lossy_utf8(bytes);
}

std::unexpected<ReadFailure> fail(std::string_view text) {
  return std::unexpected<ReadFailure>(ReadFailure{std::string(text), true});
}

// Decimal digits after an optional sign ("-" only for signed targets), within
// [min, max] of the target.
ReadResult<json::Number> parse_integer(std::string_view text, bool is_signed, std::uint64_t max,
                                       std::uint64_t min_magnitude) {
  if (text.empty()) return fail(kEmptyInteger);
  bool negative = false;
  if ((text[0] == '+' || text[0] == '-') && text.size() == 1) return fail(kInvalidDigit);
  if (text[0] == '+') {
    text.remove_prefix(1);
  } else if (text[0] == '-' && is_signed) {
    negative = true;
    text.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return fail(kInvalidDigit);
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (negative) {
    if (overflow || magnitude > min_magnitude) return fail(kIntegerTooSmall);
    if (magnitude == 0) return json::Number::from_u64(0);
    return json::Number::from_i64(static_cast<std::int64_t>(0 - magnitude));
  }
  if (overflow || magnitude > max) return fail(kIntegerTooLarge);
  return json::Number::from_u64(magnitude);
}

}  // namespace

std::vector<QueryPair> parse_query(std::string_view query) {
  std::vector<QueryPair> pairs;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.push_back(QueryPair{decode_component(piece), std::string()});
    } else {
      pairs.push_back(QueryPair{decode_component(piece.substr(0, eq)), decode_component(piece.substr(eq + 1))});
    }
  }
  return pairs;
}

std::unexpected<ReadFailure> QuerySource::type_failure(std::string_view expected) const {
  std::string found = value_ ? found::string(*value_) : found::map();
  return std::unexpected<ReadFailure>(ReadFailure{invalid_type(found, expected), true});
}

ReadResult<bool> QuerySource::read_bool(std::string_view expected) {
  if (!value_) return type_failure(expected);
  if (*value_ == "true") return true;
  if (*value_ == "false") return false;
  return fail(kNotTrueOrFalse);
}

ReadResult<json::Number> QuerySource::read_number(std::string_view expected) {
  if (!value_) return type_failure(expected);
  std::string_view text = *value_;
  if (expected == "f64" || expected == "f32") {
    std::string_view digits = !text.empty() && text[0] == '+' ? text.substr(1) : text;
    double v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return fail(kInvalidFloat);
    return json::Number::from_f64(v);
  }
  const bool is_signed = !expected.empty() && expected[0] == 'i';
  unsigned bits = 64;
  if (expected.size() > 1) std::from_chars(expected.data() + 1, expected.data() + expected.size(), bits);
  if (bits == 0 || bits > 64) bits = 64;
  std::uint64_t max = bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  std::uint64_t min_magnitude = 0;
  if (is_signed) {
    max >>= 1;
    min_magnitude = max + 1;
  }
  return parse_integer(text, is_signed, max, min_magnitude);
}

ReadResult<std::string> QuerySource::read_string(std::string_view expected) {
  if (!value_) return type_failure(expected);
  return *value_;
}

ReadStatus QuerySource::begin_map(std::string_view expected) {
  if (value_ || opened_) return type_failure(expected);
  opened_ = true;
  return {};
}

ReadResult<std::optional<std::string_view>> QuerySource::next_key() {
  value_ = nullptr;
  if (next_ >= pairs_.size()) return std::optional<std::string_view>();
  return std::optional<std::string_view>(pairs_[next_++].key);
}

ReadStatus QuerySource::before_value() {
  value_ = &pairs_[next_ - 1].value;
  return {};
}

ReadResult<Shape> QuerySource::begin_record(std::string_view expected, bool, bool) {
  if (auto s = begin_map(expected); !s) return std::unexpected(std::move(s.error()));
  return Shape::object;
}

ReadResult<json::Value> QuerySource::read_any() {
  if (!value_) return type_failure("any value");
  return json::Value(*value_);
}

ReadResult<Content> QuerySource::read_content() {
  if (!value_) return type_failure("any value");
  Content c;
  c.kind = json::Kind::string;
  c.s = *value_;
  return c;
}

ReadResult<EnumHead> QuerySource::begin_enum() {
  if (!value_) return type_failure("string or map");
  return EnumHead{*value_, false};
}

ReadResult<TaggedHead> QuerySource::read_tagged(std::string_view, std::string_view expected,
                                                std::span<const std::string_view>) {
  return type_failure(expected);
}

}  // namespace qm::codec
