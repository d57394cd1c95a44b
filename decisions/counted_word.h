// An interface text whose wording follows a count that comes with it as the
// placeholder "count": a key with an "_other" form takes the plural form of
// the count ("items_one", "items_other", ...); any other key is looked up
// plainly and filled with every pair.
//
//   counted_ui_word("app", "items", {{"count", "3"}}, locale);   // "3 items"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::decisions {

std::optional<std::string> counted_ui_word(std::string_view group, std::string_view key,
                                           const std::vector<Placeholder>& pairs, const TextLocale& locale);

}  // namespace qm::decisions
