// The sources over trees already in memory: a parsed json::Value (object
// members in ascending byte order of their keys) and buffered Content (map
// entries in the order met). Failures carry no position. The source takes the
// tree over: strings move into the record, skipped values are released.
#pragma once

#include <type_traits>
#include <vector>

#include "codec/source.h"

namespace qm::codec {

template <class Tree>
class TreeSource {
  static constexpr bool kIsValue = std::is_same_v<Tree, json::Value>;

 public:
  explicit TreeSource(Tree& root) : current_(&root) {}

  ReadResult<bool> read_bool(std::string_view expected) {
    if (kind(*current_) == json::Kind::boolean) return boolean(*current_);
    return type_failure(expected);
  }
  ReadResult<json::Number> read_number(std::string_view expected) {
    const Tree& t = *current_;
    switch (kind(t)) {
      case json::Kind::u64:
        return json::Number::from_u64(u64(t));
      case json::Kind::i64:
        return json::Number::from_i64(i64(t));
      case json::Kind::f64:
        return json::Number::from_f64(f64(t));
      default:
        return type_failure(expected);
    }
  }
  ReadResult<std::string> read_string(std::string_view expected) {
    if (kind(*current_) == json::Kind::string) return std::string(std::move(string(*current_)));
    return type_failure(expected);
  }
  ReadResult<bool> take_null() { return kind(*current_) == json::Kind::null; }
  ReadStatus read_unit(std::string_view expected) {
    if (kind(*current_) == json::Kind::null) return {};
    return type_failure(expected);
  }
  ReadFailure fail_here(std::string text) { return ReadFailure{std::move(text), false}; }

  ReadStatus begin_seq(std::string_view expected) {
    if (kind(*current_) != json::Kind::array) return type_failure(expected);
    frames_.push_back(Frame{current_, 0});
    return {};
  }
  ReadResult<bool> next_element() {
    Frame& f = frames_.back();
    auto& elements = array(*f.node);
    if (f.index >= elements.size()) return false;
    current_ = &elements[f.index++];
    return true;
  }
  std::size_t size_hint() const {
    const Frame& f = frames_.back();
    return array(*f.node).size() - f.index;
  }
  ReadStatus end_seq(ReadStatus body) {
    Frame f = frames_.back();
    frames_.pop_back();
    if (!body) return body;
    std::size_t length = array(*f.node).size();
    if (f.index < length) {
      if constexpr (kIsValue) {
        return fail(invalid_length(length, "fewer elements in array"));
      } else {
        return fail(invalid_length(length, f.index == 1 ? std::string("1 element in sequence")
                                                        : std::to_string(f.index) + " elements in sequence"));
      }
    }
    return {};
  }

  ReadStatus begin_map(std::string_view expected) {
    if (kind(*current_) != json::Kind::object) return type_failure(expected);
    push_map(current_);
    return {};
  }
  ReadResult<std::optional<std::string_view>> next_key() {
    Frame& f = frames_.back();
    if constexpr (kIsValue) {
      if (f.it == f.node->as_object().end()) return std::optional<std::string_view>();
      std::string_view key = f.it->first;
      current_ = &f.it->second;
      ++f.it;
      return std::optional<std::string_view>(key);
    } else {
      if (f.index >= f.node->map.size()) return std::optional<std::string_view>();
      ContentEntry& e = f.node->map[f.index++];
      current_ = &e.value;
      return std::optional<std::string_view>(e.key);
    }
  }
  ReadStatus before_value() { return {}; }
  ReadStatus skip_value() {
    *current_ = Tree();
    return {};
  }
  ReadStatus end_map(ReadStatus body) {
    frames_.pop_back();
    return body;
  }

  ReadResult<Shape> begin_record(std::string_view expected, bool array_form, bool variant) {
    json::Kind k = kind(*current_);
    if (k == json::Kind::object) {
      push_map(current_);
      return Shape::object;
    }
    if (k == json::Kind::array && array_form) {
      frames_.push_back(Frame{current_, 0});
      return Shape::array;
    }
    return type_failure(variant ? std::string_view("struct variant") : expected);
  }
  ReadStatus end_record(Shape shape, ReadStatus body) {
    return shape == Shape::object ? end_map(std::move(body)) : end_seq(std::move(body));
  }

  ReadResult<json::Value> read_any() {
    if constexpr (kIsValue) {
      return std::move(*current_);
    } else {
      return std::move(*current_).to_value();
    }
  }
  ReadResult<Content> read_content() {
    if constexpr (kIsValue) {
      return Content::from_value(std::move(*current_));
    } else {
      return std::move(*current_);
    }
  }

  ReadResult<EnumHead> begin_enum() {
    Tree& t = *current_;
    switch (kind(t)) {
      case json::Kind::string:
        return EnumHead{string(t), false};
      case json::Kind::object: {
        if (map_size(t) != 1) return fail(invalid_value(found::map(), "map with a single key"));
        push_map(&t);
        auto key = next_key();
        frames_.pop_back();
        return EnumHead{**key, true};
      }
      default:
        return type_failure("string or map");
    }
  }
  ReadStatus end_enum(const EnumHead&, ReadStatus body) { return body; }

