// A generic YAML tree (yaml::Value) written back out, and seen as JSON.
//
//   codec::YamlWriter w;
//   codec::write_yaml_tree(w, tree);
//   auto text = w.text();
#pragma once

#include <optional>

#include "codec/json_value.h"
#include "codec/yaml_value.h"
#include "codec/yaml_writer.h"

namespace qm::codec {

// Writes the tree in its order; a tagged node is written as its data alone.
void write_yaml_tree(YamlWriter& w, const yaml::Value& v);

// The equivalent JSON value: a mapping's scalar keys become their text, a
// tagged node its data; none when a key is a collection.
std::optional<json::Value> yaml_tree_json(const yaml::Value& v);

}  // namespace qm::codec
