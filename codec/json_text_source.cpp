#include "codec/json_text_source.h"

#include <charconv>

#include "codec/json_bytes.h"

namespace qm::codec {

namespace {
std::unexpected<ReadFailure> fail(ReadFailure f) { return std::unexpected<ReadFailure>(std::move(f)); }

constexpr std::uint64_t kWholePowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Passes over the run of decimal digits at p and answers its length; `value`
// gets the run's digits appended (wrapping past 64 bits: only a run that
// fits is used).
[[gnu::always_inline]] inline std::size_t digit_run(const char*& p, const char* end, std::uint64_t& value) {
  const char* const start = p;
  while (end - p >= 8) {
    const std::uint64_t w = json::bytes::load8(p);
    const unsigned n = json::bytes::leading_digits(w);
    if (n == 0) break;
    value = value * kWholePowersOfTen[n] + json::bytes::digits_value(w, n);
    p += n;
    if (n < 8) return static_cast<std::size_t>(p - start);
  }
  for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
  return static_cast<std::size_t>(p - start);
}

// Every whole number up to this one is an exact float.
constexpr std::uint64_t kExactFloatLimit = std::uint64_t{1} << 53;

// 1e0 to 1e22: every one an exact float.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace

using json::kEofWhileParsingList;
using json::kEofWhileParsingObject;
using json::kEofWhileParsingValue;

ReadResult<bool> JsonTextSource::read_bool(std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == 't' || c == 'f') {
    reader_.eat();
    if (auto s = reader_.parse_ident(c == 't' ? "rue" : "alse"); !s) return fail(s.error());
    return c == 't';
  }
  return fail(reader_.peek_invalid_type(expected));
}

// The numbers records hold mostly: up to 18 integer digits, and a fraction
// without exponent. Each gives exactly what TextReader::parse_number gives
// (the same kind, the same float, the reader left on the same byte);
// anything else (an exponent, -0, a leading zero, very long digits, every
// malformed number) is left to it.
inline bool JsonTextSource::quick_number(json::Number& out) {
  const char* const end = text_.data() + text_.size();
  const char* const start = text_.data() + reader_.index();
  const char* p = start;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* const int_start = p;
  std::uint64_t digits = 0;
  const std::size_t int_digits = digit_run(p, end, digits);
  if (int_digits == 0 || int_digits > 18 || (int_digits > 1 && *int_start == '0')) return false;
  if (p != end && (*p == 'e' || *p == 'E')) return false;
  if (p == end || *p != '.') {
    if (!negative) {
      out = json::Number::from_u64(digits);
    } else {
      if (digits == 0) return false;
      out = json::Number::from_i64(-static_cast<std::int64_t>(digits));
    }
    reader_.advance(static_cast<std::size_t>(p - start));
    return true;
  }
  ++p;
  // All the digits as one whole number, which nineteen digits fit.
  const std::size_t fraction_digits = digit_run(p, end, digits);
  const bool all_digits_kept = int_digits + fraction_digits <= 19;
  if (fraction_digits == 0 || (p != end && (*p == 'e' || *p == 'E'))) return false;
  double value;
  if (all_digits_kept && digits <= kExactFloatLimit && fraction_digits <= 22) {
    // Both numbers are exact floats, so the one division rounds once.
    value = static_cast<double>(digits) / kExactPowersOfTen[fraction_digits];
    if (negative) value = -value;
  } else {
    // A number this short is far from the ends of the float range.
    if (p - start > 64) return false;
    auto [ptr, ec] = std::from_chars(start, p, value);
    if (ec != std::errc() || ptr != p) return false;
  }
  out = json::Number::from_f64(value);
  reader_.advance(static_cast<std::size_t>(p - start));
  return true;
}

ReadResult<json::Number> JsonTextSource::read_number(std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '-' || (c >= '0' && c <= '9')) {
    json::Number n;
    if (quick_number(n)) return n;
    return reader_.parse_number();
  }
  return fail(reader_.peek_invalid_type(expected));
}

inline ReadStatus JsonTextSource::string_body(std::string_view& out) {
  const char* const p = text_.data() + reader_.index();
  if (const char* q = json::bytes::find_plain_string_end(p, text_.data() + text_.size())) {
    const std::size_t n = static_cast<std::size_t>(q - p);
    reader_.advance(n + 1);
    out = std::string_view(p, n);
    return {};
  }
  auto s = reader_.parse_string();
  if (!s) return fail(std::move(s.error()));
  out = *s;
  return {};
}

ReadResult<std::string> JsonTextSource::read_string(std::string_view expected) {
  std::string out;
  if (auto s = read_string_to(out, expected); !s) return fail(std::move(s.error()));
  return out;
}

