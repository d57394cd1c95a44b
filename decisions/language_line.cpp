#include "decisions/language_line.h"

#include <fmt/format.h>

namespace qm::decisions {
namespace {

constexpr std::string_view kChangeHint =
    "If the person asks for another language, or says they live somewhere else, call `set_language` with the "
    "language and their countries (the one that matters most first); the app's screens on the Mac and the phone "
    "switch with it.";
constexpr std::string_view kChangeHintOpening =
    "If the person asks for another language, or says they live somewhere else, call";

}  // namespace

LocaleForLine read_locale_for_line(bool config_loaded, const std::optional<std::string>& locale) {
  if (!config_loaded) return LocaleUnreadable{};
  if (!locale) return LocaleNotChosen{};
  if (auto setting = normalize_locale_tag(*locale)) return *setting;
  return LocaleNotChosen{};
}

std::string language_line(const LocaleForLine& state) {
  if (std::holds_alternative<LocaleUnreadable>(state))
    return "**Language: the setting could not be read when this session started.** Call `get_config` and read "
           "`locale` (`sv|FI` is Swedish, living in Finland; absent means nobody has chosen) before writing anything "
           "to the person, and write in that language.";
  if (std::holds_alternative<LocaleNotChosen>(state)) {
    const std::string hint =
        "As soon as you know it, call" + std::string(kChangeHint.substr(kChangeHintOpening.size()));
    return "**Language: nobody has chosen one yet.** Write to the person in the language of their answer to the first "
           "screen. " +
           hint;
  }
  const auto& chosen = std::get<LocaleSetting>(state);
  std::string where = "They have not said where they live.";
  if (!chosen.countries.empty())
    where =
        fmt::format("They live in {} (ISO 3166-1, the first matters most).", fmt::join(chosen.countries, ", then "));
  return fmt::format(
      "**Language: `{}` (ISO 639-1) — the person chose it.** {} Write everything addressed to the person in that "
      "language: cards, notes, suggested answers, report prose, labels. A bank's own statement being in another "
      "language is not a reason to switch. {}",
      chosen.language, where, kChangeHint);
}

}  // namespace qm::decisions
