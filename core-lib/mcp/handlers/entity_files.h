// Changing one entity note of the active identity: one editable front-matter
// field, or the notes below the front matter. The file is found from the
// entity folder and the slug, read, changed and replaced atomically.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::mcp::handlers {

// Sets `field` to `value` ("" removes it): `is_me` a boolean, `aliases` and
// `groups` lists of the comma-separated parts, the others texts. Only the
// six editable fields may be set. Errors are texts for the agent.
Result<void> set_entity_field(const models::AppConfig& config, std::string_view entity_type, std::string_view slug,
                              std::string_view field, std::string_view value);

// Replaces the body with `body` trimmed, the front matter as it was.
Result<void> set_entity_notes(const models::AppConfig& config, std::string_view entity_type, std::string_view slug,
                              std::string_view body);

}  // namespace qm::mcp::handlers
