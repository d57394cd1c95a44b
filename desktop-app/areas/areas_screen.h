// The tick list of the areas home: what the assistant could take on, in
// three fixed variants (a person's life, a business, a team) chosen by the
// card's list name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/areas/areas_replies.h"
#include "base/edition.h"
#include "decisions/text_tables.h"
#include "desktop-app/screen_kit/screen_records.h"

namespace qm::desktop {

// "work", "business", "company": the business list; "team", "project": the
// team list; anything else the life list. The name is trimmed and
// lower-cased in the ASCII range first.
Checklist areas_checklist(std::string_view list_name);

// The list with its "ticked" ids (the things ticked to start, in order).
Checklist areas_list_record(std::string_view list_name);

// The query of the daemon's areas read for the set on show: "?set=<set>" for
// a set of ASCII letters, digits, "-" and "_" (trimmed), none otherwise.
std::string areas_query(const std::optional<std::string>& set);

// The edition an edition word names, exactly; none for any other word.
std::optional<base::Edition> edition_from_slug(std::string_view slug);

// Where the maker's desktop applications are installed: the folder that
// holds this program's own install folder, then ~/.local/opt, then /opt.
std::vector<std::filesystem::path> app_install_roots();
// <root>/<display name>/<display name>, the first that is a file.
std::optional<std::filesystem::path> find_edition_app(base::Edition edition,
                                                      const std::vector<std::filesystem::path>& roots);

// The daemon's screen object with what only the desktop knows: each card's
// buttons and their answers, and for each area handed to another edition
// whether its application is installed here and its waiting count in words.
// A screen that is no object is handed on as it came.
AreasScreenAnswer complete_areas_screen(json::Value screen, base::Edition own, const decisions::TextLocale& locale);

}  // namespace qm::desktop
