// JSON Schemas (draft 2020-12) of declared records, written from the same
// declaration that the readers and writers use. A tool's parameter record is
// published this way as the tool's input schema:
//
//   const std::string& s = qm::codec::input_schema<ListQuestionsParams>();
//   // {"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"limit":{...},...},
//   //  "title":"ListQuestionsParams","type":"object"}
//
// The form: one property per field with the keywords of its type (text
// "string", booleans, integers with `format` "uint32"/"uint64"/"uint"/"int64"
// and `minimum` 0 when unsigned, doubles "number", lists with `items`, any
// JSON value the boolean schema true); an optional value is its base schema
// with `nullable` true; `description` is the field's help text and `default`
// its declared default written as JSON; `required` lists, in field order, the
// fields that are neither optional nor defaulted. A declared record used
// inside another is a `$ref` to its schema under `$defs`; a flattened record
// merges its properties, required names and help text into the outer one.
// Every object is written with its keys in byte order.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "codec/codec.h"

namespace qm::codec {

// The compact JSON text of T's input schema: built at the first call, then
// the same shared text for the life of the process.
template <class T>
const std::string& input_schema();

// The input schema of a tool that takes no parameter record:
// {"properties":{},"type":"object"}.
const std::string& empty_input_schema();

namespace schema_detail {

// `sub` marked as admitting null (`nullable` true); the boolean schema of any
// value is left as it is.
json::Value nullable(json::Value sub);
// A property's schema with its help text and declared default added.
json::Value property(json::Value sub, std::string_view description, const json::Value* default_value);
// Puts `merged` (a flattened record's schema) into `into`: its properties
// added (replacing those of the same name), its required names appended,
// any other keyword taken only where `into` lacks it.
void merge(json::Value& into, json::Value merged);
// The whole document: `root` with `title`, `$schema` and `$defs` (when any).
std::string document(json::Value root, std::string_view title, json::Object defs);

template <class M, class Enable = void>
struct SubSchema;

template <class T>
json::Value record_schema(json::Object& defs);

template <>
struct SubSchema<std::string> {
  static json::Value make(json::Object&) { return json::Object{{"type", "string"}}; }
};
template <>
struct SubSchema<bool> {
  static json::Value make(json::Object&) { return json::Object{{"type", "boolean"}}; }
};
template <>
struct SubSchema<double> {
  static json::Value make(json::Object&) { return json::Object{{"format", "double"}, {"type", "number"}}; }
};
template <>
struct SubSchema<Usize> {
  static json::Value make(json::Object&) {
    return json::Object{{"format", "uint"}, {"minimum", 0u}, {"type", "integer"}};
  }
};
template <class I>
struct SubSchema<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static json::Value make(json::Object&) {
    // "u32" -> "uint32", "i64" -> "int64"
    const std::string_view name = detail::integer_name<I>();
    std::string format = name[0] == 'u' ? "uint" : "int";
    format.append(name.substr(1));
    json::Object out{{"format", std::move(format)}, {"type", "integer"}};
    if constexpr (std::is_unsigned_v<I>) out.emplace("minimum", 0u);
    return out;
  }
};
template <>
struct SubSchema<json::Value> {
  static json::Value make(json::Object&) { return true; }
};
template <class X>
struct SubSchema<std::optional<X>> {
  static json::Value make(json::Object& defs) { return nullable(SubSchema<X>::make(defs)); }
};
template <class X>
struct SubSchema<std::vector<X>> {
  static json::Value make(json::Object& defs) {
    return json::Object{{"items", SubSchema<X>::make(defs)}, {"type", "array"}};
  }
};

// A declared record inside another: a reference, its schema kept once under
// its name among the definitions.
template <class R>
struct SubSchema<R, std::enable_if_t<DescribedRecord<R>>> {
  static json::Value make(json::Object& defs) {
    const std::string name(describe<R>.name);
    if (!defs.contains(name)) {
      defs.emplace(name, json::Value());  // claimed first: a record that refers to itself ends here
      json::Value schema = record_schema<R>(defs);
      defs[name] = std::move(schema);
    }
    return json::Object{{"$ref", "#/$defs/" + name}};
  }
};

// An untagged form published as one of its alternatives.
template <class V>
struct SubSchema<V, std::enable_if_t<DescribedEnum<V> && !std::is_enum_v<V>>> {
  static constexpr int kIndex = describe_enum<V>.schema_alternative;
  static_assert(kIndex >= 0, "a variant is published through the alternative named by .published_as()");
  static json::Value make(json::Object& defs) {
    using A = std::variant_alternative_t<static_cast<std::size_t>(kIndex), V>;
    const auto& alt = nth<static_cast<std::size_t>(kIndex)>(describe_enum<V>.alternatives);
    using Alt = std::remove_cvref_t<decltype(alt)>;
    if constexpr (!std::is_void_v<typename Alt::inner_type>) {
      return SubSchema<typename Alt::inner_type>::make(defs);
    } else {
      return SubSchema<A>::make(defs);
    }
  }
};

template <class T>
json::Value record_schema(json::Object& defs) {
  static constexpr auto& d = describe<T>;
  json::Value out = json::Object{{"type", "object"}};
  apply_items(
      [&](const auto&... f) {
        (
            [&] {
              using M = typename std::remove_cvref_t<decltype(f)>::member_type;
              if constexpr (std::remove_cvref_t<decltype(f)>::flat) {
                merge(out, record_schema<M>(defs));
                return;
              }
              json::Value sub = SubSchema<M>::make(defs);
              const bool has_default = f.presence == Presence::defaulted || f.presence == Presence::optional_defaulted;
              json::Value default_value;
              if (has_default) default_value = to_json_value(f.make_default());
              out["properties"][f.key] =
                  property(std::move(sub), f.description, has_default ? &default_value : nullptr);
              if (f.presence == Presence::required) out["required"].push_back(json::Value(f.key));
            }(),
            ...);
      },
      d.fields);
  if (!d.description.empty()) out["description"] = json::Value(d.description);
  using D = std::remove_cvref_t<decltype(d)>;
  using Extra = typename D::extra_type;
  if constexpr (!std::is_same_v<Extra, NoExtra>) {
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*(d.extra.member))>;
    if constexpr (std::is_same_v<Extra, Flatten<T, M>>) merge(out, record_schema<M>(defs));
  }
  return out;
}

}  // namespace schema_detail

template <class T>
const std::string& input_schema() {
  static_assert(DescribedRecord<T>, "input schemas are written for declared records");
  static const std::string text = [] {
    json::Object defs;
    json::Value root = schema_detail::record_schema<T>(defs);
    return schema_detail::document(std::move(root), describe<T>.name, std::move(defs));
  }();
  return text;
}

}  // namespace qm::codec
