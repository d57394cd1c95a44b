#include "codec/schema.h"

namespace qm::codec {

const std::string& empty_input_schema() {
  static const std::string text = R"({"properties":{},"type":"object"})";
  return text;
}

namespace schema_detail {

json::Value nullable(json::Value sub) {
  // Only a schema that names a type is marked; the boolean schema true
  // already admits null.
  if (sub.is_object() && sub.find("type")) sub["nullable"] = true;
  return sub;
}

json::Value property(json::Value sub, std::string_view description, const json::Value* default_value) {
  if (description.empty() && !default_value) return sub;
  // The boolean schema of any value becomes an object holding only these.
  if (!sub.is_object()) sub = json::Value::object();
  if (!description.empty()) sub["description"] = json::Value(description);
  if (default_value) sub["default"] = *default_value;
  return sub;
}

void merge(json::Value& into, json::Value merged) {
  for (auto& [key, value] : merged.as_object()) {
    if (key == "properties") {
      for (auto& [name, sub] : value.as_object()) into["properties"][name] = std::move(sub);
    } else if (key == "required") {
      for (auto& name : value.as_array()) into["required"].push_back(std::move(name));
    } else if (!into.find(key)) {
      into[key] = std::move(value);
    }
  }
}

std::string document(json::Value root, std::string_view title, json::Object defs) {
  root["title"] = json::Value(title);
  root["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  if (!defs.empty()) root["$defs"] = json::Value(std::move(defs));
  return json::to_text(root);
}

}  // namespace schema_detail
}  // namespace qm::codec
