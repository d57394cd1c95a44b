// Every tool route of the program, called with no arguments in a vault of
// its own with no daemon: each one answers, a tool result with content or a
// protocol error with a message, and none answers null as if it succeeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "codec/codec.h"
#include "core-lib/mcp/handlers/tool_server.h"
#include "core-lib/mcp/tool_table.h"
#include "core-lib/services/config/config_service.h"
#include "core/models/config_codec.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::mcp {
namespace {

namespace fs = std::filesystem;

TEST(ToolRoutes, EveryRouteAnswersWithContentOrAnError) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("QM_CONFIG_DIR", (dir / "settings").string());
  env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
  env.set("XDG_DATA_HOME", (dir / "data").string());
  env.set("XDG_CACHE_HOME", (dir / "cache").string());
  env.set("PATH", "/nonexistent");  // no agent, browser helper or capture program is found
  fs::create_directories(dir / "vault" / "Registry");
  config::invalidate_config_cache();
  models::AppConfig config;
  config.quillmoor_path = (dir / "vault").string();
  ASSERT_TRUE(config::save_config_and_refresh_cache(config));

  ToolServer server;
  server.index_path = dir / "cache" / "registry_index.sqlite";
  server.registry_dir = dir / "vault" / "Registry";
  server.config_path = dir / "settings" / "config.json";
  server.log_path = dir / "logs" / "Tallyfern.log";
  server.tools = build_tool_router();
  ASSERT_GE(server.tools.size(), 82U);
  for (const Route& route : server.tools.routes()) {
    const std::string name(route.descriptor.name);
    PendingAnswer pending = (*route.call)(ToolCall{server, name, std::nullopt});
    ToolAnswer answer = std::holds_alternative<ToolJob>(pending) ? std::get<ToolJob>(pending)()
                                                                 : std::move(std::get<ToolAnswer>(pending));
    if (!answer) {
      EXPECT_FALSE(answer.error().message.empty()) << name;
      continue;
    }
    ASSERT_TRUE(answer->is_object()) << name;
    const json::Value* content = answer->find("content");
    ASSERT_TRUE(content && content->is_array()) << name << ": " << json::to_text(*answer);
    EXPECT_FALSE(content->as_array().empty()) << name;
    for (const json::Value& item : content->as_array()) {
      const json::Value* text = item.find("text");
      if (text != nullptr) {
        EXPECT_NE(json::to_text(*text), "\"null\"") << name;
      }
    }
  }
  config::invalidate_config_cache();
}

}  // namespace
}  // namespace qm::mcp
