#include "core-lib/services/vault/agent_settings_upkeep.h"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/vault/vault_skeleton.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"

namespace qm::services {
namespace fs = std::filesystem;
using json::Value;

namespace {

constexpr std::string_view kAgentSettingsUpkeepLog = "quillmoor::services::vault_service";
constexpr std::string_view kDownloadsReadRule = "Read(~/.browser-automation/downloads/**)";
constexpr std::string_view kOldDownloadsReadRule = "Read(~/Downloads/**)";
constexpr std::string_view kBrowserRules[] = {"Bash(browser-automation:*)", "Skill(browser-automation)",
                                              "PowerShell(browser-automation:*)"};

bool holds_text(const json::Array& array, std::string_view text) {
  return std::ranges::any_of(array, [&](const Value& v) { return v.is_string() && v.as_string() == text; });
}

void erase_text(json::Array& array, std::string_view text) {
  json::erase_if(array, [&](const Value& v) { return v.is_string() && v.as_string() == text; });
}

void append_missing(json::Array& array, std::string_view text) {
  if (!holds_text(array, text)) array.emplace_back(std::string(text));
}

// permissions.<key> when both are what they should be.
json::Array* permissions_array(Value& settings, std::string_view key) {
  Value* permissions = settings.find("permissions");
  if (permissions == nullptr || !permissions->is_object()) return nullptr;
  Value* array = permissions->find(key);
  return array != nullptr && array->is_array() ? &array->as_array() : nullptr;
}

std::string pretty(const Value& value) { return json::to_text(value, json::Layout::pretty) + "\n"; }

}  // namespace

int remove_mcp_server_entry(Value& mcp, const std::vector<std::string>& names) {
  if (!mcp.is_object()) return 0;
  Value* servers = mcp.find("mcpServers");
  if (servers == nullptr || !servers->is_object()) return 0;
  bool removed = false;
  for (const std::string& name : names) removed = servers->as_object().erase(name) > 0 || removed;
  if (!removed) return 0;
  return servers->as_object().empty() && mcp.as_object().size() == 1 ? 2 : 1;
}

std::vector<std::string> tool_allow_rules(std::string_view cli) {
  return {fmt::format("Bash({} tool:*)", cli), fmt::format("PowerShell({} tool:*)", cli)};
}

std::vector<std::string> browser_download_dirs(std::string_view home, std::string_view separator,
                                               std::string_view log_folder) {
  return {fmt::format("{}{}.browser-automation{}downloads", home, separator, separator), std::string(log_folder)};
}

void add_additional_directories(Value& settings, const std::vector<std::string>& folders) {
  if (!settings.is_object()) return;
  Value* permissions = settings.find("permissions");
  if (permissions == nullptr) permissions = &(settings["permissions"] = Value::object());
  if (!permissions->is_object()) return;
  Value* dirs = permissions->find("additionalDirectories");
  if (dirs == nullptr) dirs = &((*permissions)["additionalDirectories"] = Value::array());
  if (!dirs->is_array()) return;
  for (const std::string& folder : folders) append_missing(dirs->as_array(), folder);
}

void drop_downloads_grants(Value& settings, std::string_view downloads_folder) {
  if (json::Array* dirs = permissions_array(settings, "additionalDirectories")) erase_text(*dirs, downloads_folder);
  if (json::Array* allow = permissions_array(settings, "allow")) erase_text(*allow, kOldDownloadsReadRule);
}

void apply_agent_settings(Value& settings, const std::optional<std::string>& home, std::string_view log_folder) {
  if (settings.find("permissions") == nullptr) settings["permissions"] = Value::object();
  Value& permissions = settings["permissions"];
  if (permissions.is_object() && permissions.find("allow") == nullptr) permissions["allow"] = Value::array();
  if (json::Array* allow = permissions_array(settings, "allow")) {
    erase_text(*allow, fmt::format("mcp__{}", kToolServerName));
    for (const std::string& rule : tool_allow_rules(base::kDaemonProgramName)) append_missing(*allow, rule);
    for (std::string_view rule : kBrowserRules) append_missing(*allow, rule);
  }
  if (home) {
    add_additional_directories(settings, browser_download_dirs(*home, "/", log_folder));
    if (json::Array* allow = permissions_array(settings, "allow")) append_missing(*allow, kDownloadsReadRule);
    drop_downloads_grants(settings, *home + "/Downloads");
  }
  if (Value* enabled = settings.find("enabledMcpjsonServers")) {
    if (enabled->is_null()) {
      settings.as_object().erase(std::string("enabledMcpjsonServers"));
    } else if (enabled->is_array()) {
      erase_text(enabled->as_array(), kToolServerName);
      if (enabled->as_array().empty()) settings.as_object().erase(std::string("enabledMcpjsonServers"));
    }
  }
}

Result<void> clean_mcp_json(const fs::path& data_folder) {
  const fs::path path = data_folder / ".mcp.json";
  if (!entry_present(path)) return {};
  Result<std::string> text = base::read_bounded(path, base::FileKind::configuration);
  Result<Value> value = text && base::is_valid_utf8(*text) ? json::parse(*text) : Result<Value>(fail("unreadable"));
  if (!value) {
    log::warn(kAgentSettingsUpkeepLog, "{} is not readable JSON; leaving it as it is", base::display_path(path));
    return {};
  }
  switch (remove_mcp_server_entry(*value, {std::string(kToolServerName)})) {
    case 2: {
      std::error_code ec;
      fs::remove(path, ec);
      if (ec) return fail(Error::from_errno(ec.value()).context("Failed to remove .mcp.json"));
      log::info(kAgentSettingsUpkeepLog, "Removed .mcp.json (it held only our {} entry)", kToolServerName);
      return {};
    }
    case 1:
      if (auto written = base::write_file_atomically(path, pretty(*value)); !written) {
        return fail(std::move(written.error()).context("Failed to write .mcp.json"));
      }
      log::info(kAgentSettingsUpkeepLog, "Removed our {} entry from .mcp.json; kept the rest", kToolServerName);
      return {};
    default:
      return {};
  }
}

Result<void> update_agent_settings(const fs::path& data_folder) {
  const fs::path folder = data_folder / ".claude";
  if (auto made = base::create_folders(folder); !made) {
    return fail(std::move(made.error()).context("Failed to create .claude/ directory"));
  }
  const fs::path path = folder / "settings.json";
  Value settings = Value::object();
  if (entry_present(path)) {
    Result<std::string> text = base::read_bounded(path, base::FileKind::configuration);
    Result<Value> parsed = text && base::is_valid_utf8(*text) ? json::parse(*text) : Result<Value>(fail("unreadable"));
    // The person's settings are never replaced by what the system guessed:
    // a file that is not a JSON object with an object of permissions is
    // left for them to mend.
    const Value* permissions = parsed ? parsed->find("permissions") : nullptr;
    if (!parsed || !parsed->is_object() || (permissions != nullptr && !permissions->is_object())) {
      log::warn(kAgentSettingsUpkeepLog, "{} is not a readable JSON object of settings; leaving it as it is",
                base::display_path(path));
      return {};
    }
    settings = std::move(*parsed);
  }
  std::optional<std::string> home;
  if (auto dir = base::home_dir(); dir && !dir->empty()) home = base::display_path(*dir);
  const bool present = entry_present(path);
  const Value before = settings;
  apply_agent_settings(settings, home, base::display_path(base::app_logs_dir()));
  // Every start comes here: settings that already allow the tool are left
  // as they are, so the vault does not look changed after each start.
  if (present && settings == before) return {};
  if (auto written = base::write_file_atomically(path, pretty(settings)); !written) {
    return fail(std::move(written.error()).context("Failed to write .claude/settings.json"));
  }
  log::info(kAgentSettingsUpkeepLog, "Updated .claude/settings.json: `{} tool` allowed", base::kDaemonProgramName);
  return {};
}

}  // namespace qm::services
