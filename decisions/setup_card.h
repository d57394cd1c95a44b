// Setup cards: question cards that collect the facts of a household or a
// business at first run, answered by typing or by a recording. These are the
// text steps of attaching a recording, detaching it, and writing its words
// as the answer; each takes the card's whole text and returns the new text,
// absent when the card has no front matter (the caller then leaves it).
//
// Canonical layout: "---\n" + front matter + "\n---\n\n" + body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

std::optional<std::string> setup_card_answer_clip(std::string_view card);
std::optional<std::string> set_setup_card_answer_clip(std::string_view card, std::string_view clip_path);
std::optional<std::string> clear_setup_card_answer_clip(std::string_view card);
std::optional<std::string> answer_setup_card_from_recording(std::string_view card, std::string_view transcript,
                                                            std::string_view answered_at);
// Drops the key lines of `keys` (with the continuation lines of their
// values) and returns the card in canonical layout.
std::optional<std::string> remove_frontmatter_keys(std::string_view card, const std::vector<std::string>& keys);
std::optional<std::string> normalise_card_layout(std::string_view card);
std::optional<std::string> existing_card_answer(std::string_view card);
std::string join_answers(std::optional<std::string_view> previous, std::string_view next);

}  // namespace qm::decisions
