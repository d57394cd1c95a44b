// The person's answers to question cards, read back as decisions: review
// answers that pick a cut of a film set, and the answer of one named card.
// Only reads; a card that cannot be read or is not validly answered is
// passed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/life/film_sets.h"
#include "core-lib/services/areas/work_streams.h"
#include "core/models/life_replies.h"

namespace qm::life {

// The film sets of the period, or of one of its events, as views; the
// answered review cards about a set's films fill audiences that have no
// kept cut yet.
std::vector<models::FilmSetView> build_film_set_view(const std::filesystem::path& vault_root, std::string_view period,
                                                     const std::vector<std::string>& events,
                                                     std::vector<FilmSetEntry> entries);

// The text under the last "## Answer" heading of a card's body, trimmed.
std::string answer_section_text(std::string_view body);

// The person's answer to the card named `slug`.
std::optional<std::string> read_answered_card(const std::vector<services::CardText>& cards,
                                              std::string_view slug);

}  // namespace qm::life
