// The language step: the person picks the interface's language and the
// country they mainly live in, stored as the vault's "locale" setting.
//
//   locale_step_reply({"de-AT", "en-US"}, "AT");
//     // {"language":"de","region":"AT","tag":"de-AT","languages":[...],"markets":[...],"title":...}
//   locale_choice(" SV ", "fi");     // {"stored":"sv|FI","tag":"sv-FI"}, config.json changed
//
// Rules a caller must know:
// - The step proposes the stored choice when it reads, else one made from
//   the operating system's languages and region; it never fails.
// - A choice is stored only for a shipped language and a country of two
//   ASCII letters (or none). The settings file is changed under the settings
//   folder's lock and replaced atomically, its other keys kept; a vault
//   folder that is not a vault yet is made first.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/setup/setup_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// Each as its record, and as the JSON the money screens answer.
LocaleStepReply locale_step_reply(const std::vector<std::string>& os_languages,
                                  const std::optional<std::string>& os_region);

qm::Result<LocaleChoiceReply> locale_choice(std::string_view language, std::string_view region);

}  // namespace qm::desktop
