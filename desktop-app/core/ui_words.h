// The language of the interface texts a command answers in: the `locale`
// of the vault's configuration when it is a usable tag, else the language
// the page names, else English.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::desktop {

decisions::TextLocale load_ui_words(const std::optional<std::string>& page_locale);

// One interface text of `group` (a missing one shows as its marker).
std::string ui_text(std::string_view group, std::string_view key, const decisions::TextLocale& locale,
                    const std::vector<decisions::Placeholder>& placeholders = {});

}  // namespace qm::desktop
