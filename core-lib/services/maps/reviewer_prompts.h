// The reviewer's prompts for the pre-send review pass: one for a message (a
// draft to a party, a booking or a CRM write) and one for a listing, post or
// campaign. They fix what the reviewer reads, what it checks and the JSON form
// of its answer, which the pass reads back (decisions/lwf_review).
//
//   std::string prompt = party_review_prompt(
//       {.record = path, .map = "shop", .name = "ann", .today = "2025-03-01"}, brand_moves());
#pragma once

#include <string>
#include <string_view>

namespace qm::services {

extern const std::string_view kPartyReviewTemplate;
extern const std::string_view kAssetReviewTemplate;

struct ReviewPromptInputs {
  std::string_view record;  // the record path exactly as the caller gave it
  std::string_view map;     // the map slug
  std::string_view name;    // the party's or the asset's name, as the record writes it
  std::string_view today;   // "YYYY-MM-DD"
};

// "meetings" when the Tallyfern growth-map words carry that setting, else
// "conversation_free_first".
std::string brand_moves();

// The message template filled for a party: its file, the brand's moves, then
// the record, the map folder and today.
std::string party_review_prompt(const ReviewPromptInputs& in, std::string_view moves);
// The listing, post or campaign template filled for an asset: its file, the
// record's `channel` (empty when it has none), then the record, the map
// folder and today.
std::string asset_review_prompt(const ReviewPromptInputs& in, std::string_view channel);

}  // namespace qm::services
