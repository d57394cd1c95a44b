// Titles of recordings from the Voice Memos app's own database. The app does
// not exist on this platform: every look-up answers nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::migrations {

std::optional<std::string> voice_memo_title_from_db(std::string_view file_name);

}  // namespace qm::migrations
