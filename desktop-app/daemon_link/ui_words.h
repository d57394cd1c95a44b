// The interface texts a command answers with, in the language
// `load_ui_words` (vault_settings.h) chooses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decisions/text_tables.h"
#include "desktop-app/daemon_link/vault_settings.h"  // load_ui_words

namespace qm::desktop {

// One interface text of `group` (a missing one shows as its marker).
std::string ui_text(std::string_view group, std::string_view key, const decisions::TextLocale& locale,
                    const std::vector<decisions::Placeholder>& placeholders = {});

}  // namespace qm::desktop
