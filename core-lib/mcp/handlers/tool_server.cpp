#include "core-lib/mcp/handlers/tool_server.h"

#include <string>
#include <vector>

#include "core-lib/mcp/handlers/registration.h"
#include "core-lib/mcp/tool_groups.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"
#include "core/models/vault_layout.h"

namespace qm::mcp {

ToolTable build_tool_router() {
  ToolTable table;
  // Each family of tool handlers registers its tools here as it is built.
  handlers::register_index_and_settings_tools(table);
  handlers::register_question_and_round_tools(table);
  handlers::register_books_maps_and_media_tools(table);
  return table;
}

void cut_to_offered_groups(ToolTable& table) {
  std::vector<std::string> names;
  for (const Route& r : table.routes()) names.emplace_back(r.descriptor.name);
  for (const std::string& name : names)
    if (!group_offered(tool_group(name))) table.remove(name);
}

std::unique_ptr<ToolServer> assemble_tool_server(std::filesystem::path index_path, std::filesystem::path registry_dir,
                                                 std::filesystem::path config_path, std::filesystem::path log_path,
                                                 ToolTable table) {
  cut_to_offered_groups(table);
  auto server = std::make_unique<ToolServer>();
  server->index_path = std::move(index_path);
  server->registry_dir = std::move(registry_dir);
  server->config_path = std::move(config_path);
  server->log_path = std::move(log_path);
  server->tools = std::move(table);
  return server;
}

Result<std::unique_ptr<ToolServer>> make_tool_server(const ToolRegistrar& extra) {
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  std::filesystem::path registry = models::registry_dir(*config);
  std::filesystem::path index = base::vault_cache_dir() / "registry_index.sqlite";
  auto config_path = config::config_file_path();
  if (!config_path) return fail(std::move(config_path.error()).context("Failed to get config path"));
  std::filesystem::path log_path = base::app_logs_dir() / std::string(kAppLogFileName);
  ToolTable table = build_tool_router();
  if (extra) extra(table);
  return assemble_tool_server(std::move(index), std::move(registry), std::move(*config_path), std::move(log_path),
                              std::move(table));
}

}  // namespace qm::mcp
