// Whether the person has answered a set-up card, and whether their first
// answer is still waiting to be read into areas. The areas overview shows
// "getting ready" while it is.
#pragma once

#include <filesystem>
#include <string_view>

#include "core-lib/utils/edition.h"

namespace qm::services {

// True when "Registry/<any identity>/questions/<slug>.md" has status
// "answered".
bool setup_card_answered(const std::filesystem::path& vault, std::string_view card_slug);

// The first set-up card ("setup-business", else "setup-team") is answered,
// and neither the first-answer note nor the areas file is made yet.
bool setup_picked_not_read(const std::filesystem::path& vault, utils::Edition edition);

}  // namespace qm::services
