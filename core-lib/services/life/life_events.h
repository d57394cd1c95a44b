// The events of one month as the month page and the films list show them:
// every event note below <notes>/life/events whose own month, or whose span of
// months, takes in the month asked for.
//
//   if (is_month_key(period)) auto events = list_month_events(vault_root, notes_dir, period);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/life/life_notes.h"
#include "core/models/life_replies.h"

namespace qm::life {

// A YAML string as it stands, a number as its decimal text; none otherwise.
std::optional<std::string> frontmatter_text(const YamlMap& map, std::string_view key);

// Events without a start first, then by start, then by path.
std::vector<models::EventPiece> list_month_events(const std::filesystem::path& vault_root,
                                                  const std::filesystem::path& notes_dir, std::string_view month);

}  // namespace qm::life
