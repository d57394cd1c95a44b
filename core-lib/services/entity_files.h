// Edits of the vault's entity files (one Markdown note per person, place,
// group and so on, below the active identity's registry folder): finding a
// file, changing one editable front-matter field, replacing the notes. Every
// failure is a text the caller hands on; every rewrite replaces the file in
// one step (a temporary file and a rename), so a reader never sees half of it.
//
//   auto path = entity_file_path("people", "rudi");
//   if (auto r = set_entity_field("people", "rudi", "aliases", "Rudi, R."); !r) ...
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core-lib/services/vault/vault_fence.h"
#include "platform/error.h"

namespace qm::services {

inline constexpr std::array<std::string_view, 8> kEntityTypes = {"people",  "places", "groups", "devices",
                                                                 "sources", "events", "eras",   "narratives"};
inline constexpr std::array<std::string_view, 6> kEditableEntityFields = {
    "relationship_to_user", "is_me", "aliases", "groups", "group_type", "primary_owner"};

// <registry folder>/<active identity>/<type>/<slug>.md of an existing file,
// its links resolved. A note that is a link leading out of the vault, or
// lies in a folder that does, is refused ("Refusing to read …: it leads to
// …, outside the vault"), so nothing outside is read or rewritten.
Result<std::filesystem::path> entity_file_path(std::string_view entity_type, std::string_view slug,
                                               FenceAct act = FenceAct::read);

// One editable field set (an empty value removes it).
Result<void> set_entity_field(std::string_view entity_type, std::string_view slug, std::string_view field,
                              std::string_view value);

// The notes replaced by `notes`, trimmed; the front matter stays byte for byte.
Result<void> set_entity_notes(std::string_view entity_type, std::string_view slug, std::string_view notes);

// The edit of the front-matter text alone: the new YAML text, or the failure
// ("Failed to parse YAML: ..." / "Failed to serialize YAML: ...").
Result<std::string> edit_entity_frontmatter(std::string_view yaml, std::string_view field, std::string_view value);

}  // namespace qm::services
