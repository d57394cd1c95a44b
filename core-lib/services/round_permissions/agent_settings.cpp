#include "core-lib/services/round_permissions/agent_settings.h"

#include <algorithm>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/round_permission.h"

namespace qm::services::round_permissions {

namespace fs = std::filesystem;

namespace {

std::string settings_text(const json::Value& settings) { return json::to_text(settings, json::Layout::pretty) + "\n"; }

std::string not_an_object_text(const fs::path& path) {
  return base::display_path(path) + " is not a JSON object; nothing written over it";
}

}  // namespace

fs::path agent_local_settings_path(const fs::path& vault) { return vault / ".claude" / "settings.local.json"; }

decisions::PermissionVault permission_vault(const fs::path& vault) {
  const auto home = base::home_dir();
  return {vault.lexically_normal().string(), home ? home->lexically_normal().string() : std::string()};
}

std::optional<json::Value> read_agent_local_settings(const fs::path& vault) {
  auto text = base::read_bounded(agent_local_settings_path(vault), base::FileKind::configuration);
  if (!text) {
    if (text.error().os_error() == ENOENT) return json::Value::object();
    return std::nullopt;
  }
  if (base::trim(*text).empty()) return json::Value::object();
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

bool write_allow_rules(const fs::path& vault, const Entry& entry) {
  const decisions::RefusedRequest request{entry.tool, json::Value(), {}};
  if (const auto verdict = decisions::evaluate_permission_request(entry.rules, request, permission_vault(vault));
      verdict != decisions::PermissionVerdict::fine) {
    log::warn(kLogTarget, "round permissions: {} not written because {}", entry.card,
              decisions::permission_verdict_reason(verdict));
    return false;
  }
  const fs::path path = agent_local_settings_path(vault);
  const auto settings = read_agent_local_settings(vault);
  if (!settings) {
    log::warn(kLogTarget, "round permissions: {}", not_an_object_text(path));
    return false;
  }
  const auto added = decisions::add_allow_rules(*settings, entry.rules);
  if (!added) return false;
  if (auto written = replace_file_atomically(path, settings_text(*added)); !written) {
    log::warn(kLogTarget, "round permissions: {}", written.error().display());
    return false;
  }
  return true;
}

Result<bool> remove_round_permission(const fs::path& vault, std::string_view card) {
  auto turn = lock_round_permissions(vault);
  if (!turn) return fail(std::move(turn).error());
  auto ledger = load_round_permission_ledger(vault);
  if (!ledger) return fail(std::move(ledger).error());
  const auto found =
      std::find_if(ledger->allowed.begin(), ledger->allowed.end(), [&](const Entry& e) { return e.card == card; });
  if (found == ledger->allowed.end()) return false;
  const Entry entry = *found;

  std::vector<std::string> kept_elsewhere;
  for (const Entry& other : ledger->allowed) {
    if (other.card != card) kept_elsewhere.insert(kept_elsewhere.end(), other.rules.begin(), other.rules.end());
  }
  std::vector<std::string> to_drop;
  for (const std::string& rule : entry.rules) {
    if (std::find(kept_elsewhere.begin(), kept_elsewhere.end(), rule) == kept_elsewhere.end()) to_drop.push_back(rule);
  }

  const fs::path path = agent_local_settings_path(vault);
  const auto settings = read_agent_local_settings(vault);
  if (!settings) return fail(not_an_object_text(path));
  const auto removed = decisions::remove_allow_rules(*settings, to_drop);
  if (removed && *removed != *settings) {
    if (auto written = replace_file_atomically(path, settings_text(*removed)); !written) {
      return fail(std::move(written).error());
    }
  }

  ledger->allowed.erase(found);
  if (auto saved = save_round_permission_ledger(vault, *ledger); !saved) return fail(std::move(saved).error());
  log::info(kLogTarget, "round permissions: removed {} ({})", entry.card, decisions::join_rules(entry.rules));
  return true;
}

Result<json::Value> round_permissions_overview(const fs::path& vault) {
  auto ledger = load_round_permission_ledger(vault);
  if (!ledger) return fail(std::move(ledger).error());
  std::vector<Entry> allowed = ledger->allowed;
  // Latest answer first; entries never stamped last; ties keep ledger order.
  std::stable_sort(allowed.begin(), allowed.end(), [](const Entry& a, const Entry& b) {
    if (!a.at || !b.at) return a.at.has_value() && !b.at.has_value();
    return *a.at > *b.at;
  });
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["allowed"] = json::Value::array();
  for (const Entry& e : allowed) out["allowed"].push_back(codec::to_json_value(e));
  out["never"] = json::Value::array();
  for (const Entry& e : ledger->never) out["never"].push_back(codec::to_json_value(e));
  out["settings_file"] = base::display_path(agent_local_settings_path(vault));
  return out;
}

}  // namespace qm::services::round_permissions
