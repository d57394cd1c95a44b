// The JSON text source of the record readers: members in text order, every
// failure with " at line L column C". A tracing source also names where the
// failing value sits: "<path>: " before the reason, the keys joined by "." and
// list positions as "[i]" ("days[0].date"); a failure of the top-level value
// itself has no path. The path of a failure is the one in force when it was
// made: inside a member's value it ends with that member's key (or list
// position); failures of the record itself (missing or duplicate field, a
// short array form) name the record's own place.
#pragma once

#include <algorithm>

#include <vector>

#include "codec/source.h"

namespace qm::codec {

class JsonTextSource {
 public:
  explicit JsonTextSource(std::string_view text, bool trace = false) : text_(text), reader_(text), trace_(trace) {}

  ReadResult<bool> read_bool(std::string_view expected);
  ReadResult<json::Number> read_number(std::string_view expected);
  ReadResult<std::string> read_string(std::string_view expected);
  // read_string into `out` (left as it was on a failure).
  ReadStatus read_string_to(std::string& out, std::string_view expected);
  ReadResult<bool> take_null();
  ReadStatus read_unit(std::string_view expected);
  ReadFailure fail_here(std::string text) { return reader_.data_error(text); }

  ReadStatus begin_seq(std::string_view expected);
  ReadResult<bool> next_element();
  std::size_t size_hint() const { return 0; }
  // In the outermost array, after `read` of its elements: about how many
  // more the rest of the text holds, going by the bytes those took, and
  // never more than elements of `element_size` bytes in twice the text left
  // would make. 0 inside any other value, whose end is not known before it
  // is read.
  std::size_t elements_left_estimate(std::size_t read, std::size_t element_size) const {
    if (depth_ != 1 || !levels_[0].is_seq || read == 0) return 0;
    const std::size_t at = reader_.index();
    const std::size_t used = at - levels_[0].opened_at;
    const std::size_t left = text_.size() - at;
    if (used == 0) return 0;
    return std::min(left / used * read + left % used * read / used, 2 * left / std::max<std::size_t>(element_size, 1));
  }
  ReadStatus end_seq(ReadStatus body) {
    if (body && reader_.peek_ws() == ']') {
      reader_.eat();
      close();
      return {};
    }
    return end_seq_slow(std::move(body));
  }

  ReadStatus begin_map(std::string_view expected);
  ReadResult<std::optional<std::string_view>> next_key();
  ReadStatus before_value() {
    if (reader_.peek_ws() == ':') {
      reader_.eat();
      top().active = true;
      return {};
    }
    return reader_.parse_object_colon();  // the failure
  }
  ReadStatus skip_value() { return reader_.ignore_value(); }
  ReadStatus end_map(ReadStatus body) {
    if (body && reader_.peek_ws() == '}') {
      reader_.eat();
      close();
      return {};
    }
    return end_map_slow(std::move(body));
  }

  ReadResult<Shape> begin_record(std::string_view expected, bool array_form, bool variant);
  ReadStatus end_record(Shape shape, ReadStatus body) {
    return shape == Shape::object ? end_map(std::move(body)) : end_seq(std::move(body));
  }

  ReadResult<json::Value> read_any() { return reader_.parse_value(); }
  ReadResult<Content> read_content() { return reader_.parse_content(); }

  ReadResult<EnumHead> begin_enum();
  ReadStatus end_enum(const EnumHead& head, ReadStatus body) {
    if (!head.keyed) return body;
    return end_keyed_enum(std::move(body));
  }
  ReadResult<TaggedHead> read_tagged(std::string_view tag, std::string_view expected,
                                     std::span<const std::string_view> words);

  // Entry-point helpers: place a failure where the reader stands; check that
  // only white space follows the document.
  ReadFailure fix(ReadFailure f) const { return reader_.fix(with_path(std::move(f))); }
  ReadStatus end() { return reader_.end(); }

 private:
  // One open array, object or keyed enumeration. The levels of the depths
  // once reached stay in levels_ (their key's room reused); depth_ of them
  // are open.
  struct Level {
    bool first = true;    // no element or member met yet
    bool active = false;  // a member's value (or an element) is being read
    bool is_seq = false;
    std::size_t index = 0;      // arrays: the element being read
    std::size_t opened_at = 0;  // the reader's place just after the opening bracket
    std::string key;            // objects: the member being read; enumerations: the variant
  };

  Level& top() { return levels_[depth_ - 1]; }
  ReadStatus open(bool is_seq);
  void close() {
    reader_.leave();
    --depth_;
  }
  ReadStatus closed(ReadStatus end, ReadStatus body);
  ReadStatus end_seq_slow(ReadStatus body);
  ReadStatus end_map_slow(ReadStatus body);
  ReadStatus end_keyed_enum(ReadStatus body);
  [[gnu::noinline]] ReadResult<std::optional<std::string_view>> next_key_in(Level& level);
  ReadFailure with_path(ReadFailure f) const;
  ReadResult<std::size_t> read_tag_word(std::span<const std::string_view> words);
  // A string after its opening quote was eaten (see TextReader::parse_string).
  // Both are made inline where they are used, so that what they read stays in
  // registers rather than being stored in parts and loaded whole.
  [[gnu::always_inline]] inline ReadStatus string_body(std::string_view& out);
  // A number of the common forms read straight from the text; false leaves
  // the reader where it stands, for TextReader::parse_number.
  [[gnu::always_inline]] inline bool quick_number(json::Number& out);

  std::string_view text_;
  json::TextReader reader_;
  bool trace_ = false;
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
};

}  // namespace qm::codec
