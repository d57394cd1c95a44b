// The back of a piece: how many items of each kind the archive holds for the
// period and how many its entry used, what is new since the entry was written
// (items, answers, clues, inner pieces written again), the period broken down
// one level, the working sections, the question cards about the period and
// the breadcrumb sources not connected.
//
//   auto back = build_piece_back(vault, notes, db ? &*db : nullptr, "2024-03", today);  // none: 404
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/life/life_entries.h"

namespace qm::life {

std::optional<models::PiecesBackView> build_piece_back(const std::filesystem::path& vault_dir,
                                                       const std::filesystem::path& notes_dir, index::Connection* db,
                                                       std::string_view label, CivilDate today);

// Unix seconds of an RFC 3339 time, or of the date its first ten characters
// give (midnight UTC); none otherwise.
std::optional<std::int64_t> parse_entry_timestamp(std::string_view text);
std::string kind_noun(std::string_view kind, std::uint64_t n);

// The period one level down: the title and its rows.
std::pair<std::string, std::vector<models::PieceRow>> piece_back_rows(const LifeEntry& entry, index::Connection* db,
                                                                      CivilDate today);

}  // namespace qm::life
