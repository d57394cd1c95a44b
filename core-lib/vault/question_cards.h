// Small operations of the question-card watcher: which cards a pass looks at,
// a card's modification time, and the message that carries an answer into a
// live agent session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core-lib/codec/yaml_value.h"

namespace qm::vault {

// A card that lies directly in a folder named "questions" is in scope when no
// scope set is given, or when the set holds the name of the folder that holds
// that "questions" folder. Every other path is in scope.
bool question_card_in_scope(const std::filesystem::path& card, const std::optional<std::set<std::string>>& scope);

// Modification time in nanoseconds since 1970 (links followed); 0 when it
// cannot be read or lies before 1970.
std::uint64_t file_mtime_nanos(const std::filesystem::path& path);

// The front-matter fields that mark a card as taken by a run, in the order
// they are written, each value already a YAML double-quoted scalar:
// taken_by_run (the run's name) and taken_on (this machine's name). The card
// updater of the questions watcher writes them into the card.
std::vector<std::pair<std::string, std::string>> question_card_taken_fields(std::string_view run_name);

// The message that carries a card's answer into the live agent session, from
// the card's front matter (its `question`, cut to 140 characters, and its
// `answer`; a missing key or a value that is not a text counts as empty).
std::string answer_delivery_message(const codec::yaml::Value& front_matter);

}  // namespace qm::vault
