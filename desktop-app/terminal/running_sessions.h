// The sessions screen's answer to "is anything of the agents running right
// now, and if something looks stuck, why": the daemon's sessions, each with a
// title, a detail line and a state (working, parked at a usage limit, or
// waiting for a sign-in), or a sentence saying the daemon could not be asked.
//
//   RunningSessions list = running_sessions_list();   // never fails
//   // {"empty":"Nothing is running right now.","now":..,"ok":true,"rows":[...]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/terminal/terminal_replies.h"

namespace qm::desktop {

// "started at an unknown time", "just started", "{} min ago", "about an
// hour ago", "{} hours ago", "{} days ago".
std::string started_ago_text(std::optional<std::int64_t> spawned_at, std::int64_t now);

// The list from the daemon's reply to GET /dreamer/sessions (none: the
// request failed), at `now`.
RunningSessions sessions_list_of(const std::optional<json::Value>& reply, std::int64_t now,
                                 const decisions::TextLocale& words = decisions::locale_chain("en"));

// Asks the vault's daemon; every failure becomes the "Couldn't ask" object.
RunningSessions running_sessions_list();

}  // namespace qm::desktop
