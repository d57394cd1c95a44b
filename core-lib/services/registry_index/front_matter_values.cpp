#include "core-lib/services/registry_index/front_matter_values.h"

#include <limits>

namespace qm::index {

const YamlValue& untagged(const YamlValue& value) {
  const YamlValue* v = &value;
  while (v->kind == YamlValue::Kind::Tagged && !v->items.empty()) v = &v->items.front();
  return *v;
}

const YamlValue* front_matter_value(const YamlValue& front_matter, std::string_view key) {
  const YamlValue& mapping = untagged(front_matter);
  if (mapping.kind != YamlValue::Kind::Mapping) return nullptr;
  const YamlValue* value = mapping.find(key);
  return value == nullptr ? nullptr : &untagged(*value);
}

std::optional<std::string> front_matter_text(const YamlValue& front_matter, std::string_view key) {
  const YamlValue* value = front_matter_value(front_matter, key);
  if (value == nullptr || value->kind != YamlValue::Kind::String) return std::nullopt;
  return value->text;
}

std::optional<std::int64_t> front_matter_integer(const YamlValue& front_matter, std::string_view key) {
  const YamlValue* value = front_matter_value(front_matter, key);
  if (value == nullptr) return std::nullopt;
  if (value->kind == YamlValue::Kind::I64) return value->i64;
  if (value->kind == YamlValue::Kind::U64 &&
      value->u64 <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value->u64);
  }
  return std::nullopt;
}

}  // namespace qm::index
