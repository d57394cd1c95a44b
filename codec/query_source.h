// The query string of a URL as a source of one record: the text is read as
// application/x-www-form-urlencoded pairs ("&" between pairs, the first "="
// between key and value, "+" a blank, percent escapes as UTF-8 with bad bytes
// shown as U+FFFD; a pair without "=" has an empty value). Every value is text:
// a text field takes it as it stands (empty too), a boolean field only "true"
// or "false", an integer field decimal digits with an optional sign, a number
// field a decimal number. Keys, presence, duplicates and skipped keys follow
// the record's declaration like any other source. Failures carry no position.
//
//   auto q = qm::codec::read_from_query<LogsQuery>("lines=30&x=1");   // codec.h
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codec/source.h"

namespace qm::codec {

// The reasons a value of a query string does not read.
inline constexpr std::string_view kNotTrueOrFalse = "provided string was not `true` or `false`";
inline constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
inline constexpr std::string_view kInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kIntegerTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kIntegerTooSmall = "number too small to fit in target type";
inline constexpr std::string_view kInvalidFloat = "invalid float literal";

struct QueryPair {
  std::string key;
  std::string value;
  friend bool operator==(const QueryPair&, const QueryPair&) = default;
};

// The decoded pairs of a query string (without its "?"), in their order;
// empty pieces between "&" are dropped.
std::vector<QueryPair> parse_query(std::string_view query);

// `expected` of read_number names the target ("u8" ... "i64", "f64"), which
// fixes the range and the messages.
class QuerySource {
 public:
  explicit QuerySource(std::vector<QueryPair> pairs) : pairs_(std::move(pairs)) {}

  ReadResult<bool> read_bool(std::string_view expected);
  ReadResult<json::Number> read_number(std::string_view expected);
  ReadResult<std::string> read_string(std::string_view expected);
  ReadResult<bool> take_null() { return false; }
  ReadStatus read_unit(std::string_view expected) { return type_failure(expected); }
  ReadFailure fail_here(std::string text) { return ReadFailure{std::move(text), true}; }

  ReadStatus begin_seq(std::string_view expected) { return type_failure(expected); }
  ReadResult<bool> next_element() { return false; }
  std::size_t size_hint() const { return 0; }
  ReadStatus end_seq(ReadStatus body) { return body; }

  ReadStatus begin_map(std::string_view expected);
  ReadResult<std::optional<std::string_view>> next_key();
  ReadStatus before_value();
  ReadStatus skip_value() { return {}; }
  ReadStatus end_map(ReadStatus body) { return body; }

  ReadResult<Shape> begin_record(std::string_view expected, bool array_form, bool variant);
  ReadStatus end_record(Shape, ReadStatus body) { return body; }

  ReadResult<json::Value> read_any();
  ReadResult<Content> read_content();

  ReadResult<EnumHead> begin_enum();
  ReadStatus end_enum(const EnumHead&, ReadStatus body) { return body; }
  ReadResult<TaggedHead> read_tagged(std::string_view tag, std::string_view expected,
                                     std::span<const std::string_view> words);

 private:
  std::unexpected<ReadFailure> type_failure(std::string_view expected) const;

  std::vector<QueryPair> pairs_;
  std::size_t next_ = 0;                // the pair next_key answers next
  bool opened_ = false;                 // the record's map was begun
  const std::string* value_ = nullptr;  // the value being read, after before_value()
};

}  // namespace qm::codec
