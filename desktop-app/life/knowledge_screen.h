// The Knowledge screen of the life archive: one segment at a time (people,
// network, groups, cameras, places), optionally narrowed to a year, read
// from the vault's index with fixed statements and bound parameters, its
// rows worded for the page.
//
//   auto reply = knowledge_reply("people", 2023);  // {"index":"ok","copy":{...},"rows":[...],...}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "desktop-app/life/life_replies.h"
#include "platform/error.h"

namespace qm::desktop {

qm::Result<KnowledgeAnswer> knowledge_reply(std::string_view segment, std::optional<std::int32_t> year);

// "4 Jul 2023" of a text beginning "2023-07-04"; none when its month is no
// month 1 to 12, its day no number, or it is shorter than ten characters.
std::optional<std::string> knowledge_date_label(std::string_view text);

// The value of a top-level key of a note's front matter (the note opening
// with "---" and a line break), trimmed and without double quotes at its
// ends; none when absent or empty.
std::optional<std::string> knowledge_front_value(std::string_view note, std::string_view key);

}  // namespace qm::desktop
