#include "desktop-app/windows/window_start.h"

#include "core-lib/services/config/config_service.h"
#include "decisions/language.h"

namespace qm::desktop {

namespace {

// The wording for this system (the notification area's, where a key has
// one) in the language of the settings.
std::string app_text(std::string_view key, const std::vector<decisions::Placeholder>& values) {
  auto config = config::load_config();
  const auto locale = decisions::text_locale_of_setting(
      config && config->locale ? std::optional<std::string_view>(*config->locale) : std::nullopt);
  const std::string pc = std::string(key) + "_pc";
  if (decisions::lookup_text("app", pc, locale)) return decisions::locale_text("app", pc, values, locale);
  return decisions::locale_text("app", key, values, locale);
}

}  // namespace

std::pair<std::string, std::string> older_copy_message(const std::optional<std::string>& build) {
  const std::vector<decisions::Placeholder> values = {{"app", "Tallyfern"}, {"version", build.value_or("")}};
  return {app_text("older_copy_still_running_title", values), app_text("older_copy_still_running_body", values)};
}

}  // namespace qm::desktop
