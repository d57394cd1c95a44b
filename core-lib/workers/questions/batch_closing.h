// Closing draft batches whose drafts were all decided: a batch card asks the
// person about a batch record of a growth map's drafts, while each draft is
// decided on its own card. Once every draft a batch lists is decided, the
// open cards that name the batch are dismissed with a note and the batch
// record is set done.
//
//   std::size_t closed = close_settled_draft_batches(vault);
//
// Card and record writes go through the one card writer, so a change the
// person makes to a card while this pass runs is never overwritten: the card
// is read again and closed only when it is still open.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm::workers::questions {

// The heading and text appended to a closed batch card, `local_minute` being
// the local time as "YYYY-MM-DD HH:MM".
std::string closed_batch_card_text(std::string_view card_text, std::string_view local_minute);

// One pass over every map of the vault; the number of cards closed.
std::size_t close_settled_draft_batches(const std::filesystem::path& vault);

}  // namespace qm::workers::questions
