// A reader of JSON text that names where a failure lies: the keys and list
// positions that lead to the value being read, keys joined by dots and
// positions in square brackets ("days[0].date: invalid type: ..."). A
// failure of a record itself (a missing or repeated key) names the record's
// own path; a failure at the top has no path. It also tells syntax failures
// (the text is not JSON) from shape failures (JSON of the wrong shape), which
// request bodies answer with different statuses.
//
//   auto r = qm::codec::read_from_text_with_path<ImportFileBody>(body);
//   if (!r) r.error().kind == TextFailure::Kind::syntax ? 400 : 422, r.error().text
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/codec.h"
#include "codec/json_text_source.h"

namespace qm::codec {

class PathTextSource {
 public:
  explicit PathTextSource(std::string_view text) : inner_(text) {}

  bool syntax_failure() const { return syntax_; }

  ReadResult<bool> read_bool(std::string_view e) { return mark(inner_.read_bool(e)); }
  ReadResult<json::Number> read_number(std::string_view e) { return mark(inner_.read_number(e)); }
  ReadResult<std::string> read_string(std::string_view e) { return mark(inner_.read_string(e)); }
  ReadResult<bool> take_null() { return mark(inner_.take_null()); }
  ReadStatus read_unit(std::string_view e) { return mark(inner_.read_unit(e)); }
  ReadFailure fail_here(std::string text) { return inner_.fail_here(std::move(text)); }

  ReadStatus begin_seq(std::string_view e) { return open(inner_.begin_seq(e), true); }
  ReadResult<bool> next_element() {
    auto r = mark(inner_.next_element());
    if (r && *r && !frames_.empty()) {
      Frame& f = frames_.back();
      f.index = f.active ? f.index + 1 : 0;
      f.active = true;
    }
    return r;
  }
  std::size_t size_hint() const { return inner_.size_hint(); }
  ReadStatus end_seq(ReadStatus body) {
    return close(std::move(body), [&](ReadStatus b) { return inner_.end_seq(std::move(b)); });
  }

  ReadStatus begin_map(std::string_view e) { return open(inner_.begin_map(e), false); }
  ReadResult<std::optional<std::string_view>> next_key() {
    if (!frames_.empty()) frames_.back().active = false;
    auto r = mark(inner_.next_key());
    if (r && *r && !frames_.empty()) frames_.back().key.assign(**r);
    return r;
  }
  ReadStatus before_value() {
    auto r = mark(inner_.before_value());
    if (r && !frames_.empty()) frames_.back().active = true;
    return r;
  }
  ReadStatus skip_value() { return mark(inner_.skip_value()); }
  ReadStatus end_map(ReadStatus body) {
    return close(std::move(body), [&](ReadStatus b) { return inner_.end_map(std::move(b)); });
  }

  ReadResult<Shape> begin_record(std::string_view e, bool array_form, bool variant) {
    auto r = mark(inner_.begin_record(e, array_form, variant));
    if (r) frames_.push_back(Frame{*r == Shape::array, false, 0, {}});
    return r;
  }
  ReadStatus end_record(Shape shape, ReadStatus body) {
    return close(std::move(body), [&](ReadStatus b) { return inner_.end_record(shape, std::move(b)); });
  }

  ReadResult<json::Value> read_any() { return mark(inner_.read_any()); }
  ReadResult<Content> read_content() { return mark(inner_.read_content()); }
  ReadResult<EnumHead> begin_enum() { return mark(inner_.begin_enum()); }
  ReadStatus end_enum(const EnumHead& head, ReadStatus body) { return mark(inner_.end_enum(head, std::move(body))); }
  ReadResult<TaggedHead> read_tagged(std::string_view tag, std::string_view e,
                                     std::span<const std::string_view> words) {
    return mark(inner_.read_tagged(tag, e, words));
  }

