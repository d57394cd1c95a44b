// The tick list of the areas home: what the assistant could take on, in
// three fixed variants (a person's life, a business, a team) chosen by the
// card's list name.
#pragma once

#include <string_view>

#include "core-lib/codec/json_value.h"
#include "desktop-app/core/screen_records.h"

namespace qm::desktop {

// "work", "business", "company": the business list; "team", "project": the
// team list; anything else the life list. The name is trimmed and
// lower-cased in the ASCII range first.
Checklist areas_checklist(std::string_view list_name);

// The list with its "ticked" ids (the things ticked to start, in order).
json::Value areas_list_reply(std::string_view list_name);

}  // namespace qm::desktop
