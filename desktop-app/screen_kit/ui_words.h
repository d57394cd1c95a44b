// The interface texts a command answers with, in the language the caller
// chose (`load_ui_words`, daemon_link/vault_settings.h, reads the vault's).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/language.h"
#include "decisions/text_tables.h"

namespace qm::desktop {

// The language the system gives this program, as the window's page gets it
// (LC_ALL, else LC_MESSAGES, else LANG; "fi_FI.UTF-8" reads "fi-FI"), read
// once at the start by remember_system_language. Commands that are not told
// the page's language and have no choice of the person's speak it. None
// before it is remembered, and for "C", "POSIX" or nothing set.
using decisions::remember_system_language;
using decisions::system_language;

// One interface text of `group` (a missing one shows as its marker).
std::string ui_text(std::string_view group, std::string_view key, const decisions::TextLocale& locale,
                    const std::vector<decisions::Placeholder>& placeholders = {});

}  // namespace qm::desktop
