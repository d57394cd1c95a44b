#include "core-lib/mcp/handlers/support.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "codec/json_writer.h"
#include "core-lib/services/config/config_update.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/config_codec.h"

namespace qm::mcp::handlers {

std::string pretty_json(const json::Value& value) { return json::to_text(value, json::Layout::pretty); }

RpcResult<models::AppConfig> load_app_config(const std::filesystem::path& path) {
  auto text = base::read_bounded(path, base::FileKind::configuration);
  if (!text) return std::unexpected(internal_error("Failed to read config: " + text.error().display()));
  auto config = models::app_config_from_json_text(*text);
  if (!config) return std::unexpected(internal_error("Failed to parse config: " + config.error().display()));
  return std::move(*config);
}

RpcResult<void> save_app_config(const std::filesystem::path& path, const models::AppConfig& config) {
  auto text = models::app_config_to_json_text(config);
  if (!text) return std::unexpected(internal_error("Failed to serialize config: " + text.error().display()));
  // The daemon and the desktop application save this file too: take turns
  // (free when the handler took its turn before its load).
  auto turn = config::SettingsTurn::take(path.parent_path());
  if (!turn) return std::unexpected(internal_error("Failed to write config: " + turn.error().display()));
  if (auto written = base::write_file_atomically(path, *text); !written)
    return std::unexpected(internal_error("Failed to write config: " + written.error().display()));
  return {};
}

RpcResult<config::SettingsTurn> take_config_turn(const std::filesystem::path& path) {
  auto turn = config::SettingsTurn::take(path.parent_path());
  if (!turn) return std::unexpected(internal_error("Failed to write config: " + turn.error().display()));
  return std::move(*turn);
}

RpcResult<std::filesystem::path> configured_vault_root(const models::AppConfig& config) {
  if (config.quillmoor_path.empty())
    return std::unexpected(internal_error("No data folder configured (quillmoor_path is empty)"));
  return std::filesystem::path(config.quillmoor_path);
}

RpcResult<std::filesystem::path> configured_vault_root(const ToolServer& server) {
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  return configured_vault_root(*config);
}

std::filesystem::path server_vault_root(const ToolServer& server) {
  if (auto configured = configured_vault_root(server)) return std::move(*configured);
  const std::filesystem::path parent = server.registry_dir.parent_path();
  return parent.empty() ? server.registry_dir : parent;
}

bool unattended_session() {
  const char* value = std::getenv("QM_UNATTENDED_SESSION");
  return value != nullptr && *value != '\0';
}

decisions::PathGuardContext path_guard_context(const ToolServer& server) {
  decisions::PathGuardContext context;
  context.roots.push_back(base::lossy_utf8(server_vault_root(server).string()));
  if (auto config = load_app_config(server.config_path)) {
    auto add = [&context](const std::string& root) {
      if (!root.empty()) context.roots.push_back(root);
    };
    add(config->quillmoor_path);
    for (const auto* o : {&config->notes_path_override, &config->registry_path_override, &config->media_path_override})
      if (*o) add(**o);
    add(config->journal_path);
    if (config->media_folders)
      for (const std::string& folder : *config->media_folders) add(folder);
    for (const models::DeviceSource& device : config->device_sources)
      for (const models::Partition& partition : device.partitions)
        if (partition.mount_point) add(*partition.mount_point);
  }
  context.roots.push_back(base::lossy_utf8(base::app_logs_dir().string()));
  context.roots.push_back(base::lossy_utf8(base::app_temp_dir().string()));
  context.roots.push_back(base::lossy_utf8(server.config_path.parent_path().string()));
  if (auto home = base::home_dir()) context.home = base::lossy_utf8(home->string());
  context.unattended = unattended_session();
  return context;
}

std::string timestamp_now() { return base::now_utc_text(); }

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view t = base::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace qm::mcp::handlers
