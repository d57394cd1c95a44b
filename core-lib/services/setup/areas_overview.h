// The areas overview that the `list_areas` tool answers with: the person's
// areas and workstreams as the desktop application shows them, for one set
// of books at a time, with the open question cards that wait for the person
// and the state of the first set-up. Built afresh from the vault's files on
// every call; nothing fails outward.
//
//   models::AreasOverview o = areas_overview(vault, edition_in_force(), home, params.set);
//   std::string reply = codec::to_json_text(o, json::Layout::pretty);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/edition.h"
#include "core/models/areas_records.h"

namespace qm::services {

inline constexpr std::string_view kGettingReadyText =
    "Reading what you picked. Your things appear here in a minute or two.";

// The reverse-domain identifier of each edition's own application.
std::string_view edition_bundle_id(base::Edition edition);

// (file stem, text) of each open card under `folder`/Registry/*/questions.
std::vector<std::pair<std::string, std::string>> open_question_cards(const std::filesystem::path& folder);
// The number of open cards when `folder` holds a Registry folder.
std::optional<std::uint64_t> count_open_cards(const std::filesystem::path& folder);

std::optional<models::FirstAnswer> first_answer_view(const std::filesystem::path& vault, base::Edition edition,
                                                     const std::vector<models::CardSummary>& cards);

models::AreasOverview areas_overview(const std::filesystem::path& vault, base::Edition edition,
                                     const std::filesystem::path& home,
                                     const std::optional<std::string>& requested_set);

}  // namespace qm::services
