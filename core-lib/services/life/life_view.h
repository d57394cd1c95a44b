// The pieces view of one period (its entry, story, working sections, the trail
// above it, the pieces below it and what the photos it names are), and the
// lookup of a photo's other cloud copies.
//
//   auto db = open_life_registry_index();
//   auto view = build_life_pieces_view(life_notes_dir(), db ? &**db : nullptr, "2024-03", today_local_date());
//   if (!view) ... 404: the label names no period
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/life/life_entries.h"

namespace qm::life {

std::optional<models::LifePiecesView> build_life_pieces_view(const std::filesystem::path& life_dir,
                                                             index::Connection* db, std::string_view label,
                                                             CivilDate today);

// The file name an asset note gives under original_filename; none without.
std::optional<std::string> asset_original_filename(std::string_view note);

}  // namespace qm::life
