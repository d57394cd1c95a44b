// The life map of the people in the archive: one view (map, network,
// lifelines) from the daemon, refreshed first when asked, with the views of
// the edition's map vocabulary and the people words of the person's
// language; and what the person says about one person of the map.
//
//   auto view = life_map_reply("network", std::nullopt, false, "Quillmoor");
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "platform/error.h"
#include "desktop-app/life/life_replies.h"

namespace qm::desktop {

// "en", or language and region joined by "-" ("sv-FI").
std::string locale_tag(const decisions::TextLocale& locale);
// The map read's query: "?view=<view>&locale=<tag>[&focus=<focus>]".
std::string life_map_query(std::string_view view, std::string_view locale, const std::optional<std::string>& focus);
ScreenWords people_word_map(const decisions::TextLocale& locale);

qm::Result<LifeMapReply> life_map_reply(std::string_view view, const std::optional<std::string>& focus, bool sync,
                                        std::string_view product);
qm::Result<void> life_map_say(std::string_view slug, std::string_view who, std::string_view words);

}  // namespace qm::desktop
