#include "desktop-app/core/vault_settings.h"

#include "core-lib/codec/json_reader.h"
#include "core-lib/utils/paths.h"
#include "core-lib/utils/text.h"
#include "decisions/language.h"
#include "desktop-app/core/daemon_calls.h"
#include "platform/files.h"

namespace qm::desktop {

namespace {

std::optional<std::string> config_text_setting(std::string_view key) {
  auto text = platform::read_regular_file(config_json_path(), 4u * 1024u * 1024u);
  if (!text) return std::nullopt;
  auto config = json::parse(*text);
  if (!config || !config->is_object()) return std::nullopt;
  const json::Value* value = config->find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string().view());
}

}  // namespace

std::filesystem::path config_json_path() { return vault_root_dir() / utils::kVaultSettingsFolder / "config.json"; }

AgentHarness read_agent_harness_setting() {
  const auto harness = config_text_setting("agent_harness");
  return harness && utils::trim(*harness) == "codex" ? AgentHarness::codex : AgentHarness::claude_code;
}

decisions::TextLocale load_ui_words(const std::optional<std::string>& locale) {
  if (auto setting = config_text_setting("locale")) {
    if (decisions::normalize_locale_tag(*setting)) return decisions::text_locale_of_setting(*setting);
  }
  if (locale && !utils::trim(*locale).empty()) return decisions::locale_chain(*locale);
  return decisions::locale_chain("en");
}

}  // namespace qm::desktop
