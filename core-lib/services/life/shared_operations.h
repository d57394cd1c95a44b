// Three small operations other parts of the program ask of the life-story
// code: whether reminders may be created, whether a folder is a map folder,
// and the row of one company-register result.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "codec/json_value.h"

namespace qm::life {

struct RemindersAccess {
  std::string status;
  bool granted = false;
};

// There is no reminders service on this computer: always "not_supported".
RemindersAccess reminders_access();

// True when <folder>/map.md is a regular file (not a folder, not a link).
bool folder_holds_map_file(const std::filesystem::path& folder);

// The member "row" of a register result (any JSON value, null included);
// none when the value is no object or has no such member.
std::optional<json::Value> register_row_of(json::Value result);

}  // namespace qm::life
