// The help list of the areas screens: the daemon's list and the file it
// keeps it in, opened with the desktop's handler.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"
#include "platform/error.h"

namespace qm::desktop {

// The daemon's list as it came (only with `ok` true): the file it keeps it
// in, and its other keys.
struct HelpList {
  bool ok = true;
  std::optional<std::string> path;
  json::Object list;  // the list's other keys, as they came
};

// GET /hy/help-list of the vault's daemon, checked strictly.
qm::Result<json::Value> fetch_help_list();
// Opens the file the daemon names as the list's `path`.
qm::Result<void> help_list_open_file();

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::HelpList> =
    record<desktop::HelpList>("HelpList", QM_REPLY_FIELD(desktop::HelpList, ok),
                              QM_REPLY_FIELD(desktop::HelpList, path).omit_if_none())
        .capture(&desktop::HelpList::list);

}  // namespace qm::codec
