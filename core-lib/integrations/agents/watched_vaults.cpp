#include "core-lib/integrations/agents/watched_vaults.h"

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/config/config_service.h"
#include "decisions/language.h"

namespace qm::agents {

WatchedVault watched_vault(const std::filesystem::path& vault) {
  return {vault, vault_tag(watched_folder_identity(vault))};
}

std::optional<PausedWordsShown> paused_words_shown() {
  auto tmux = tmux_binary();
  if (!tmux) return std::nullopt;
  PausedWordsShown shown{*tmux, {}, persons_text_locale()};
  if (auto settings = config::config_file_path()) shown.settings = *settings;
  return shown;
}

decisions::TextLocale persons_text_locale() {
  decisions::TextLocale locale{"en", std::nullopt};
  if (auto config = config::load_config()) locale = decisions::text_locale_of_setting(config->locale);
  return locale;
}

std::string waiting_for_the_app_status_text() { return waiting_words_in(persons_text_locale()); }

}  // namespace qm::agents
