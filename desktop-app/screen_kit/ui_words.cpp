#include "desktop-app/screen_kit/ui_words.h"

#include "decisions/language.h"

namespace qm::desktop {

std::string ui_text(std::string_view group, std::string_view key, const decisions::TextLocale& locale,
                    const std::vector<decisions::Placeholder>& placeholders) {
  return decisions::ui_word(group, key, placeholders, locale);
}

}  // namespace qm::desktop
