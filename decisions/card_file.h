// The one writer of card and record files that the decision rules feed: a
// card is never written in place. The new text goes to a temporary file of
// its own beside the card, keeps the card's permission bits, and replaces
// the card in one rename, but only when the card still holds the text the
// change was computed from (checked again just before the rename), so an
// edit the person made in between is never overwritten.
//
//   auto before = platform::read_file(path);                    // the text read
//   auto after = set_frontmatter_fields(*before, {{"status", "answered"}});
//   if (after) if (auto w = write_card_file(path, *before, *after); !w) log(w.error());
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::decisions {

// The failure when the card changed (or appeared, or went) since it was read.
std::string card_changed_text(const std::filesystem::path& path);

// Replaces `path` with `text` when it still holds `expected`; with no
// `expected`, writes a new card only when none exists yet.
Result<void> write_card_file(const std::filesystem::path& path, std::optional<std::string_view> expected,
                             std::string_view text);

}  // namespace qm::decisions
