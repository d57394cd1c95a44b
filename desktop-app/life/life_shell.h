// The life archive's frame and small words: the shell model (the product,
// its screens, the first screen), the words of its panels in the person's
// language, and the "Currently processing" panel built from the relayed
// daemon progress.
//
//   life_shell_reply("Quillmoor", load_ui_words(std::nullopt));  // {"app_name":"Quillmoor","items":[...],...}
//   in_play_reply(entries, std::chrono::steady_clock::now(), locale);  // {"count":7,"rows":[...5],"more":"+ 2 more ..."}
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/life/life_replies.h"
#include "desktop-app/spoken/progress_relay.h"

namespace qm::desktop {

LifeShellReply life_shell_reply(std::string_view product, const decisions::TextLocale& locale);
LifeShellWords life_shell_words_reply(const decisions::TextLocale& locale);

// The stage words of one progress entry.
std::string in_play_words(const ProgressEntry& entry, const decisions::TextLocale& locale);

// {"count","rows","more"} of the entries still processing (received less
// than 300 s before `now`), newest first, five rows at most.
InPlayReply in_play_reply(std::vector<ProgressEntry> entries, std::chrono::steady_clock::time_point now,
                          const decisions::TextLocale& locale);

// The panel from the process-wide progress table, in the person's language.
InPlayReply in_play_now();

}  // namespace qm::desktop
