#include "core-lib/codec/json_text_source.h"

namespace qm::codec {

namespace {
std::unexpected<ReadFailure> fail(ReadFailure f) { return std::unexpected<ReadFailure>(std::move(f)); }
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

ReadResult<json::Number> JsonTextSource::read_number(std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '-' || (c >= '0' && c <= '9')) return reader_.parse_number();
  return fail(reader_.peek_invalid_type(expected));
}

ReadResult<std::string> JsonTextSource::read_string(std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '"') {
    reader_.eat();
    auto s = reader_.parse_string();
    if (!s) return fail(s.error());
    return std::string(*s);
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
  Level level;
  level.is_seq = is_seq;
  levels_.push_back(std::move(level));
  return {};
}

ReadFailure JsonTextSource::with_path(ReadFailure f) const {
  if (f.pathed || !trace_) return f;
  f.pathed = true;
  std::string path;
  for (const Level& level : levels_) {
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

void JsonTextSource::close() {
  reader_.leave();
  levels_.pop_back();
}

ReadStatus JsonTextSource::before_value() {
  if (auto s = reader_.parse_object_colon(); !s) return s;
  levels_.back().active = true;
  return {};
}

ReadStatus JsonTextSource::begin_seq(std::string_view expected) {
  int c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c == '[') return open(true);
  return fail(reader_.peek_invalid_type(expected));
}

ReadResult<bool> JsonTextSource::next_element() {
  Level& level = levels_.back();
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

ReadStatus JsonTextSource::end_seq(ReadStatus body) {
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
  Level& level = levels_.back();
  level.active = false;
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
    auto s = reader_.parse_string();
    if (!s) return fail(s.error());
    if (trace_) level.key.assign(*s);
    return std::optional<std::string_view>(*s);
  }
  if (c == '}') return fail(reader_.peek_error(json::kTrailingComma));
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  return fail(reader_.peek_error(json::kKeyMustBeAString));
}

ReadStatus JsonTextSource::end_map(ReadStatus body) {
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
    auto s = reader_.parse_string();
    if (!s) return fail(s.error());
    return EnumHead{*s, false};
  }
  if (c != '{') return fail(reader_.peek_error(json::kExpectedValue));
  if (auto s = open(false); !s) return fail(s.error());
  c = reader_.peek_ws();
  if (c < 0) return fail(reader_.peek_error(kEofWhileParsingValue));
  if (c != '"') return fail(reader_.peek_invalid_type("variant identifier"));
  reader_.eat();
  auto s = reader_.parse_string();
  if (!s) return fail(s.error());
  if (trace_) levels_.back().key.assign(*s);
  return EnumHead{*s, true};
}

ReadStatus JsonTextSource::end_enum(const EnumHead& head, ReadStatus body) {
  if (!head.keyed) return body;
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
  auto s = reader_.parse_string();
  if (!s) return fail(s.error());
  int index = find_word(words, *s);
  if (index < 0) return fail(reader_.data_error(unknown_variant(*s, words)));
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
