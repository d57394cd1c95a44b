#include "core-lib/services/round_lookups.h"

#include <algorithm>

#include "base/text.h"
#include "decisions/card_fields.h"

namespace qm::services {

std::optional<models::LifePiece> find_same_life_piece(const std::vector<models::LifePiece>& listed,
                                                      const models::LifePiece& piece) {
  auto same = [&](const models::LifePiece& p) {
    return p.label == piece.label && p.kind == piece.kind && p.start == piece.start && p.end == piece.end;
  };
  const auto it = std::find_if(listed.begin(), listed.end(), same);
  if (it == listed.end()) return std::nullopt;
  return *it;
}

std::vector<std::string> split_suggested_actions(std::string_view value) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t bar = value.find('|');
    const std::string_view piece = base::trim(value.substr(0, bar));
    if (!piece.empty()) out.emplace_back(piece);
    if (bar == std::string_view::npos) return out;
    value.remove_prefix(bar + 1);
  }
}

WaitingCardEntry waiting_card_entry(std::string_view card_path, std::string_view text,
                                    const std::vector<models::WorkstreamSummary>& workstreams) {
  decisions::CardFields card = decisions::read_card_fields(text);
  WaitingCardEntry e;
  e.path = std::string(card_path);
  e.workstream = std::move(card.workstream);
  e.question = std::move(card.question).value_or(std::string());
  e.note = std::move(card.note);
  e.kind = std::move(card.kind);
  e.consent = e.kind && base::trim(*e.kind) == "consent";
  e.list = decisions::trimmed_unless_blank(card.list);
  e.review = std::move(card.review);
  if (card.suggested_actions) e.suggested_actions = split_suggested_actions(*card.suggested_actions);
  e.asked_at = std::move(card.asked_at);
  const models::WorkstreamSummary* stream = nullptr;
  if (e.workstream) {
    const auto it = std::find_if(workstreams.begin(), workstreams.end(),
                                 [&](const models::WorkstreamSummary& w) { return w.name == *e.workstream; });
    if (it != workstreams.end()) stream = &*it;
  }
  if (stream && !stream->title.empty()) e.workstream_label = stream->title;
  e.books = decisions::trimmed_unless_blank(card.books);
  if (!e.books && stream && !stream->set.empty()) e.books = stream->set;
  return e;
}

}  // namespace qm::services
