// The person's acceptance that the coding agent may sign into web portals
// for them, as the desktop's commands read and answer it: the vault's
// acceptance record (core-lib/services/consent/acceptance_record.h: only an
// acceptance sealed by the person's own programs counts), the decision for
// a question, the card's copy and the answers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/acceptance_answers.h"
#include "desktop-app/app/app_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// The open vault's record; none when the file is missing or unreadable.
std::optional<decisions::AcceptanceRecord> read_acceptance_record();

// The copy of the card in `mode` (0: a sign-in question of a round, 1: the
// acceptance before a close) for the coding agent in use, in the texts of
// `locale` (load_ui_words).
json::Value acceptance_copy_for(int mode, const std::optional<std::string>& locale);

// The decision for `slug` (none: the general acceptance) and, when it is
// "present", the copy in `mode`.
AcceptanceReply acceptance_reply(std::optional<std::string_view> slug, int mode,
                                 const std::optional<std::string>& locale);

// The person's answer to a question's acceptance: true when the record read
// back holds the acceptance (or, declining, the slug among the declined);
// the error texts of a folder or a write that failed, or "it did not read
// back".
qm::Result<bool> answer_acceptance(std::string_view slug, const std::optional<std::string>& question_text, bool accept);

// The general acceptance before a close: whether the record read back holds
// an acceptance (false when it does not read back), or why it could not be
// written.
qm::Result<bool> accept_for_close();

// The general acceptance declined: recorded when it can be, never failing.
void decline_for_close();

// Whether the open vault's record holds an acceptance that no seal of this
// computer proves: it waits for the person's word here.
bool acceptance_to_confirm();

// "Yes, that's mine": the standing acceptance sealed on this computer as it
// reads, its stamp kept. False when there was none to confirm.
qm::Result<bool> confirm_standing_acceptance();

}  // namespace qm::desktop
