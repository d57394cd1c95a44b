// The paragraph of every round prompt that tells the agent which language to
// write to the person in, and how to change it.
//
//   language_line(read_locale_for_line(true, config.locale));
//   // "**Language: `sv` (ISO 639-1) — the person chose it.** They live in FI, then SE ..."
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "decisions/language.h"

namespace qm::decisions {

struct LocaleUnreadable {};
struct LocaleNotChosen {};
// Unreadable: the configuration did not load when the prompt was made.
using LocaleForLine = std::variant<LocaleUnreadable, LocaleNotChosen, LocaleSetting>;

LocaleForLine read_locale_for_line(bool config_loaded, const std::optional<std::string>& locale);
std::string language_line(const LocaleForLine& state);

}  // namespace qm::decisions