  ReadFailure fix(ReadFailure f) { return name(inner_.fix(std::move(f))); }
  ReadStatus end() {
    auto r = inner_.end();
    if (!r && !named_) syntax_ = true;
    return r;
  }

 private:
  struct Frame {
    bool seq = false;
    bool active = false;  // a member or element is being read
    std::size_t index = 0;
    std::string key;
  };

  std::string path() const {
    std::string out;
    for (const Frame& f : frames_) {
      if (!f.active) break;
      if (f.seq) {
        out += '[' + std::to_string(f.index) + ']';
      } else {
        if (!out.empty()) out += '.';
        out += f.key;
      }
    }
    return out;
  }

  static bool is_syntax(std::string_view text) {
    static constexpr std::string_view kSyntax[] = {json::kEofWhileParsingValue,
                                                   json::kEofWhileParsingList,
                                                   json::kEofWhileParsingObject,
                                                   json::kEofWhileParsingString,
                                                   json::kExpectedColon,
                                                   json::kExpectedListCommaOrEnd,
                                                   json::kExpectedObjectCommaOrEnd,
                                                   json::kExpectedIdent,
                                                   json::kExpectedValue,
                                                   json::kInvalidEscape,
                                                   json::kInvalidNumber,
                                                   json::kNumberOutOfRange,
                                                   json::kInvalidUnicodeCodePoint,
                                                   json::kControlCharacter,
                                                   json::kKeyMustBeAString,
                                                   json::kLoneLeadingSurrogate,
                                                   json::kTrailingComma,
                                                   json::kTrailingCharacters,
                                                   json::kUnexpectedEndOfHexEscape,
                                                   json::kRecursionLimitExceeded};
    for (std::string_view s : kSyntax) {
      if (text.starts_with(s) && (text.size() == s.size() || text.substr(s.size()).starts_with(" at line")))
        return true;
    }
    return false;
  }

  // The first failure gets its path (and its kind) once, where it shows.
  ReadFailure name(ReadFailure f) {
    if (named_) return f;
    named_ = true;
    syntax_ = is_syntax(f.text);
    std::string p = path();
    if (!p.empty() && !syntax_) f.text = p + ": " + f.text;
    return f;
  }
  template <class R>
  R mark(R r) {
    if (!r) return std::unexpected(name(std::move(r.error())));
    return r;
  }
  ReadStatus open(ReadStatus r, bool seq) {
    if (!r) return std::unexpected(name(std::move(r.error())));
    frames_.push_back(Frame{seq, false, 0, {}});
    return r;
  }
  template <class Fn>
  ReadStatus close(ReadStatus body, Fn&& inner) {
    if (!body) body = std::unexpected(name(std::move(body.error())));
    if (!frames_.empty()) frames_.pop_back();
    return mark(inner(std::move(body)));
  }

  JsonTextSource inner_;
  std::vector<Frame> frames_;
  bool named_ = false;
  bool syntax_ = false;
};

struct TextFailure {
  enum class Kind { syntax, shape } kind = Kind::shape;
  std::string text;  // "<path>: <reason> at line L column C"
};

// Reads a T from a whole JSON document as read_from_text does, naming the
// path of a failure. A shape failure in a text that is not well-formed
// further on counts as the syntax failure found there.
template <class T>
std::expected<T, TextFailure> read_from_text_with_path(std::string_view text) {
  PathTextSource src(text);
  T out{};
  auto status = Codec<T>::read(src, out);
  if (!status) status = std::unexpected(src.fix(std::move(status.error())));
  if (status) status = src.end();
  if (status) return out;
  if (!src.syntax_failure()) {
    if (auto syntax = json::check(text); !syntax) {
      return std::unexpected(TextFailure{TextFailure::Kind::syntax, syntax.error().message()});
    }
  }
  return std::unexpected(TextFailure{src.syntax_failure() ? TextFailure::Kind::syntax : TextFailure::Kind::shape,
                                     std::move(status.error().text)});
}

}  // namespace qm::codec
