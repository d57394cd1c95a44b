#include "desktop-app/setup/language_step.h"

#include <fmt/format.h>

#include <algorithm>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core-lib/services/config/config_update.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnreadable = "config.json could not be read";
constexpr std::string_view kNotSettings = "config.json does not hold settings (not a JSON object)";
constexpr std::uint64_t kConfigCap = 16u * 1024u * 1024u;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The interface texts' tag of a choice: sv-FI, or the language alone.
std::string tag_of(const decisions::LocaleSetting& choice) {
  return choice.countries.empty() ? choice.language : choice.language + "-" + choice.countries.front();
}

// Sets "locale" on the settings file's object while holding the settings
// folder's turn (the daemon saves under it too), and replaces the file
// atomically, private to this user.
qm::Result<void> store_locale(const std::string& stored) {
  const fs::path path = config_json_path();
  // A vault the daemon made has no settings folder yet, and the turn locks
  // that folder: it is made first, as the settings writer makes its file's
  // folder.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return qm::fail("config.json: " + Error::from_errno(ec.value()).display());
  auto turn = config::SettingsTurn::take(path.parent_path());
  if (!turn) return qm::fail("config.json: " + turn.error().display());
  // Nor has it a settings file: the choice starts one. A file that is there
  // but cannot be read is never replaced.
  const bool none_yet = fs::symlink_status(path, ec).type() == fs::file_type::not_found;
  auto text = none_yet ? Result<std::string>(std::string("null")) : platform::read_regular_file(path, kConfigCap);
  if (!text) return qm::fail(std::string(kUnreadable));
  auto config = json::parse(*text);
  if (!config) return qm::fail(std::string(kUnreadable));
  if (config->is_null()) config = json::Value::object();
  // Any other kind of document is not the vault's settings: left as it is.
  if (!config->is_object()) return qm::fail(std::string(kNotSettings));
  (*config)["locale"] = json::Value(stored);
  if (auto written = replace_config_file(path, *config); !written) {
    return qm::fail(written.error().context("config.json"));
  }
  return {};
}

}  // namespace

LocaleStepReply locale_step_reply(const std::vector<std::string>& os_languages,
                                  const std::optional<std::string>& os_region) {
  std::optional<decisions::LocaleSetting> choice;
  if (const auto stored = read_locale_setting()) choice = decisions::normalize_locale_tag(*stored);
  if (!choice) choice = decisions::choose_locale_setting(os_languages, os_region);
  const std::string tag = tag_of(*choice);
  const decisions::TextLocale words = decisions::shown_in_page(decisions::text_locale_from_setting(*choice));
  LocaleStepReply out;
  out.language = choice->language;
  if (!choice->countries.empty()) out.region = choice->countries.front();
  out.tag = tag;
  out.languages = decisions::shipped_languages();
  out.markets = decisions::market_codes();
  out.title = ui_text("app", "language_step_title", words);
  out.body = ui_text("app", "language_step_body", words);
  out.language_label = ui_text("app", "language_step_language", words);
  out.country_label = ui_text("app", "language_step_country", words);
  out.continue_label = ui_text("app", "language_step_continue", words);
  return out;
}

qm::Result<LocaleChoiceReply> locale_choice(std::string_view language, std::string_view region) {
  const std::string_view given_language = base::trim(language);
  const std::string_view given_region = base::trim(region);
  const std::vector<std::string> shipped = decisions::shipped_languages();
  decisions::LocaleSetting choice{base::ascii_lower(given_language), {}};
  if (!std::binary_search(shipped.begin(), shipped.end(), choice.language)) {
    return qm::fail(
        fmt::format("'{}' is not a language this app ships. It ships: {}.", given_language, fmt::join(shipped, ", ")));
  }
  if (!given_region.empty()) {
    std::string country = base::ascii_upper(given_region);
    if (country.size() != 2 || !std::all_of(country.begin(), country.end(), is_ascii_letter)) {
      return qm::fail(fmt::format("'{}' is not a country code. Use two letters, like FI or SE.", given_region));
    }
    choice.countries.push_back(std::move(country));
  }
  if (!is_vault_dir(vault_root_dir())) {
    if (auto made = create_vault_layout(); !made) return qm::fail(made.error());
  }
  const std::string stored = decisions::format_locale_setting(choice);
  if (auto saved = store_locale(stored); !saved) return qm::fail(saved.error());
  keep_locale(stored);
  append_app_log("locale", "chosen here: " + stored);
  return LocaleChoiceReply{.stored = stored, .tag = tag_of(choice)};
}

}  // namespace qm::desktop
