#include "desktop-app/core/ui_words.h"

#include "core-lib/codec/json_reader.h"
#include "core-lib/utils/paths.h"
#include "core-lib/utils/text.h"
#include "decisions/language.h"
#include "desktop-app/core/daemon_calls.h"
#include "platform/files.h"

namespace qm::desktop {

decisions::TextLocale load_ui_words(const std::optional<std::string>& page_locale) {
  const auto config_path = vault_root_dir() / utils::kVaultSettingsFolder / "config.json";
  if (auto text = platform::read_regular_file(config_path, 4u * 1024u * 1024u)) {
    if (auto config = json::parse(*text); config && config->is_object()) {
      if (const json::Value* locale = config->find("locale"); locale && locale->is_string()) {
        if (auto setting = decisions::normalize_locale_tag(locale->as_string().view())) {
          return decisions::text_locale_from_setting(*setting);
        }
      }
    }
  }
  if (page_locale && !utils::trim(*page_locale).empty()) return decisions::locale_chain(*page_locale);
  return decisions::locale_chain("en");
}

std::string ui_text(std::string_view group, std::string_view key, const decisions::TextLocale& locale,
                    const std::vector<decisions::Placeholder>& placeholders) {
  return decisions::ui_word(group, key, placeholders, locale);
}

}  // namespace qm::desktop
