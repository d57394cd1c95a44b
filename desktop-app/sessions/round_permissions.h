// The round permissions part of the sessions screen: the rules the person
// allowed on cards after an unattended round was refused something, with
// the words the page needs, and the removal of one rule. The rules and
// their file are the daemon's (it removes under the ledger's lock); a list
// that could not be read is answered as such, never as an empty list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "desktop-app/sessions/sessions_replies.h"
#include "decisions/text_tables.h"

namespace qm::desktop {

// {ok, words, allowed} from the daemon's GET /round-permissions body (none:
// the request failed).
RoundPermissionsReply round_permissions_view(const std::optional<std::string>& reply,
                                             const decisions::TextLocale& locale);

// The daemon's answer to removing the rule of `card`, or {"ok": false} on
// any failure.
RoundPermissionRemoveAnswer remove_round_permission(std::string_view card);

}  // namespace qm::desktop
