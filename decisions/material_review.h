// The small pieces of the material review before a period's books go to
// the accountant: where a ledger line's evidence comes from, the counts
// over the person's include/drop decisions, the progress and summary lines,
// and the decided items that are no longer among the current ones.
//
//   review_progress_text(2, 3);                    // "2 decided · 3 to go"
//   decision_summary(items, decisions);            // "All 3 decided. 1 included, 1 dropped."
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

// Each text counts only when not blank, and is then used trimmed.
struct LineEvidence {
  std::optional<std::string> stated_label;
  std::optional<std::string> receipt_path;
  std::optional<std::string> photo_id;
  std::optional<std::string> answer;
};

struct EvidenceLabel {
  std::string label;
  bool stated = false;  // the line's own stated source label
  friend bool operator==(const EvidenceLabel&, const EvidenceLabel&) = default;
};

EvidenceLabel evidence_source_label(const LineEvidence& evidence);

enum class ReviewDecision : std::uint8_t { included, dropped };
using ReviewDecisions = std::map<std::string, ReviewDecision, std::less<>>;

struct ReviewItem {
  std::string key;
  std::optional<std::string> sort;  // absent sorts as the empty text
  friend bool operator==(const ReviewItem&, const ReviewItem&) = default;
};

bool is_decided(const ReviewDecisions& decisions, std::string_view key);
size_t count_decided(const std::vector<ReviewItem>& items, const ReviewDecisions& decisions);
size_t count_undecided(const std::vector<ReviewItem>& items, const ReviewDecisions& decisions);
std::string decision_summary(const std::vector<ReviewItem>& items, const ReviewDecisions& decisions);
std::string review_progress_text(size_t decided, size_t to_go);

// The decided items of `others` whose key is not a current item's, in the
// order of their sort text (equal texts keep their order).
std::vector<ReviewItem> decided_items_gone(const std::vector<ReviewItem>& current,
                                           const std::vector<ReviewItem>& others, const ReviewDecisions& decisions);

}  // namespace qm::decisions
