// Reading the question cards of a questions folder: one front-matter field
// of a card, and which card is the current business setup question.
//
//   question_card_fields(text, "status");         // "open"
//   auto state = read_setup_question(folder, vault);   // none, open (name, stamp), answered (name)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/setup_brief.h"

namespace qm::desktop {

// The value of the first front-matter line "<key>:", trimmed and unquoted;
// none when that value is empty, or a "# " heading comes first.
std::optional<std::string> question_card_fields(std::string_view text, std::string_view key);
// A double-quoted value with its backslash escapes resolved; other values
// as they are.
std::string unquote_card_value(std::string_view value);

// A card's text, at most 1 MiB of it; none when it cannot be read.
std::optional<std::string> read_card(const std::filesystem::path& path);

// The folder's current setup question. Each card's head is read once and
// kept while the file's stamp (identity, size, modification and change
// times) holds. The folder is watched for changes: a call after none looks
// at no card but the links among them; one after a change stats what
// changed. A folder that cannot be watched is listed, each entry's stamp
// compared. A setup card is answered only by the person's answer
// (services::setup_answer_not_the_persons, of the vault `vault`): one a
// round wrote into the file reads as the question still open, and the app
// log says why.
decisions::SetupQuestionState read_setup_question(const std::filesystem::path& folder,
                                                  const std::filesystem::path& vault);
// How many card heads read_setup_question has read in this process.
std::uint64_t setup_card_reads();

}  // namespace qm::desktop
