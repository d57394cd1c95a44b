#include "codec/yaml_event.h"

#include <yaml.h>

#include <fmt/core.h>

#include <algorithm>
#include <map>

#include "base/text.h"

namespace qm::codec::yaml {

Event Event::scalar(std::string text, ScalarStyle style, std::string tag) {
  Event e;
  e.kind = EventKind::Scalar;
  e.scalar_style = style;
  e.value = std::move(text);
  e.tag = std::move(tag);
  return e;
}

Event Event::mapping_start(CollectionStyle style) {
  Event e;
  e.kind = EventKind::MappingStart;
  e.collection_style = style;
  return e;
}

Event Event::mapping_end() {
  Event e;
  e.kind = EventKind::MappingEnd;
  return e;
}

Event Event::sequence_start(CollectionStyle style) {
  Event e;
  e.kind = EventKind::SequenceStart;
  e.collection_style = style;
  return e;
}

Event Event::sequence_end() {
  Event e;
  e.kind = EventKind::SequenceEnd;
  return e;
}

Event Event::alias(std::string name) {
  Event e;
  e.kind = EventKind::Alias;
  e.anchor = std::move(name);
  return e;
}

namespace {

// Byte offset of character `chars` of the text, counting as libyaml counts:
// a leading byte-order mark is not a character.
std::size_t byte_offset(std::string_view text, std::size_t chars) {
  std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return std::min(at, text.size());
}

Mark to_mark(const yaml_mark_t& m) { return Mark{m.index, m.line, m.column}; }

ScalarStyle to_style(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_PLAIN_SCALAR_STYLE:
      return ScalarStyle::Plain;
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE:
      return ScalarStyle::Folded;
    default:
      return ScalarStyle::Any;
  }
}

CollectionStyle to_style(yaml_sequence_style_t style) {
  return style == YAML_FLOW_SEQUENCE_STYLE ? CollectionStyle::Flow : CollectionStyle::Block;
}
CollectionStyle to_style(yaml_mapping_style_t style) {
  return style == YAML_FLOW_MAPPING_STYLE ? CollectionStyle::Flow : CollectionStyle::Block;
}

std::string text_of(const yaml_char_t* chars) {
  return chars ? std::string(reinterpret_cast<const char*>(chars)) : std::string();
}

}  // namespace

std::string position_suffix(std::string_view text, const Mark& mark) {
  if (mark.line == 0 && mark.column == 0) return {};
  const std::size_t line_start = byte_offset(text, mark.index - std::min(mark.column, mark.index));
  const std::size_t at = byte_offset(text, mark.index);
  return fmt::format(" at line {} column {}", mark.line + 1, at - line_start + 1);
}

struct Loader::Parser {
  yaml_parser_t sys;
  std::optional<Error> failed;  // once libyaml fails it fails on every later call

