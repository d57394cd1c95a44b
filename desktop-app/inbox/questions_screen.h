// The life archive's questions screen: every open card of the active
// identity, newest first, ready to draw (what answering costs, the buttons,
// the reasons "Something's off?" offers, whether it is tied to a year or
// month). Reads the card files only.
//
//   auto screen = questions_screen_reply(app.tables, identity_questions_dir());  // {"cards":[...],"count":2}
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/inbox/inbox_replies.h"

namespace qm::desktop {

// True unless the trimmed period is a year ("2024") or a month ("2024-05").
bool card_unplaced(const std::optional<std::string>& period);
// "from your accountant", "needs your PC", ...; none for a favour or an
// unknown kind.
std::optional<std::string_view> triage_phrase(const std::optional<std::string>& kind,
                                              const std::optional<std::string>& asked_by);

QuestionsScreenReply questions_screen_reply(StateTables& tables, const std::filesystem::path& folder);
}  // namespace qm::desktop
