#include "codec/yaml_emit.h"

#include <yaml.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace qm::codec::yaml {

namespace {

yaml_scalar_style_t to_sys(ScalarStyle style) {
  switch (style) {
    case ScalarStyle::Plain:
      return YAML_PLAIN_SCALAR_STYLE;
    case ScalarStyle::SingleQuoted:
      return YAML_SINGLE_QUOTED_SCALAR_STYLE;
    case ScalarStyle::DoubleQuoted:
      return YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    case ScalarStyle::Literal:
      return YAML_LITERAL_SCALAR_STYLE;
    case ScalarStyle::Folded:
      return YAML_FOLDED_SCALAR_STYLE;
    case ScalarStyle::Any:
      break;
  }
  return YAML_ANY_SCALAR_STYLE;
}

yaml_char_t* chars(const std::string& text) {
  return text.empty() ? nullptr : reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.c_str()));
}

class SysEmitter {
 public:
  SysEmitter() {
    yaml_emitter_initialize(&sys_);
    yaml_emitter_set_output(&sys_, &SysEmitter::append, &out_);
    yaml_emitter_set_unicode(&sys_, 1);
    yaml_emitter_set_width(&sys_, -1);
    yaml_emitter_set_indent(&sys_, 2);
  }
  ~SysEmitter() { yaml_emitter_delete(&sys_); }
  SysEmitter(const SysEmitter&) = delete;
  SysEmitter& operator=(const SysEmitter&) = delete;

  Result<std::string> run(std::span<const Event> events) {
    yaml_event_t e;
    yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
    if (auto r = put(e); !r) return std::unexpected(r.error());
    yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
    if (auto r = put(e); !r) return std::unexpected(r.error());
    for (const Event& event : events) {
      if (!init(e, event)) return fail("the YAML emitter refused an event");
      if (auto r = put(e); !r) return std::unexpected(r.error());
    }
    yaml_document_end_event_initialize(&e, 1);
    if (auto r = put(e); !r) return std::unexpected(r.error());
    yaml_stream_end_event_initialize(&e);
    if (auto r = put(e); !r) return std::unexpected(r.error());
    return std::move(out_);
  }

 private:
  static int append(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
  }

  // yaml_emitter_emit takes the event over, also when it fails.
  Result<void> put(yaml_event_t& e) {
    if (yaml_emitter_emit(&sys_, &e)) return {};
    return fail(sys_.problem ? sys_.problem : "the YAML emitter failed");
  }

  static bool init(yaml_event_t& e, const Event& event) {
    const int implicit = event.tag.empty() ? 1 : 0;
    switch (event.kind) {
      case EventKind::Scalar:
        return yaml_scalar_event_initialize(&e, chars(event.anchor), chars(event.tag),
                                            reinterpret_cast<yaml_char_t*>(const_cast<char*>(event.value.data())),
                                            static_cast<int>(event.value.size()), implicit, implicit,
                                            to_sys(event.scalar_style));
      case EventKind::SequenceStart:
        return yaml_sequence_start_event_initialize(
            &e, chars(event.anchor), chars(event.tag), implicit,
            event.collection_style == CollectionStyle::Flow ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE);
      case EventKind::SequenceEnd:
        return yaml_sequence_end_event_initialize(&e);
      case EventKind::MappingStart:
        return yaml_mapping_start_event_initialize(
            &e, chars(event.anchor), chars(event.tag), implicit,
            event.collection_style == CollectionStyle::Flow ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE);
      case EventKind::MappingEnd:
        return yaml_mapping_end_event_initialize(&e);
      case EventKind::Alias:
        return yaml_alias_event_initialize(&e, chars(event.anchor));
    }
    return false;
  }

  yaml_emitter_t sys_;
  std::string out_;
};

// libyaml 0.2.5 counts every character beyond U+FFFF as unprintable: it
// escapes it as \U… and forces double quotes. Each such character is swapped
// for a private-use character that occurs nowhere in the events, emitted, and
// swapped back.
constexpr char32_t kPrivateFirst = 0xE000;
constexpr char32_t kPrivateLast = 0xF8FF;

char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  const char32_t lead = b(0);
  if (lead < 0x80 || at + 1 >= text.size()) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    length = 2;
    return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (lead < 0xF0) {
    length = at + 2 < text.size() ? 3 : 1;
    return length == 3 ? ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F) : lead;
  }
  length = at + 3 < text.size() ? 4 : 1;
  return length == 4 ? ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F) : lead;
}