  explicit Parser(std::string_view text) {
    yaml_parser_initialize(&sys);
    yaml_parser_set_input_string(&sys, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() { yaml_parser_delete(&sys); }

  // libyaml's description of its failure, with the places it names.
  Error failure(std::string_view text) const {
    std::string message = sys.problem ? sys.problem : "out of memory";
    const Mark problem = to_mark(sys.problem_mark);
    if (problem.line != 0 || problem.column != 0) {
      message += position_suffix(text, problem);
    } else if (sys.error == YAML_READER_ERROR || sys.problem_offset != 0) {
      // Faults of the reader itself (bad UTF-8) come with a byte offset alone,
      // which is 0 for the very first byte.
      message += base::line_column_suffix(text, sys.problem_offset);
    }
    if (sys.context) {
      message += ", ";
      message += sys.context;
      const Mark context = to_mark(sys.context_mark);
      if ((context.line != 0 || context.column != 0) &&
          (context.line != problem.line || context.column != problem.column)) {
        message += position_suffix(text, context);
      }
    }
    return Error(std::move(message));
  }
};

Loader::Loader(std::string_view text) : text_(text) {}
Loader::Loader(std::string_view text, detail::LibyamlOnly) : text_(text), plain_(false) {}
Loader::~Loader() = default;

std::optional<Document> Loader::next_document() {
  if (ended_) return std::nullopt;
  const bool first = documents_++ == 0;
  if (first && plain_) {
    // libyaml's own state (some 64 KiB of buffers) is made only for a text
    // the plain reading declines.
    if (std::optional<Document> plain = detail::read_plain_document(text_)) {
      ended_ = true;  // the one document, and nothing after it
      return plain;
    }
  }
  if (!parser_) parser_ = std::make_unique<Parser>(text_);
  Document document;
  document.events.reserve(32);  // a front matter's few keys without growing
  if (parser_->failed) {
    document.fault = parser_->failed;
    return document;
  }
  std::map<std::string, std::size_t, std::less<>> anchors;
  std::vector<std::size_t> open;  // the collections not yet ended
  std::size_t scalar_bytes = 0;   // scalar text of the document so far
  for (;;) {
    yaml_event_t raw;
    if (!yaml_parser_parse(&parser_->sys, &raw)) {
      parser_->failed = parser_->failure(text_);
      document.fault = parser_->failed;
      return document;
    }
    struct Release {
      yaml_event_t* e;
      ~Release() { yaml_event_delete(e); }
    } release{&raw};

    Event event;
    event.mark = to_mark(raw.start_mark);
    auto anchor = [&](const yaml_char_t* name) {
      if (!name) return;
      event.anchor = text_of(name);
      anchors[event.anchor] = document.events.size();
    };
    switch (raw.type) {
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_START_EVENT:
      case YAML_NO_EVENT:
        continue;
      case YAML_STREAM_END_EVENT:
        ended_ = true;
        if (!first) return std::nullopt;
        return document;
      case YAML_DOCUMENT_END_EVENT:
        return document;
      case YAML_ALIAS_EVENT: {
        event.kind = EventKind::Alias;
        event.anchor = text_of(raw.data.alias.anchor);
        auto found = anchors.find(event.anchor);
        if (found == anchors.end()) {
          document.fault = Error(std::string(kUnknownAnchor) + position_suffix(text_, event.mark));
          return document;
        }
        event.target = found->second;
        break;
      }
      case YAML_SCALAR_EVENT:
        event.kind = EventKind::Scalar;
        event.scalar_style = to_style(raw.data.scalar.style);
        event.tag = text_of(raw.data.scalar.tag);
        event.value.assign(reinterpret_cast<const char*>(raw.data.scalar.value), raw.data.scalar.length);
        anchor(raw.data.scalar.anchor);
        break;
      case YAML_SEQUENCE_START_EVENT:
        event.kind = EventKind::SequenceStart;
        event.collection_style = to_style(raw.data.sequence_start.style);
        event.tag = text_of(raw.data.sequence_start.tag);
        anchor(raw.data.sequence_start.anchor);
        break;
      case YAML_SEQUENCE_END_EVENT:
        event.kind = EventKind::SequenceEnd;
        break;
      case YAML_MAPPING_START_EVENT:
        event.kind = EventKind::MappingStart;
        event.collection_style = to_style(raw.data.mapping_start.style);
        event.tag = text_of(raw.data.mapping_start.tag);
        anchor(raw.data.mapping_start.anchor);
        break;
      case YAML_MAPPING_END_EVENT:
        event.kind = EventKind::MappingEnd;
        break;
    }
    const bool starts = event.kind == EventKind::SequenceStart || event.kind == EventKind::MappingStart;
    const bool ends = event.kind == EventKind::SequenceEnd || event.kind == EventKind::MappingEnd;
    if (event.kind == EventKind::Scalar) {
      event.bytes = event.value.size();
      scalar_bytes += event.bytes;
    }
    if (ends && !open.empty()) {
      Event& start = document.events[open.back()];
      start.length = document.events.size() + 1 - open.back();
      start.bytes = scalar_bytes - start.bytes;  // it held the count at its start
      open.pop_back();
    }
    if (starts) {
      event.bytes = scalar_bytes;
      open.push_back(document.events.size());
    }
    document.events.push_back(std::move(event));
    if (open.size() > static_cast<std::size_t>(Cursor::kDepthBudget)) {
      // libyaml's cost grows with the square of the nesting; stop here.
      parser_->failed = Error(std::string(kRecursionLimit) + position_suffix(text_, document.events.back().mark));
      ended_ = true;
      document.fault = parser_->failed;
      return document;
    }
  }
}

Cursor::Cursor(const Document& document, std::string_view text) : document_(&document), text_(text) {}

Result<const Event*> Cursor::peek() const {
  if (pos_ < document_->events.size()) return &document_->events[pos_];
  if (document_->fault) return std::unexpected(*document_->fault);
  return std::unexpected(Error(std::string(kEndOfStream)));
}

Result<const Event*> Cursor::next() {
  auto event = peek();
  if (event) ++pos_;
  return event;
}

Result<std::optional<std::size_t>> Cursor::follow_alias() {
  if (pos_ >= document_->events.size() || document_->events[pos_].kind != EventKind::Alias) {
    return std::optional<std::size_t>();
  }
  const Event& alias = document_->events[pos_];
  const Event& target = document_->events[alias.target];
  expanded_ += target.length;
  expanded_bytes_ += target.bytes;
  const std::size_t max_events = std::min(kExpansionPerEvent * document_->events.size(), kMaxExpandedEvents);
  const std::size_t max_bytes = std::max(kExpandedBytesPerTextByte * text_.size(), kMinExpandedBytes);
  if (expanded_ > max_events || expanded_bytes_ > max_bytes) return std::unexpected(fail(alias, kRepetitionLimit));
  const std::size_t resume = pos_ + 1;
  pos_ = alias.target;
  return resume;
}

Result<void> Cursor::skip_node() {
  std::size_t open = 0;
  do {
    auto event = next();
    if (!event) return std::unexpected(event.error());
    switch ((*event)->kind) {
      case EventKind::SequenceStart:
      case EventKind::MappingStart:
        ++open;
        break;
      case EventKind::SequenceEnd:
      case EventKind::MappingEnd:
        --open;
        break;
      default:
        break;
    }
  } while (open > 0);
  return {};
}

Result<void> Cursor::enter(const Event& start) {
  if (depth_ == 0) return std::unexpected(fail(start, kRecursionLimit));
  --depth_;
  return {};
}

std::string Cursor::path() const {
  std::string out;
  bool top = true;  // nothing written yet
  for (const Segment& s : path_) {
    switch (s.kind) {
      case Segment::Key:
        if (!top) out += '.';
        out += s.key;
        break;
      case Segment::Unknown:
        if (!top) out += '.';
        out += '?';
        break;
      case Segment::Index:
        out += fmt::format("[{}]", s.index);
        break;
    }
    top = false;
  }
  return top ? std::string(".") : out;
}

Error Cursor::fail(const Event& at, std::string_view message) const {
  std::string text;
  if (std::string where = path(); where != ".") text = where + ": ";
  text += message;
  text += position_suffix(text_, at.mark);
  return Error(std::move(text));
}

}  // namespace qm::codec::yaml