ReadStatus JsonTextSource::read_string_to(std::string& out, std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '"') {
    reader_.eat();
    std::string_view s;
    if (auto read = string_body(s); !read) return read;
    // Made whole and moved in: cheaper than assign's checks for overlap.
    out = std::string(s);
    return {};
  }
  return fail(reader_.peek_invalid_type(expected));
}

ReadResult<bool> JsonTextSource::take_null() {
  if (reader_.peek_ws() != 'n') return false;
  reader_.eat();
  if (auto s = reader_.parse_ident("ull"); !s) return fail(s.error());
  return true;
}

ReadStatus JsonTextSource::read_unit(std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == 'n') {
    reader_.eat();
    return reader_.parse_ident("ull");
  }
  return fail(reader_.peek_invalid_type(expected));
}

ReadStatus JsonTextSource::open(bool is_seq) {
  if (auto s = reader_.enter(); !s) return s;
  reader_.eat();
  if (depth_ == levels_.size()) levels_.emplace_back();
  Level& level = levels_[depth_++];
  level.first = true;
  level.active = false;
  level.is_seq = is_seq;
  level.index = 0;
  level.opened_at = reader_.index();
  level.key.clear();
  return {};
}

ReadFailure JsonTextSource::with_path(ReadFailure f) const {
  if (f.pathed || !trace_) return f;
  f.pathed = true;
  std::string path;
  for (std::size_t d = 0; d < depth_; ++d) {
    const Level& level = levels_[d];
    if (!level.active) continue;
    if (level.is_seq) {
      path += '[' + std::to_string(level.index) + ']';
    } else {
      if (!path.empty()) path += '.';
      path += level.key;
    }
  }
  if (!path.empty()) f.text.insert(0, path + ": ");
  return f;
}

// Leaves an array or object after its end was read: a failure of its body
// gets its path while the level still stands, and its position where the
// reader now stands; a failure of the end itself (more elements than the
// record has fields) names the place of the array or object.
ReadStatus JsonTextSource::closed(ReadStatus end, ReadStatus body) {
  if (!body) {
    ReadFailure f = reader_.fix(with_path(std::move(body.error())));
    close();
    return fail(std::move(f));
  }
  close();
  if (!end) return fail(with_path(std::move(end.error())));
  return end;
}

ReadStatus JsonTextSource::begin_seq(std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '[') return open(true);
  return fail(reader_.peek_invalid_type(expected));
}

ReadResult<bool> JsonTextSource::next_element() {
  Level& level = top();
  if (level.active) ++level.index;
  level.active = true;
  int c = reader_.peek_ws();
  if (c == ']') {
    level.active = false;
    return false;
  }
  if (c == ',' && !level.first) {
    reader_.eat();
    c = reader_.peek_ws();
    if (c == ']') return fail(reader_.peek_error(json::kTrailingComma));
    if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
    return true;
  }
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingList));
  if (!level.first) return fail(reader_.peek_error(json::kExpectedListCommaOrEnd));
  level.first = false;
  return true;
}

ReadStatus JsonTextSource::end_seq_slow(ReadStatus body) {
  ReadStatus end = reader_.end_seq();
  return closed(std::move(end), std::move(body));
}

ReadStatus JsonTextSource::begin_map(std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '{') return open(false);
  return fail(reader_.peek_invalid_type(expected));
}

ReadResult<std::optional<std::string_view>> JsonTextSource::next_key() {
  Level& level = top();
  level.active = false;
  // Compact text without a traced path: `,"key"` (`"key"` for the first
  // member) with a plain key. Anything else takes the general path below.
  if (!trace_) {
    const char* const p = text_.data() + reader_.index();
    const char* const end = text_.data() + text_.size();
    const std::size_t lead = level.first ? 1 : 2;  // the comma and the quote
    if (static_cast<std::size_t>(end - p) >= lead && (level.first || p[0] == ',') && p[lead - 1] == '"') {
      if (const char* q = json::bytes::find_plain_string_end(p + lead, end)) {
        level.first = false;
        reader_.advance(static_cast<std::size_t>(q + 1 - p));
        return std::optional<std::string_view>(std::string_view(p + lead, static_cast<std::size_t>(q - (p + lead))));
      }
    }
  }
  return next_key_in(level);
}

