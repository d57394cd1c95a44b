// A note's front matter replaced by a record's YAML form: the frame of the
// note is the text helpers' business, the block the record codec's.
#pragma once

#include <string>
#include <string_view>

#include "codec/yaml_codec.h"
#include "base/frontmatter.h"
#include "platform/error.h"

namespace qm::vault {

// The note's body kept as compose_markdown lays it out. Fails as
// split_frontmatter, or with the YAML writer's failure.
template <class T>
Result<std::string> replace_note_frontmatter(std::string_view note, const T& record) {
  auto split = base::split_frontmatter(note);
  if (!split) return std::unexpected(split.error());
  auto yaml = codec::to_yaml_text(record);
  if (!yaml) return std::unexpected(yaml.error());
  return base::compose_markdown(*yaml, split->body);
}

}  // namespace qm::vault
