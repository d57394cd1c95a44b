// The interface texts a command answers with, in the language the caller
// chose (`load_ui_words`, daemon_link/vault_settings.h, reads the vault's).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::desktop {

// One interface text of `group` (a missing one shows as its marker).
std::string ui_text(std::string_view group, std::string_view key, const decisions::TextLocale& locale,
                    const std::vector<decisions::Placeholder>& placeholders = {});

}  // namespace qm::desktop