std::string encode3(char32_t c) {
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// libyaml writes an empty plain scalar inside a flow collection, or as a
// key, as '' (the empty text), which reads back as text where a null was
// meant. Such a null is spelt ~ instead. Answers the positions to change.
std::vector<std::size_t> empty_nulls_to_spell(std::span<const Event> events) {
  struct Open {
    bool flow;
    bool mapping;
    bool at_key = true;
  };
  std::vector<Open> open;
  std::vector<std::size_t> positions;
  auto node_done = [&] {
    if (!open.empty() && open.back().mapping) open.back().at_key = !open.back().at_key;
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    switch (e.kind) {
      case EventKind::SequenceStart:
      case EventKind::MappingStart: {
        const bool flow = e.collection_style == CollectionStyle::Flow || (!open.empty() && open.back().flow);
        open.push_back(Open{flow, e.kind == EventKind::MappingStart});
        break;
      }
      case EventKind::SequenceEnd:
      case EventKind::MappingEnd:
        if (!open.empty()) open.pop_back();
        node_done();
        break;
      case EventKind::Scalar: {
        const bool tag_allows_null = e.tag.empty() || e.has_local_tag() || e.tag == kTagNull;
        const bool plain = e.scalar_style == ScalarStyle::Plain || e.scalar_style == ScalarStyle::Any;
        const bool quoted_by_libyaml =
            !open.empty() && (open.back().flow || (open.back().mapping && open.back().at_key));
        if (e.value.empty() && plain && tag_allows_null && quoted_by_libyaml) positions.push_back(i);
        node_done();
        break;
      }
      case EventKind::Alias:
        node_done();
        break;
    }
  }
  return positions;
}

// libyaml ends the document with "..." once any value was written as a
// block that keeps its final line breaks (`|+`). The marker matters only
// when that value is the document's last: it then shows where the kept line
// breaks end. Elsewhere it is dropped.
bool last_value_keeps_breaks(std::span<const Event> events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->kind == EventKind::SequenceEnd || it->kind == EventKind::MappingEnd) continue;
    if (it->kind != EventKind::Scalar) return false;
    const std::string_view v = it->value;
    return v == "\n" || v.ends_with("\n\n");
  }
  return false;
}

Result<std::string> drop_needless_end(Result<std::string> out, std::span<const Event> events) {
  constexpr std::string_view kEnd = "...\n";  // a line of its own, not the end of a value's last line
  if (!out || !out->ends_with(kEnd) || (out->size() > kEnd.size() && !out->ends_with("\n...\n"))) return out;
  const std::string_view before = std::string_view(*out).substr(0, out->size() - kEnd.size());
  // A last value with kept line breaks written double-quoted needs no marker.
  if (last_value_keeps_breaks(events) && !before.ends_with("\"\n")) return out;
  out->resize(before.size());
  return out;
}

Result<std::string> emit_with_stand_ins(std::span<const Event> all_events);

}  // namespace

Result<std::string> emit(std::span<const Event> events) {
  return drop_needless_end(emit_with_stand_ins(events), events);
}

namespace {

Result<std::string> emit_with_stand_ins(std::span<const Event> all_events) {
  std::span<const Event> events = all_events;
  std::vector<Event> spelt;
  if (auto positions = empty_nulls_to_spell(events); !positions.empty()) {
    spelt.assign(events.begin(), events.end());
    for (std::size_t i : positions) spelt[i].value.assign(1, '~');
    events = spelt;
  }
  std::map<std::string, std::string, std::less<>> stand_in;  // four-byte character -> private-use character
  std::set<char32_t> used;
  for (const Event& event : events) {
    const std::string_view text = event.value;
    for (std::size_t at = 0, length = 1; at < text.size(); at += length) {
      const char32_t c = decode(text, at, length);
      if (length == 4) stand_in.emplace(text.substr(at, 4), std::string());
      if (c >= kPrivateFirst && c <= kPrivateLast) used.insert(c);
    }
  }
  if (stand_in.empty()) return SysEmitter().run(events);

  std::map<std::string, std::string, std::less<>> original;  // private-use character -> four-byte character
  char32_t next = kPrivateFirst;
  for (auto& [four, three] : stand_in) {
    while (next <= kPrivateLast && used.contains(next)) ++next;
    if (next > kPrivateLast) break;  // more distinct characters than free stand-ins: libyaml escapes the rest
    three = encode3(next++);
    original.emplace(three, four);
  }

  std::vector<Event> swapped(events.begin(), events.end());
  for (Event& event : swapped) {
    if (event.value.empty()) continue;
    std::string text;
    text.reserve(event.value.size());
    for (std::size_t at = 0, length = 1; at < event.value.size(); at += length) {
      decode(event.value, at, length);
      const std::string_view c = std::string_view(event.value).substr(at, length);
      auto found = length == 4 ? stand_in.find(c) : stand_in.end();
      text += found != stand_in.end() && !found->second.empty() ? std::string_view(found->second) : c;
    }
    event.value = std::move(text);
  }

  auto out = SysEmitter().run(swapped);
  if (!out) return out;
  std::string restored;
  restored.reserve(out->size());
  for (std::size_t at = 0, length = 1; at < out->size(); at += length) {
    decode(*out, at, length);
    const std::string_view c = std::string_view(*out).substr(at, length);
    auto found = length == 3 ? original.find(c) : original.end();
    restored += found != original.end() ? std::string_view(found->second) : c;
  }
  return restored;
}

}  // namespace

}  // namespace qm::codec::yaml
