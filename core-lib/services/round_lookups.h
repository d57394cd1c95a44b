// Two small selections over lists just read: which freshly listed life
// piece is the one a round was given, and what the areas view shows for one
// waiting question card.
//
//   auto piece = find_same_life_piece(listed, asked);   // by label and period, first match
//   WaitingCardEntry e = waiting_card_entry("Registry/me/questions/q-1.md", text, workstreams);
//
// Both are pure: they never fail, and a card without front matter gives an
// entry with its path and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "core/models/areas_records.h"
#include "core/models/life_story.h"

namespace qm::services {

// The first listed piece with the same label (byte for byte) and the same
// period (kind, first and last day).
std::optional<models::LifePiece> find_same_life_piece(const std::vector<models::LifePiece>& listed,
                                                      const models::LifePiece& piece);

struct WaitingCardEntry {
  std::string path;
  std::string question;
  std::optional<std::string> note;
  std::optional<std::string> kind;
  bool consent = false;
  std::optional<std::string> books;
  std::optional<std::string> list;
  std::optional<std::string> review;
  std::vector<std::string> suggested_actions;
  std::optional<std::string> asked_at;
  std::optional<std::string> workstream;
  std::optional<std::string> workstream_label;
  friend bool operator==(const WaitingCardEntry&, const WaitingCardEntry&) = default;
};

// The pieces of "a | b | c", trimmed, the empty ones dropped.
std::vector<std::string> split_suggested_actions(std::string_view value);

// The card's own `books` (trimmed) wins; otherwise its workstream's set of
// books. The workstream's title is its label.
WaitingCardEntry waiting_card_entry(std::string_view card_path, std::string_view card_text,
                                    const std::vector<models::WorkstreamSummary>& workstreams);

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::WaitingCardEntry> = record<services::WaitingCardEntry>(
    "WaitingCardEntry", field(&services::WaitingCardEntry::path, "path"),
    field(&services::WaitingCardEntry::question, "question"), field(&services::WaitingCardEntry::note, "note"),
    field(&services::WaitingCardEntry::kind, "kind"), field(&services::WaitingCardEntry::consent, "consent"),
    field(&services::WaitingCardEntry::books, "books"), field(&services::WaitingCardEntry::list, "list"),
    field(&services::WaitingCardEntry::review, "review"),
    field(&services::WaitingCardEntry::suggested_actions, "suggested_actions"),
    field(&services::WaitingCardEntry::asked_at, "asked_at"),
    field(&services::WaitingCardEntry::workstream, "workstream"),
    field(&services::WaitingCardEntry::workstream_label, "workstream_label"));
}  // namespace qm::codec
