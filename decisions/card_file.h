// The one writer of card and record files that the decision rules feed: a
// card is never written in place. The new text goes to a temporary file of
// its own beside the card, keeps the card's permission bits, and replaces
// the card in one rename.
//
//   auto w = update_card_file(path, [](std::optional<std::string_view> card)
//                                       -> Result<std::optional<std::string>> {
//     if (!card) return std::nullopt;                            // no card: nothing to do
//     return set_frontmatter_fields(*card, {{"status", "answered"}});
//   });
//   if (!w) log(w.error());
//
// Rules a caller must know:
// - Every write holds the advisory lock of the card's folder from the read
//   to the rename, so writers of one card, in this process or any other,
//   take turns: each computes its change from the text the one before it
//   wrote, and no update reported as written is lost.
// - A card edited by someone who does not take the lock (the person, in an
//   editor) between the read and the rename is not overwritten: the text is
//   checked again just before the rename, and on a change the card is read
//   again and the change computed afresh (a few times); a card that keeps
//   changing fails the write and is left as it is.
// - A card that is a symbolic link is never written through: the write
//   fails and the link and the file it names stay as they are.
// - The change runs under the folder's lock: it must not write another card
//   of the same folder, which would wait for that lock forever.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::decisions {

// The failure when the card changed (or appeared, or went) since it was read.
std::string card_changed_text(const std::filesystem::path& path);

// The failure when the card is a symbolic link.
std::string card_is_link_text(const std::filesystem::path& path);

// Given the card's text as it is now (none when there is no card), the text
// to write, or none to leave the card as it is.
using CardChange = std::function<Result<std::optional<std::string>>(std::optional<std::string_view> card)>;

// Reads the card, asks `change` and writes its answer, all under the lock of
// the card's folder (created when missing). True when the card was written;
// false when the change left it as it is.
Result<bool> update_card_file(const std::filesystem::path& path, const CardChange& change);

// As update_card_file, for a writer someone waits on (a press): the card's
// lock not had within `lock_within`, all tries together (a holder stopped
// while it holds it), nothing is written and the failure reads
// "<kCardBusy> (held by <who>)".
inline constexpr std::string_view kCardBusy = "another program is writing this card";
Result<bool> update_card_file(const std::filesystem::path& path, const CardChange& change,
                              std::chrono::milliseconds lock_within);

// Replaces `path` with `text` when it still holds `expected`; with no
// `expected`, writes a new card only when none exists yet.
Result<void> write_card_file(const std::filesystem::path& path, std::optional<std::string_view> expected,
                             std::string_view text);

}  // namespace qm::decisions
