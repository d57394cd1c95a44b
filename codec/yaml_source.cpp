#include "codec/yaml_source.h"

#include <unordered_map>
#include <unordered_set>

#include "codec/float_format.h"
#include "codec/tree_source.h"
#include "codec/yaml_scalar.h"
#include "codec/yaml_value.h"

namespace qm::codec {

using yaml::Event;
using yaml::EventKind;
using yaml::ScalarStyle;

namespace {

constexpr std::string_view kEnumTag = "a YAML tag starting with '!'";

std::unexpected<ReadFailure> placed(const Error& error) {
  return std::unexpected<ReadFailure>(ReadFailure{error.message(), true});
}

// Copies the events [from, to) of the document so that they stand alone.
// An alias to a node outside them takes a copy of that node the first time
// (anchor kept, and its own aliases treated alike); later aliases to it stay
// aliases. So no node is copied twice, however often it is referred to.
void copy_standalone(std::span<const Event> all, std::size_t from, std::size_t to, std::vector<Event>& out,
                     std::unordered_set<std::size_t>& inlined, std::vector<std::size_t>& roots) {
  for (std::size_t i = from; i < to; ++i) {
    const Event& e = all[i];
    if (e.kind == EventKind::Alias && (e.target < from || e.target >= to) && inlined.insert(e.target).second) {
      roots.push_back(out.size());
      copy_standalone(all, e.target, e.target + all[e.target].length, out, inlined, roots);
      continue;
    }
    out.push_back(e);
    out.back().mark = {};
    out.back().target = 0;
    out.back().length = 1;
  }
}

std::vector<Event> standalone(std::span<const Event> all, std::size_t from, std::size_t to) {
  std::vector<Event> out;
  std::unordered_set<std::size_t> inlined;
  std::vector<std::size_t> roots;
  copy_standalone(all, from, to, out, inlined, roots);
  // A copied node's anchor stays only where an alias still refers to it.
  if (!roots.empty()) {
    std::unordered_set<std::string_view> referred;
    for (const Event& e : out) {
      if (e.kind == EventKind::Alias) referred.insert(e.anchor);
    }
    for (std::size_t root : roots) {
      if (!referred.contains(out[root].anchor)) out[root].anchor.clear();
    }
  }
  return out;
}

// A key of a mapping as text: scalars by their value; collections have none.
std::optional<std::string> key_text(Content&& key) {
  switch (key.kind) {
    case json::Kind::string:
      return std::move(key.s);
    case json::Kind::array:
    case json::Kind::object:
      return std::nullopt;
    case json::Kind::null:
      return "null";
    case json::Kind::boolean:
      return key.b ? "true" : "false";
    case json::Kind::u64:
      return std::to_string(key.u);
    case json::Kind::i64:
      return std::to_string(key.i);
    case json::Kind::f64:
      return format_float(key.f);
  }
  return std::nullopt;
}

Content scalar_content(const Event& e) {
  Content c;
  const yaml::Resolved r = yaml::resolve(e);
  if (auto* b = std::get_if<bool>(&r)) {
    c.kind = json::Kind::boolean;
    c.b = *b;
  } else if (auto* u = std::get_if<std::uint64_t>(&r)) {
    c.kind = json::Kind::u64;
    c.u = *u;
  } else if (auto* i = std::get_if<std::int64_t>(&r)) {
    c.kind = json::Kind::i64;
    c.i = *i;
  } else if (auto* f = std::get_if<double>(&r)) {
    c.kind = json::Kind::f64;
    c.f = *f;
  } else if (!std::holds_alternative<yaml::Null>(r)) {
    c.kind = json::Kind::string;  // text, and integers beyond 64 bits as written
    c.s = e.value;
  }
  return c;
}

// The node at the cursor as data, loosely (see YamlSource): only the
// document's own faults and the nesting and expansion limits fail it.
Result<Content> loose_content(yaml::Cursor& cursor) {
  return cursor.read_node([&]() -> Result<Content> {
    auto next = cursor.next();
    if (!next) return std::unexpected(next.error());
    const Event& e = **next;
    if (e.kind == EventKind::Scalar) return scalar_content(e);
    if (e.kind != EventKind::SequenceStart && e.kind != EventKind::MappingStart) {
      return std::unexpected(cursor.fail(e, "unexpected end of a collection"));
    }
    if (auto r = cursor.enter(e); !r) return std::unexpected(r.error());
    const bool mapping = e.kind == EventKind::MappingStart;
    Content c;
    c.kind = mapping ? json::Kind::object : json::Kind::array;
    for (std::size_t index = 0;; ++index) {
      auto peek = cursor.peek();
      if (!peek) return std::unexpected(peek.error());
      if ((*peek)->kind == EventKind::SequenceEnd || (*peek)->kind == EventKind::MappingEnd) break;
      if (!mapping) {
        cursor.push_index(index);
        auto item = loose_content(cursor);
        cursor.pop();
        if (!item) return item;
        c.seq.push_back(std::move(*item));
        continue;
      }
      const Event* key_event = *peek;
      if (key_event->kind == EventKind::Alias) key_event = &cursor.anchored(*key_event);
      auto key = loose_content(cursor);
      if (!key) return key;
      if (key_event->is_scalar()) {
        cursor.push_key(key_event->value);
      } else {
        cursor.push_unknown();
      }
      auto value = loose_content(cursor);
      cursor.pop();
      if (!value) return value;
      if (auto name = key_text(std::move(*key))) c.map.push_back(ContentEntry{std::move(*name), std::move(*value)});
    }
    (void)cursor.next();
    cursor.leave();
    return c;
  });
}

Result<Content> to_content(const yaml::Value& v) {
  Content c;
  switch (v.kind) {
    case yaml::Value::Kind::Null:
      break;
    case yaml::Value::Kind::Bool:
      c.kind = json::Kind::boolean;
      c.b = v.boolean;
      break;
    case yaml::Value::Kind::U64:
      c.kind = json::Kind::u64;
      c.u = v.u64;
      break;
    case yaml::Value::Kind::I64:
      c.kind = json::Kind::i64;
      c.i = v.i64;
      break;
    case yaml::Value::Kind::F64:
      c.kind = json::Kind::f64;
      c.f = v.f64;
      break;
    case yaml::Value::Kind::String:
      c.kind = json::Kind::string;
      c.s = v.text;
      break;
    case yaml::Value::Kind::Tagged:
      return to_content(v.items.front());  // the data; the tag stays in the text
    case yaml::Value::Kind::Sequence:
      c.kind = json::Kind::array;
      for (const yaml::Value& item : v.items) {
        auto inner = to_content(item);
        if (!inner) return inner;
        c.seq.push_back(std::move(*inner));
      }
      break;
    case yaml::Value::Kind::Mapping:
      c.kind = json::Kind::object;
      for (const auto& [key, value] : v.entries) {
        auto name = to_content(key);
        if (!name) return name;
        const json::Kind kind = name->kind;
        auto text = key_text(std::move(*name));
        if (!text) return fail(invalid_type(kind == json::Kind::array ? "sequence" : "map", "a string"));
        auto inner = to_content(value);
        if (!inner) return inner;
        c.map.push_back(ContentEntry{std::move(*text), std::move(*inner)});
      }
      break;
  }
  return c;
}

}  // namespace

ReadFailure YamlSource::fail_at(const Event& at, std::string_view text) const {
  return ReadFailure{cursor_.fail(at, text).message(), true};
}

std::unexpected<ReadFailure> YamlSource::type_failure(const Event& at, std::string_view expected) const {
  return std::unexpected(fail_at(at, invalid_type(yaml::found(at), expected)));
}

ReadFailure YamlSource::fail_here(std::string text) {
  if (!value_) return ReadFailure{std::move(text), true};
  return fail_at(*value_, text);
}

ReadFailure YamlSource::place(ReadFailure failure) const {
  failure.positioned = true;
  return failure;
}

ReadResult<const Event*> YamlSource::open(std::optional<std::size_t>& resume) {
  auto alias = cursor_.follow_alias();
  if (!alias) return placed(alias.error());
  resume = *alias;
  auto event = cursor_.peek();
  if (!event) return placed(event.error());
  value_ = *event;
  return *event;
}

ReadResult<bool> YamlSource::read_bool(std::string_view expected) {
  std::optional<std::size_t> resume;
  auto event = open(resume);
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  if (e.is_plain() || (e.scalar_style == ScalarStyle::Literal && e.tag == yaml::kTagBool)) {
    if (auto b = yaml::parse_bool(e.value)) {
      (void)cursor_.next();
      close(resume);
      return *b;
    }
  }
  return type_failure(e, expected);
}

ReadResult<json::Number> YamlSource::read_number(std::string_view expected) {
  std::optional<std::size_t> resume;
  auto event = open(resume);
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  const bool floating = expected == "f64" || expected == "f32";
  std::optional<json::Number> number;
  if (e.is_plain() ||
      (e.scalar_style == ScalarStyle::Literal && e.tag == (floating ? yaml::kTagFloat : yaml::kTagInt))) {
    if (floating) {
      if (auto f = yaml::parse_f64(e.value)) number = json::Number::from_f64(*f);
    } else if (expected.starts_with('u')) {
      if (auto u = yaml::parse_u64(e.value)) number = json::Number::from_u64(*u);
    } else if (auto i = yaml::parse_i64(e.value)) {
      number = *i >= 0 ? json::Number::from_u64(static_cast<std::uint64_t>(*i)) : json::Number::from_i64(*i);
    }
  }
  if (!number) return type_failure(e, expected);
  (void)cursor_.next();
  close(resume);
  return *number;
}

ReadResult<std::string> YamlSource::read_string(std::string_view expected) {
  std::optional<std::size_t> resume;
  auto event = open(resume);
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  if (!e.is_scalar()) return type_failure(e, expected);
  (void)cursor_.next();
  close(resume);
  return e.value;
}

ReadResult<bool> YamlSource::take_null() {
  auto event = cursor_.peek();
  if (!event) return placed(event.error());
  const Event* e = *event;
  if (e->kind == EventKind::Alias) e = &cursor_.anchored(*e);
  if (!e->is_plain()) return false;
  bool null = false;
  if (e->tag.empty()) {
    null = e->value.empty() || yaml::is_null_word(e->value);
  } else if (e->tag == yaml::kTagNull) {
    if (!yaml::is_null_word(e->value)) {
      value_ = e;
      return std::unexpected(fail_at(*e, invalid_value(found::string(e->value), "null")));
    }
    null = true;
  }
  if (null) (void)cursor_.next();
  return null;
}

ReadStatus YamlSource::read_unit(std::string_view expected) {
  std::optional<std::size_t> resume;
  auto event = open(resume);
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  if (!e.is_scalar()) return type_failure(e, expected);
  bool null = false;
  if (e.is_plain()) {
    if (e.tag.empty() || e.has_local_tag()) {
      null = e.value.empty() || yaml::is_null_word(e.value);
    } else {
      null = e.tag == yaml::kTagNull && yaml::is_null_word(e.value);
    }
  }
  if (!null) return std::unexpected(fail_at(e, invalid_value(found::string(e.value), "null")));
  (void)cursor_.next();
  close(resume);
  return {};
}

ReadStatus YamlSource::begin_collection(Frame::Kind kind, std::string_view expected, std::string_view key_expected) {
  std::optional<std::size_t> resume;
  auto event = open(resume);
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  const EventKind start = kind == Frame::Sequence ? EventKind::SequenceStart : EventKind::MappingStart;
  if (e.kind == start) {
    if (auto s = cursor_.enter(e); !s) return placed(s.error());
    (void)cursor_.next();
    frames_.push_back(Frame{kind, &e, resume, true, 0, false, key_expected});
    return {};
  }
  // An empty plain scalar, whatever its tag, is the empty collection.
  if (e.is_plain() && e.value.empty()) {
    (void)cursor_.next();
    frames_.push_back(Frame{Frame::Empty, &e, resume, false, 0, false, key_expected});
    return {};
  }
  return type_failure(e, expected);
}

void YamlSource::drop_segment(Frame& frame) {
  if (!frame.segment) return;
  cursor_.pop();
  frame.segment = false;
}

ReadStatus YamlSource::end_collection(ReadStatus body) {
  Frame f = frames_.back();
  frames_.pop_back();
  if (f.segment) cursor_.pop();
  if (!body) {
    if (body.error().positioned) return body;
    return std::unexpected(fail_at(*f.start, body.error().text));
  }
  if (f.kind == Frame::Sequence || f.kind == Frame::Mapping) {
    auto end = cursor_.peek();
    if (!end) return placed(end.error());
    if (f.kind == Frame::Sequence && (*end)->kind != EventKind::SequenceEnd) {
      // Elements left over that the reader did not take.
      std::size_t length = f.index;
      for (; (*end)->kind != EventKind::SequenceEnd; ++length) {
        if (auto s = cursor_.skip_node(); !s) return placed(s.error());
        end = cursor_.peek();
        if (!end) return placed(end.error());
      }
      return std::unexpected(
          fail_at(*f.start, invalid_length(length, std::to_string(f.index) + " elements in sequence")));
    }
    (void)cursor_.next();
    cursor_.leave();
  }
  close(f.resume);
  return {};
}

ReadStatus YamlSource::begin_seq(std::string_view expected) { return begin_collection(Frame::Sequence, expected, {}); }

ReadResult<bool> YamlSource::next_element() {
  Frame& f = frames_.back();
  drop_segment(f);
  if (f.kind == Frame::Empty) return false;
  auto event = cursor_.peek();
  if (!event) return placed(event.error());
  if ((*event)->kind == EventKind::SequenceEnd) return false;
  cursor_.push_index(f.index++);
  f.segment = true;
  return true;
}

ReadStatus YamlSource::end_seq(ReadStatus body) { return end_collection(std::move(body)); }

ReadStatus YamlSource::begin_map(std::string_view expected) {
  return begin_collection(Frame::Mapping, expected, "a string");
}

ReadResult<std::optional<std::string_view>> YamlSource::next_key() {
  Frame& f = frames_.back();
  drop_segment(f);
  if (f.kind == Frame::Empty) return std::optional<std::string_view>();
  auto event = cursor_.peek();
  if (!event) return placed(event.error());
  if ((*event)->kind == EventKind::MappingEnd) return std::optional<std::string_view>();
  std::optional<std::size_t> resume;
  auto key = open(resume);
  if (!key) return std::unexpected(std::move(key.error()));
  const Event& e = **key;
  if (!e.is_scalar()) return type_failure(e, f.key_expected);
  (void)cursor_.next();
  close(resume);
  key_event_ = &e;
  cursor_.push_key(e.value);
  f.segment = true;
  return std::optional<std::string_view>(e.value);
}

ReadStatus YamlSource::skip_value() {
  if (auto s = cursor_.skip_node(); !s) return placed(s.error());
  return {};
}

ReadStatus YamlSource::end_map(ReadStatus body) { return end_collection(std::move(body)); }

ReadResult<Shape> YamlSource::begin_record(std::string_view expected, bool, bool variant) {
  // Records in YAML have no array form.
  if (auto s = begin_collection(Frame::Mapping, variant ? "struct variant" : expected, "field identifier"); !s) {
    return std::unexpected(std::move(s.error()));
  }
  return Shape::object;
}

ReadResult<Content> YamlSource::content_here() {
  auto value = yaml::read_value(cursor_);
  if (!value) return placed(value.error());
  auto content = to_content(*value);
  if (!content) return placed(content.error());
  return std::move(*content);
}

ReadResult<json::Value> YamlSource::read_any() {
  auto content = content_here();
  if (!content) return std::unexpected(std::move(content.error()));
  return std::move(*content).to_value();
}

ReadResult<Content> YamlSource::read_content() {
  // The values of the top record's own unknown keys are kept as written.
  const Event* key = key_event_;
  if (!keep_written_ || frames_.size() != 1 || frames_.back().kind != Frame::Mapping || !key) return content_here();
  const std::size_t from = cursor_.position();
  auto content = loose_content(cursor_);
  if (!content) return placed(content.error());
  Captured captured;
  captured.key = *key;
  captured.key.mark = {};
  captured.events = standalone(cursor_.events(), from, cursor_.position());
  captured_.push_back(std::move(captured));
  return std::move(*content);
}

ReadResult<EnumHead> YamlSource::begin_enum() {
  std::optional<std::size_t> resume;
  auto event = open(resume);
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  if (e.has_local_tag()) {
    // The word is the tag; the node it stands on is the variant's data.
    frames_.push_back(Frame{Frame::Enum, &e, resume, false, 0, false, {}});
    return EnumHead{std::string_view(e.tag).substr(1), true};
  }
  if (!e.is_scalar()) return type_failure(e, kEnumTag);
  (void)cursor_.next();
  frames_.push_back(Frame{Frame::Enum, &e, resume, false, 0, false, {}});
  return EnumHead{e.value, false};
}

ReadStatus YamlSource::end_enum(const EnumHead&, ReadStatus body) { return end_collection(std::move(body)); }

ReadResult<TaggedHead> YamlSource::read_tagged(std::string_view tag, std::string_view expected,
                                               std::span<const std::string_view> words) {
  std::optional<std::size_t> resume;
  auto event = open(resume);
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  auto content = content_here();
  if (!content) return std::unexpected(std::move(content.error()));
  close(resume);
  ContentSource tree(*content);
  auto head = tree.read_tagged(tag, expected, words);
  if (!head) return std::unexpected(fail_at(e, head.error().text));
  return head;
}

}  // namespace qm::codec
