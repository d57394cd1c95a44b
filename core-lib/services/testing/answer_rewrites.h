// The rewrites a round could make to a card the person answered, one field
// at a time, for the tests that hold a grant against them: the answer's own
// fields here, and each kind of card adds the fields it grants by.
//
//   auto rewrites = answer_rewrites("Never");
//   rewrites.push_back({"stamp stripped", {"round_permission_outcome", "\"\""}});
//   for (const auto& [name, field] : rewrites) { ... set_frontmatter_fields(text, {field}) ... }
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/card_frontmatter.h"

namespace qm::testing {

using NamedRewrite = std::pair<std::string, decisions::FieldUpdate>;

// `refusal` is the answer, written as the card would hold it, that turns
// the person's yes into a no on this kind of card.
inline std::vector<NamedRewrite> answer_rewrites(std::string_view refusal) {
  return {
      {"back to open", {"status", "open"}},
      {"answer stripped", {"answer", "\"\""}},
      {"a refusal", {"answer", std::string(refusal)}},
      {"another writer", {"answered_by", "dreamer:money-round"}},
      {"another time", {"answered_at", "2031-01-01T00:00:00Z"}},
      {"another way", {"answered_via", "phone"}},
      {"waiting again", {"answer_needs_confirming", "2031-01-01T00:00:00Z"}},
  };
}

}  // namespace qm::testing
