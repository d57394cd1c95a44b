#include "core-lib/services/config/config_changes.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <optional>

#include "core-lib/services/config/config_update.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/models/config_agent_keys.h"
#include "core/models/config_codec.h"

namespace qm::config {

namespace {

// Whether the vault commits is among them: an agent that could turn it off
// would leave its later changes with no history for the person to read.
constexpr std::array<std::string_view, 14> kPersonsOwnKeys = {
    "agent_harness",       "claude_backend",    "dreamer_permission_mode",
    "journal_path",        "media_folders",     "media_path_override",
    "notes_path_override", "quillmoor_path",    "registry_path_override",
    "time_log_editor",     "vault_path",        "vault_sync_commit",
    "vault_sync_push",     "round_proxy_hosts",
};

// A key the configuration does not have would be dropped by the reader, and
// the caller told it was set: each one is named instead, with the key it
// was likely meant to be when only its case or its dashes differ.
std::optional<std::string> unknown_keys_refusal(const json::Object& updates) {
  std::string named;
  for (const auto& [key, value] : updates) {
    if (models::match_app_config_key(key)) continue;
    std::string guess = base::ascii_lower(key);
    std::replace(guess.begin(), guess.end(), '-', '_');
    named += (named.empty() ? "`" : ", `") + key + "`";
    if (models::match_app_config_key(guess)) named += " (did you mean `" + guess + "`?)";
  }
  if (named.empty()) return std::nullopt;
  return "Unknown config key(s): " + named +
         ". Keys are case-sensitive; get_config shows the keys the configuration has. Nothing was changed.";
}

std::string_view outcome_word(ConfigChangeOutcome outcome) {
  switch (outcome) {
    case ConfigChangeOutcome::applied:
      return "applied";
    case ConfigChangeOutcome::refused:
    case ConfigChangeOutcome::forbidden:
      return "refused";
    case ConfigChangeOutcome::invalid:
      return "invalid";
    case ConfigChangeOutcome::failed:
      return "failed";
  }
  return "failed";
}

}  // namespace

bool only_the_person_sets(std::string_view key) {
  return std::ranges::find(kPersonsOwnKeys, key) != kPersonsOwnKeys.end();
}

std::optional<std::string> config_key_refusal(std::string_view key, ConfigWriter writer) {
  if (writer == ConfigWriter::person) return std::nullopt;
  if (only_the_person_sets(key)) {
    const bool by_hand = key == "vault_sync_commit" || key == "vault_sync_push";
    return fmt::format("`{}` cannot be changed with update_config: {}. Nothing was changed.", key,
                       by_hand ? kOnlyThePersonByHandText : kOnlyThePersonText);
  }
  if (models::agent_may_set_config_key(key)) return std::nullopt;
  return fmt::format(
      "`{}` cannot be changed with update_config: folder roots, the programs the app runs and their permission "
      "modes, credentials, accounts, identities, sources, consents and migration records are the person's to set "
      "in the app. Nothing was changed.",
      key);
}

ConfigChange change_config(const json::Value& updates, ConfigWriter writer) {
  if (!updates.is_object()) return {ConfigChangeOutcome::refused, "updates must be a JSON object"};
  if (auto refused = unknown_keys_refusal(updates.as_object())) return {ConfigChangeOutcome::refused, *refused};
  for (const auto& [key, value] : updates.as_object())
    if (auto refused = config_key_refusal(key, writer)) return {ConfigChangeOutcome::forbidden, *refused};
  ConfigChange change{ConfigChangeOutcome::applied, {}};
  auto saved = update_config([&](models::AppConfig& config) {
    auto form = models::app_config_to_json_value(config);
    if (!form) {
      change = {ConfigChangeOutcome::failed, "Failed to serialize config: " + form.error().display()};
      return false;
    }
    for (const auto& [key, value] : updates.as_object()) (*form)[key] = value;
    auto merged = models::app_config_from_json_value(std::move(*form));
    if (!merged) {
      change = {ConfigChangeOutcome::invalid, "Invalid config after merge: " + merged.error().display()};
      return false;
    }
    config = std::move(*merged);
    return true;
  });
  if (!saved && change.outcome == ConfigChangeOutcome::applied)
    change = {ConfigChangeOutcome::failed, saved.error().display()};
  return change;
}

json::Value config_change_reply(const ConfigChange& change) {
  json::Value out = json::Value::object();
  out["ok"] = change.outcome == ConfigChangeOutcome::applied;
  if (change.outcome != ConfigChangeOutcome::applied) {
    out["error"] = change.error;
    out["refused"] = std::string(outcome_word(change.outcome));
  }
  return out;
}

}  // namespace qm::config
