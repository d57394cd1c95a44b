#include "decisions/material_review.h"

#include <algorithm>

#include "decisions/letter_drafts.h"

namespace qm::decisions {
namespace {

std::optional<std::string> evidence_text(const std::optional<std::string>& text) {
  return text ? non_empty_trimmed(*text) : std::nullopt;
}

}  // namespace

EvidenceLabel evidence_source_label(const LineEvidence& evidence) {
  if (const auto stated = evidence_text(evidence.stated_label)) return {*stated, true};
  if (evidence_text(evidence.photo_id)) return {"your photos", false};
  if (const auto path = evidence_text(evidence.receipt_path)) {
    const size_t sep = path->find_last_of("/\\");
    return {sep == std::string::npos ? *path : path->substr(sep + 1), false};
  }
  if (evidence_text(evidence.answer)) return {"your answer", false};
  return {"not recorded", false};
}

bool is_decided(const ReviewDecisions& decisions, std::string_view key) {
  return decisions.find(key) != decisions.end();
}

size_t count_decided(const std::vector<ReviewItem>& items, const ReviewDecisions& decisions) {
  return static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [&](const ReviewItem& i) { return is_decided(decisions, i.key); }));
}

size_t count_undecided(const std::vector<ReviewItem>& items, const ReviewDecisions& decisions) {
  return items.size() - count_decided(items, decisions);
}

std::string decision_summary(const std::vector<ReviewItem>& items, const ReviewDecisions& decisions) {
  size_t included = 0, dropped = 0;
  for (const auto& item : items) {
    const auto it = decisions.find(item.key);
    if (it == decisions.end()) continue;
    ++(it->second == ReviewDecision::included ? included : dropped);
  }
  return "All " + std::to_string(items.size()) + " decided. " + std::to_string(included) + " included, " +
         std::to_string(dropped) + " dropped.";
}

std::string review_progress_text(size_t decided, size_t to_go) {
  const std::string rest = std::to_string(to_go) + " to go";
  return decided > 0 ? std::to_string(decided) + " decided · " + rest : rest;
}

std::vector<ReviewItem> decided_items_gone(const std::vector<ReviewItem>& current,
                                           const std::vector<ReviewItem>& others, const ReviewDecisions& decisions) {
  std::vector<ReviewItem> gone;
  for (const auto& item : others) {
    if (!is_decided(decisions, item.key)) continue;
    const bool still =
        std::any_of(current.begin(), current.end(), [&](const ReviewItem& c) { return c.key == item.key; });
    if (!still) gone.push_back(item);
  }
  std::stable_sort(gone.begin(), gone.end(),
                   [](const ReviewItem& a, const ReviewItem& b) { return a.sort.value_or("") < b.sort.value_or(""); });
  return gone;
}

}  // namespace qm::decisions
