// What the watch's announcements and a direct session's guard take of the
// daemon (watch_guard.h takes it handed in): the tag of the vault's folder,
// and for the person's own session the tmux program, their settings and the
// language those name now.
//
//   limits.guard = session_guard(watched_vault(vault), persons ? paused_words_shown() : std::nullopt);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core-lib/integrations/fence/watch_guard.h"

namespace qm::agents {

WatchedVault watched_vault(const std::filesystem::path& vault);
// None where no tmux can be found: no words are shown then.
std::optional<PausedWordsShown> paused_words_shown();
// The words of a paused session in the language the settings name now.
std::string waiting_for_the_app_status_text();
// The language the person's settings name now (English where they name
// none, or cannot be read).
decisions::TextLocale persons_text_locale();

}  // namespace qm::agents
