// The life book: the eras and the biography the biography round writes,
// read from the daemon, with the running round, the questions it left open
// and the screen's texts in the person's language.
//
//   auto book = life_book_reply(app.tables, unix_now_secs());   // {"sections":[...],"chapter":{...},...}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/life/life_replies.h"

namespace qm::desktop {

// "3 days ago", "1 day ago", "0 sec. ago" of an age in seconds, in the
// locale's language ("vor 5 Min.").
std::string book_age_text(std::int64_t age, const decisions::TextLocale& locale);
// {"label":"Running… (biography-…cd34)","name":...} of the latest biography
// round among `sessions`, or null.
std::optional<BookRound> running_round_reply(const std::vector<std::string>& sessions, std::string_view prefix,
                                             const decisions::TextLocale& locale);

LifeBookReply life_book_reply(StateTables& tables, std::int64_t now);

}  // namespace qm::desktop
