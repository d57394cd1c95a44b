// Setup-set cards of the household edition: adding a set of workstreams (a
// business or a team the person wants help with) creates the set and asks,
// on a question card, what the agent should help with there, with the usual
// choices ticked. Also the two checks of whether a setup card was answered.
//
//   auto made = write_setup_set_card(vault, Edition::Hearthly, questions, "Rovu", HelpListKind::business,
//                                    "2026-11-02T09:00:00+01:00");
//   if (!made) reply(made.error());   // "Tallyfern does not keep sets of workstreams." in other editions
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/edition.h"
#include "decisions/help_list.h"
#include "platform/error.h"

namespace qm::services {

struct SetupSetCard {
  std::filesystem::path set;   // the created set's file
  std::filesystem::path card;  // questions/setup-set-<slug>.md
};

// The card's question and note for a set `name` (trimmed) of `kind`.
std::string setup_set_question(decisions::HelpListKind kind, std::string_view name);
std::string_view setup_set_note(decisions::HelpListKind kind);

// The card text, exactly as it is written.
std::string setup_set_card_text(std::string_view slug, decisions::HelpListKind kind, std::string_view name,
                                std::string_view asked_at);

Result<SetupSetCard> write_setup_set_card(const std::filesystem::path& vault, base::Edition edition,
                                          const std::filesystem::path& questions, std::string_view name,
                                          decisions::HelpListKind kind, std::string_view asked_at);

// True when Registry/<any folder>/questions/<slug>.md has the status
// "answered".
bool setup_card_answered(const std::filesystem::path& vault, std::string_view card_slug);

// True when the person answered the first setup card (setup-business, else
// setup-team; their answer, setup_answer_not_the_persons) and neither
// first-answer.md nor areas.md of the edition's notes exists yet.
bool setup_picked_not_read(const std::filesystem::path& vault, base::Edition edition);

}  // namespace qm::services