ReadResult<std::optional<std::string_view>> JsonTextSource::next_key_in(Level& level) {
  int c = reader_.peek_ws();
  if (c == '}') return std::optional<std::string_view>();
  if (c == ',' && !level.first) {
    reader_.eat();
    c = reader_.peek_ws();
  } else if (c < 0) {
    return fail(reader_.peek_error(kEofWhileParsingObject));
  } else if (level.first) {
    level.first = false;
  } else {
    return fail(reader_.peek_error(json::kExpectedObjectCommaOrEnd));
  }
  if (c == '"') {
    reader_.eat();
    std::string_view s;
    if (auto read = string_body(s); !read) return fail(std::move(read.error()));
    if (trace_) level.key.assign(s);
    return std::optional<std::string_view>(s);
  }
  if (c == '}') return fail(reader_.peek_error(json::kTrailingComma));
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  return fail(reader_.peek_error(json::kKeyMustBeAString));
}

ReadStatus JsonTextSource::end_map_slow(ReadStatus body) {
  ReadStatus end = reader_.end_map();
  return closed(std::move(end), std::move(body));
}

ReadResult<Shape> JsonTextSource::begin_record(std::string_view expected, bool array_form, bool variant) {
  (void)variant;
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '{') {
    if (auto s = open(false); !s) return fail(s.error());
    return Shape::object;
  }
  if (c == '[' && array_form) {
    if (auto s = open(true); !s) return fail(s.error());
    return Shape::array;
  }
  return fail(reader_.peek_invalid_type(expected));
}

ReadResult<EnumHead> JsonTextSource::begin_enum() {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '"') {
    reader_.eat();
    std::string_view s;
    if (auto read = string_body(s); !read) return fail(std::move(read.error()));
    return EnumHead{s, false};
  }
  if (c != '{') return fail(reader_.peek_error(json::kExpectedValue));
  if (auto s = open(false); !s) return fail(s.error());
  c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c != '"') return fail(reader_.peek_invalid_type("variant identifier"));
  reader_.eat();
  std::string_view s;
  if (auto read = string_body(s); !read) return fail(std::move(read.error()));
  if (trace_) top().key.assign(s);
  return EnumHead{s, true};
}

ReadStatus JsonTextSource::end_keyed_enum(ReadStatus body) {
  if (!body) {
    ReadFailure f = with_path(std::move(body.error()));
    close();
    return fail(std::move(f));
  }
  close();
  int c = reader_.peek_ws();
  if (c == '}') {
    reader_.eat();
    return {};
  }
  if (c < 0) return fail(reader_.error(kEofWhileParsingObject));
  return fail(reader_.error(json::kExpectedValue));
}

ReadResult<std::size_t> JsonTextSource::read_tag_word(std::span<const std::string_view> words) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c != '"') return fail(reader_.peek_invalid_type("variant identifier"));
  reader_.eat();
  std::string_view s;
  if (auto read = string_body(s); !read) return fail(std::move(read.error()));
  int index = find_word(words, s);
  if (index < 0) return fail(reader_.data_error(unknown_variant(s, words)));
  return static_cast<std::size_t>(index);
}

ReadResult<TaggedHead> JsonTextSource::read_tagged(std::string_view tag, std::string_view expected,
                                                   std::span<const std::string_view> words) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  TaggedHead head;
  std::optional<std::size_t> index;
  if (c == '{') {
    if (auto s = open(false); !s) return fail(s.error());
    head.rest.kind = json::Kind::object;
    ReadStatus body = [&]() -> ReadStatus {
      for (;;) {
        auto key = next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        if (**key == tag) {
          if (index) return failure(duplicate_field(tag));
          if (auto s = before_value(); !s) return s;
          auto word = read_tag_word(words);
          if (!word) return fail(word.error());
          index = *word;
          continue;
        }
        std::string name(**key);
        if (auto s = before_value(); !s) return s;
        auto value = read_content();
        if (!value) return fail(value.error());
        head.rest.map.push_back(ContentEntry{std::move(name), std::move(*value)});
      }
      if (!index) return failure(missing_field(tag));
      return {};
    }();
    if (auto s = end_map(std::move(body)); !s) return fail(s.error());
  } else if (c == '[') {
    if (auto s = open(true); !s) return fail(s.error());
    head.rest.kind = json::Kind::array;
    ReadStatus body = [&]() -> ReadStatus {
      auto more = next_element();
      if (!more) return fail(more.error());
      if (!*more) return failure(missing_field(tag));
      auto word = read_tag_word(words);
      if (!word) return fail(word.error());
      index = *word;
      for (;;) {
        auto next = next_element();
        if (!next) return fail(next.error());
        if (!*next) return {};
        auto value = read_content();
        if (!value) return fail(value.error());
        head.rest.seq.push_back(std::move(*value));
      }
    }();
    if (auto s = end_seq(std::move(body)); !s) return fail(s.error());
  } else {
    return fail(reader_.peek_invalid_type(expected));
  }
  head.index = *index;
  return head;
}

}  // namespace qm::codec
