#include "codec/yaml_tree.h"

#include <string>

#include "codec/float_format.h"

namespace qm::codec {

using Kind = yaml::Value::Kind;

void write_yaml_tree(YamlWriter& w, const yaml::Value& v) {
  switch (v.kind) {
    case Kind::Null:
      w.null();
      break;
    case Kind::Bool:
      w.boolean(v.boolean);
      break;
    case Kind::U64:
      w.u64(v.u64);
      break;
    case Kind::I64:
      w.i64(v.i64);
      break;
    case Kind::F64:
      w.f64(v.f64);
      break;
    case Kind::String:
      w.string(v.text);
      break;
    case Kind::Sequence:
      w.begin_array();
      for (const auto& item : v.items) write_yaml_tree(w, item);
      w.end_array();
      break;
    case Kind::Mapping:
      w.begin_object();
      for (const auto& [k, val] : v.entries) {
        write_yaml_tree(w, k);
        write_yaml_tree(w, val);
      }
      w.end_object();
      break;
    case Kind::Tagged:
      if (v.items.empty())
        w.null();
      else
        write_yaml_tree(w, v.items.front());
      break;
  }
}

namespace {

std::optional<std::string> key_text(const yaml::Value& key) {
  switch (key.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return key.boolean ? "true" : "false";
    case Kind::U64:
      return std::to_string(key.u64);
    case Kind::I64:
      return std::to_string(key.i64);
    case Kind::F64:
      return format_float(key.f64);
    case Kind::String:
      return key.text;
    case Kind::Tagged:
      return key.items.empty() ? std::optional<std::string>("null") : key_text(key.items.front());
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<json::Value> yaml_tree_json(const yaml::Value& v) {
  switch (v.kind) {
    case Kind::Null:
      return json::Value();
    case Kind::Bool:
      return json::Value(v.boolean);
    case Kind::U64:
      return json::Value(static_cast<unsigned long long>(v.u64));
    case Kind::I64:
      return json::Value(static_cast<long long>(v.i64));
    case Kind::F64:
      return json::Value(v.f64);
    case Kind::String:
      return json::Value(v.text);
    case Kind::Tagged:
      return v.items.empty() ? json::Value() : yaml_tree_json(v.items.front());
    case Kind::Sequence: {
      json::Array out;
      for (const auto& item : v.items) {
        auto inner = yaml_tree_json(item);
        if (!inner) return std::nullopt;
        out.push_back(std::move(*inner));
      }
      return json::Value(std::move(out));
    }
    case Kind::Mapping: {
      json::Object out;
      for (const auto& [k, val] : v.entries) {
        auto key = key_text(k);
        auto inner = yaml_tree_json(val);
        if (!key || !inner) return std::nullopt;
        out.insert_or_assign(std::move(*key), std::move(*inner));
      }
      return json::Value(std::move(out));
    }
  }
  return std::nullopt;
}

}  // namespace qm::codec
