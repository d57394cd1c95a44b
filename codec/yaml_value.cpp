#include "codec/yaml_value.h"

#include <fmt/core.h>

#include <functional>
#include <unordered_map>

#include "codec/float_format.h"
#include "codec/read_failure.h"
#include "codec/yaml_scalar.h"
#include "base/log.h"

namespace qm::codec::yaml {

namespace {

constexpr std::string_view kAnyValue = "any YAML value";

Result<Value> scalar_value(Cursor& cursor, const Event& event) {
  const std::string& text = event.value;
  Value v;
  if (!event.tag.empty() && !event.has_local_tag()) {
    auto invalid = [&](std::string_view expected) {
      return std::unexpected(
          cursor.fail(event, fmt::format("invalid value: {}, expected {}", found::string(text), expected)));
    };
    if (event.tag == kTagBool) {
      auto b = parse_bool(text);
      if (!b) return invalid("a boolean");
      v.kind = Value::Kind::Bool;
      v.boolean = *b;
      return v;
    }
    if (event.tag == kTagNull) {
      if (!is_null_word(text)) return invalid("null");
      return v;
    }
    if (event.tag == kTagInt || event.tag == kTagFloat) {
      Resolved r = resolve(event);
      const bool fits = event.tag == kTagInt
                            ? std::holds_alternative<std::uint64_t>(r) || std::holds_alternative<std::int64_t>(r) ||
                                  std::holds_alternative<BigInteger>(r)
                            : std::holds_alternative<double>(r);
      if (!fits) return invalid(event.tag == kTagInt ? "an integer" : "a float");
    }
  }
  const Resolved r = resolve(event);
  if (std::holds_alternative<Null>(r)) return v;
  if (auto* b = std::get_if<bool>(&r)) {
    v.kind = Value::Kind::Bool;
    v.boolean = *b;
  } else if (auto* u = std::get_if<std::uint64_t>(&r)) {
    v.kind = Value::Kind::U64;
    v.u64 = *u;
  } else if (auto* i = std::get_if<std::int64_t>(&r)) {
    v.kind = Value::Kind::I64;
    v.i64 = *i;
  } else if (auto* f = std::get_if<double>(&r)) {
    v.kind = Value::Kind::F64;
    v.f64 = *f;
  } else if (std::holds_alternative<BigInteger>(r)) {
    return std::unexpected(cursor.fail(event, fmt::format("invalid type: {}, expected {}", found(r), kAnyValue)));
  } else {
    v = Value::string(text);
  }
  return v;
}

std::string duplicate_entry(const Value& key) {
  switch (key.kind) {
    case Value::Kind::Null:
      return "duplicate entry with null key";
    case Value::Kind::Bool:
      return fmt::format("duplicate entry with key `{}`", key.boolean);
    case Value::Kind::U64:
      return fmt::format("duplicate entry with key {}", key.u64);
    case Value::Kind::I64:
      return fmt::format("duplicate entry with key {}", key.i64);
    case Value::Kind::F64:
      return fmt::format("duplicate entry with key {}", format_float(key.f64));
    case Value::Kind::String:
      return "duplicate entry with key " + log::quoted(key.text);
    default:
      return "duplicate entry in YAML map";
  }
}

// A hash that equal keys share (0.0 and -0.0 alike); collections hash by
// kind and size alone, as keys are seldom collections.
std::size_t key_hash(const Value& key) {
  const std::size_t kind = static_cast<std::size_t>(key.kind) * 0x9E3779B97F4A7C15ULL;
  switch (key.kind) {
    case Value::Kind::Null:
      return kind;
    case Value::Kind::Bool:
      return kind ^ key.boolean;
    case Value::Kind::U64:
      return kind ^ std::hash<std::uint64_t>{}(key.u64);
    case Value::Kind::I64:
      return kind ^ std::hash<std::int64_t>{}(key.i64);
    case Value::Kind::F64:
      return kind ^ (key.f64 == 0 ? 0 : std::hash<double>{}(key.f64));
    case Value::Kind::String:
      return kind ^ std::hash<std::string>{}(key.text);
    case Value::Kind::Tagged:
      return kind ^ std::hash<std::string>{}(key.text) ^ key_hash(key.items.front());
    case Value::Kind::Sequence:
      return kind ^ key.items.size();
    case Value::Kind::Mapping:
      return kind ^ key.entries.size();
  }
  return kind;
}

Result<Value> node_value(Cursor& cursor) {
  auto next = cursor.next();
  if (!next) return std::unexpected(next.error());
  const Event& event = **next;
  Value v;
  switch (event.kind) {
    case EventKind::Scalar: {
      auto s = scalar_value(cursor, event);
      if (!s) return s;
      v = std::move(*s);
      break;
    }
    case EventKind::SequenceStart: {
      if (auto r = cursor.enter(event); !r) return std::unexpected(r.error());
      v.kind = Value::Kind::Sequence;
      for (std::size_t index = 0;; ++index) {
        auto peek = cursor.peek();
        if (!peek) return std::unexpected(peek.error());
        if ((*peek)->kind == EventKind::SequenceEnd) break;
        cursor.push_index(index);
        auto item = read_value(cursor);
        cursor.pop();
        if (!item) return item;
        v.items.push_back(std::move(*item));
      }
      (void)cursor.next();
      cursor.leave();
      break;
    }
    case EventKind::MappingStart: {
      if (auto r = cursor.enter(event); !r) return std::unexpected(r.error());
      v.kind = Value::Kind::Mapping;
      std::unordered_multimap<std::size_t, std::size_t> seen;  // key hash -> entry
      for (;;) {
        auto peek = cursor.peek();
        if (!peek) return std::unexpected(peek.error());
        if ((*peek)->kind == EventKind::MappingEnd) break;
        auto key = read_value(cursor);
        if (!key) return key;
        const std::size_t hash = key_hash(*key);
        for (auto [at, end] = seen.equal_range(hash); at != end; ++at) {
          if (v.entries[at->second].first == *key) return std::unexpected(cursor.fail(event, duplicate_entry(*key)));
        }
        seen.emplace(hash, v.entries.size());
        if (key->kind == Value::Kind::String) {
          cursor.push_key(key->text);
        } else {
          cursor.push_unknown();
        }
        auto value = read_value(cursor);
        cursor.pop();
        if (!value) return value;
        v.entries.emplace_back(std::move(*key), std::move(*value));
      }
      (void)cursor.next();
      cursor.leave();
      break;
    }
    default:
      return std::unexpected(cursor.fail(event, "unexpected end of a collection"));
  }
  if (!event.has_local_tag()) return v;
  Value tagged;
  tagged.kind = Value::Kind::Tagged;
  tagged.text = event.tag.substr(1);
  tagged.items.push_back(std::move(v));
  return tagged;
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k.kind == Kind::String && k.text == key) return &v;
  }
  return nullptr;
}

Result<Value> read_value(Cursor& cursor) {
  return cursor.read_node([&] { return node_value(cursor); });
}

Result<Value> read_value(std::string_view text) {
  return read_document(text, [](Cursor& cursor) { return read_value(cursor); });
}

Result<Value> read_mapping(std::string_view text) {
  return read_document(text, [](Cursor& cursor) -> Result<Value> {
    return cursor.read_node([&]() -> Result<Value> {
      auto peek = cursor.peek();
      if (!peek) return std::unexpected(peek.error());
      const Event& event = **peek;
      if (event.is_plain() && event.value.empty()) {
        (void)cursor.next();
        Value empty;
        empty.kind = Value::Kind::Mapping;
        return empty;
      }
      if (event.kind != EventKind::MappingStart) {
        return std::unexpected(
            cursor.fail(event, fmt::format("invalid type: {}, expected a YAML mapping", found(event))));
      }
      return node_value(cursor);
    });
  });
}

}  // namespace qm::codec::yaml