  ReadResult<TaggedHead> read_tagged(std::string_view tag, std::string_view expected,
                                     std::span<const std::string_view> words) {
    Tree& t = *current_;
    TaggedHead head;
    std::optional<std::size_t> index;
    auto take_tag = [&](Tree& value) -> ReadStatus {
      if (kind(value) != json::Kind::string) {
        return fail(invalid_type(found_text(value), "variant identifier"));
      }
      int i = find_word(words, string(value));
      if (i < 0) return fail(unknown_variant(string(value), words));
      index = static_cast<std::size_t>(i);
      return {};
    };
    if (kind(t) == json::Kind::object) {
      head.rest.kind = json::Kind::object;
      push_map(&t);
      for (;;) {
        auto key = next_key();
        if (!*key) break;
        if (**key == tag) {
          if (index) {
            frames_.pop_back();
            return fail(duplicate_field(tag));
          }
          if (auto s = take_tag(*current_); !s) {
            frames_.pop_back();
            return std::unexpected(s.error());
          }
          continue;
        }
        std::string name(**key);
        auto value = read_content();
        head.rest.map.push_back(ContentEntry{std::move(name), std::move(*value)});
      }
      frames_.pop_back();
      if (!index) return fail(missing_field(tag));
    } else if (kind(t) == json::Kind::array) {
      auto& elements = array(t);
      if (elements.empty()) return fail(missing_field(tag));
      if (auto s = take_tag(elements[0]); !s) return std::unexpected(s.error());
      head.rest.kind = json::Kind::array;
      for (std::size_t i = 1; i < elements.size(); ++i) {
        current_ = &elements[i];
        head.rest.seq.push_back(*read_content());
      }
    } else {
      return type_failure(expected);
    }
    head.index = *index;
    return head;
  }

 private:
  struct Frame {
    Tree* node;
    std::size_t index = 0;
    typename std::conditional_t<kIsValue, json::Object::iterator, int> it{};
  };

  static std::unexpected<ReadFailure> fail(std::string text) {
    // Unplaced: buffered content read inside a JSON text takes the position
    // of the text reader's next fix point.
    return std::unexpected<ReadFailure>(ReadFailure{std::move(text), false});
  }
  std::unexpected<ReadFailure> type_failure(std::string_view expected) const {
    return fail(invalid_type(found_text(*current_), expected));
  }
  void push_map(Tree* node) {
    Frame f{node, 0};
    if constexpr (kIsValue) f.it = node->as_object().begin();
    frames_.push_back(f);
  }

  static json::Kind kind(const Tree& t) {
    if constexpr (kIsValue)
      return t.kind();
    else
      return t.kind;
  }
  static bool boolean(const Tree& t) {
    if constexpr (kIsValue)
      return t.as_bool();
    else
      return t.b;
  }
  static std::uint64_t u64(const Tree& t) {
    if constexpr (kIsValue)
      return t.as_u64();
    else
      return t.u;
  }
  static std::int64_t i64(const Tree& t) {
    if constexpr (kIsValue)
      return t.as_i64();
    else
      return t.i;
  }
  static double f64(const Tree& t) {
    if constexpr (kIsValue)
      return t.as_f64();
    else
      return t.f;
  }
  // The text of a string: a json::Str of a value (read in place), the
  // std::string of buffered content (which a read may take over).
  static decltype(auto) string(Tree& t) {
    if constexpr (kIsValue)
      return t.as_string();
    else
      return (t.s);
  }
  static decltype(auto) string(const Tree& t) {
    if constexpr (kIsValue)
      return t.as_string();
    else
      return (t.s);
  }
  static auto& array(Tree& t) {
    if constexpr (kIsValue)
      return t.as_array();
    else
      return t.seq;
  }
  static const auto& array(const Tree& t) {
    if constexpr (kIsValue)
      return t.as_array();
    else
      return t.seq;
  }
  static std::size_t map_size(const Tree& t) {
    if constexpr (kIsValue)
      return t.as_object().size();
    else
      return t.map.size();
  }
  static std::string found_text(const Tree& t) {
    switch (kind(t)) {
      case json::Kind::null:
        return found::null();
      case json::Kind::boolean:
        return found::boolean(boolean(t));
      case json::Kind::u64:
        return found::integer(u64(t));
      case json::Kind::i64:
        return found::integer(i64(t));
      case json::Kind::f64:
        return found::floating(f64(t));
      case json::Kind::string:
        return found::string(string(t));
      case json::Kind::array:
        return found::sequence();
      case json::Kind::object:
        return found::map();
    }
    return {};
  }

  Tree* current_;
  std::vector<Frame> frames_;
};

using ValueSource = TreeSource<json::Value>;
using ContentSource = TreeSource<Content>;

}  // namespace qm::codec
