#include "desktop-app/screen_kit/ui_words.h"

#include <cstdlib>
#include <mutex>

#include "decisions/language.h"

namespace qm::desktop {

namespace {

struct SystemLanguage {
  std::mutex lock;
  std::optional<std::string> tag;
};
SystemLanguage& system_language_slot() {
  static SystemLanguage slot;
  return slot;
}

// "fi_FI.UTF-8@euro" as the tag "fi-FI"; none for the C locale or nothing.
std::optional<std::string> tag_of_locale_name(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace

void remember_system_language() {
  std::optional<std::string> tag;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;  // an empty one does not count, as for setlocale
    tag = tag_of_locale_name(value);
    break;
  }
  SystemLanguage& slot = system_language_slot();
  std::lock_guard hold(slot.lock);
  slot.tag = std::move(tag);
}

std::optional<std::string> system_language() {
  SystemLanguage& slot = system_language_slot();
  std::lock_guard hold(slot.lock);
  return slot.tag;
}

std::string ui_text(std::string_view group, std::string_view key, const decisions::TextLocale& locale,
                    const std::vector<decisions::Placeholder>& placeholders) {
  return decisions::ui_word(group, key, placeholders, locale);
}

}  // namespace qm::desktop
