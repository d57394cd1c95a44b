// The YAML writer's one way out: libyaml's emitter with Unicode output, no
// line-width limit, two-space indentation and an implicit document.
#pragma once

#include <span>
#include <string>

#include "codec/yaml_event.h"
#include "platform/error.h"

namespace qm::codec::yaml {

// Writes the node events of one document (scalars, aliases, collection
// starts and ends; no stream or document events) as YAML text. Each scalar
// asks for its style; libyaml settles it within YAML's limits. A scalar
// without a tag is written untagged. Characters beyond the Basic
// Multilingual Plane (emoji) are written as they are, not escaped. An empty
// plain scalar where YAML cannot write it empty (in a flow collection, as a
// key) is written as the null word ~.
// Fails only with the emitter's own failure text.
Result<std::string> emit(std::span<const Event> events);

}  // namespace qm::codec::yaml
