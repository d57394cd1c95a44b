// Values of a note's front matter read as a generic YAML tree, for the index
// writers of notes other than asset notes (entities, period-close notes). Only
// a value's YAML kind counts: a string is text (a number in quotes too), a
// bare number is not (a bare date is text: YAML's core schema has no dates);
// a tagged value counts as the value it tags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/yaml_value.h"

namespace qm::index {

using YamlValue = codec::yaml::Value;

// The value under `key` of a front-matter mapping, tags looked through;
// nothing when the key is absent or the front matter is no mapping.
const YamlValue* front_matter_value(const YamlValue& front_matter, std::string_view key);

// The value under `key` when it is a YAML string.
std::optional<std::string> front_matter_text(const YamlValue& front_matter, std::string_view key);

// The value under `key` when it is a YAML integer that fits 64 bits signed.
std::optional<std::int64_t> front_matter_integer(const YamlValue& front_matter, std::string_view key);

// A value with its tags looked through.
const YamlValue& untagged(const YamlValue& value);

}  // namespace qm::index
