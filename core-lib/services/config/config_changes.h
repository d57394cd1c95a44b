// Changes of the configuration asked for by name, as JSON: the agents' tool
// server asks through the daemon's HTTP API (POST /config/update), the person
// through the person's channel. Both are checked here, in one place:
//
//   auto change = change_config(updates, ConfigWriter::agent);
//   if (change.outcome == ConfigChangeOutcome::forbidden) ... change.error, nothing written
//
// Rules:
// - `updates` must be a JSON object whose keys are keys of the configuration
//   (the unknown ones are named, with the key likely meant); its values
//   replace the stored ones whole (a shallow merge), and the merged record
//   must read back as a configuration.
// - An agent may change only the keys of core/models/config_agent_keys.h;
//   the person's own settings (media folders, sync commit and push, the programs the
//   system runs) are refused with kOnlyThePersonText and the key named.
// - Blocking: one locked read-modify-write of config.json (config_update.h).
#pragma once

#include <string>
#include <string_view>

#include "codec/json_value.h"

namespace qm::config {

// Why a change of the person's own settings is refused on the loopback port.
inline constexpr std::string_view kOnlyThePersonText =
    "only the person can change this, from the app or `app` on this computer";
// The same for the keys neither the app nor `app` sets (whether the vault
// commits and pushes its history): the way that exists is the file itself.
inline constexpr std::string_view kOnlyThePersonByHandText =
    "only the person can change this, by editing config.json in the vault's settings folder on this computer";

enum class ConfigWriter { agent, person };

enum class ConfigChangeOutcome {
  applied,
  refused,    // not an object, or an unknown key
  forbidden,  // a key this writer may not set (its reply's word is "refused" too)
  invalid,    // the merged record does not read as a configuration
  failed,     // the configuration could not be read or written
};

struct ConfigChange {
  ConfigChangeOutcome outcome = ConfigChangeOutcome::failed;
  std::string error;  // empty when applied
};

ConfigChange change_config(const json::Value& updates, ConfigWriter writer);

// Keys of the person's own settings that only the person's channel changes:
// folders the system may read, whether the vault is committed and pushed, the programs and
// modes it runs. Any other key an agent may not set is refused as well.
bool only_the_person_sets(std::string_view key);

// The refusal of `key` to `writer`'s change; none when the writer may set it.
std::optional<std::string> config_key_refusal(std::string_view key, ConfigWriter writer);

// The JSON reply of a change: {"ok": true} or {"ok": false, "error": ..., "refused": <outcome word>}.
json::Value config_change_reply(const ConfigChange& change);

}  // namespace qm::config
