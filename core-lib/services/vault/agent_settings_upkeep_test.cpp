#include "core-lib/services/vault/agent_settings_upkeep.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

json::Value parse(std::string_view text) { return *json::parse(text); }
std::string compact(const json::Value& v) { return json::to_text(v); }

TEST(McpJson, OnlyOurEntryIsTakenOut) {
  struct Case {
    std::string_view before;
    int result;
    std::string_view after;
  };
  const Case cases[] = {
      {R"({"mcpServers":{"tallyfern":{}}})", 2, R"({"mcpServers":{}})"},
      {R"({"mcpServers":{"tallyfern":{},"other":{"command":"x"}}})", 1, R"({"mcpServers":{"other":{"command":"x"}}})"},
      {R"({"mcpServers":{"tallyfern":{}},"extra":1})", 1, R"({"extra":1,"mcpServers":{}})"},
      {R"({"mcpServers":{"other":{}}})", 0, R"({"mcpServers":{"other":{}}})"},
      {R"({"mcpServers":[]})", 0, R"({"mcpServers":[]})"},
      {R"([1])", 0, R"([1])"},
  };
  for (const Case& c : cases) {
    json::Value v = parse(c.before);
    EXPECT_EQ(remove_mcp_server_entry(v, {"tallyfern"}), c.result) << c.before;
    EXPECT_EQ(compact(v), c.after);
  }

  TempDir vault;
  vault.write(".mcp.json", R"({"mcpServers":{"tallyfern":{}}})");
  ASSERT_TRUE(clean_mcp_json(vault.path()));
  EXPECT_FALSE(fs::exists(vault / ".mcp.json"));
  const std::string theirs = "{ \"mcpServers\" : { \"other\": {} } }";
  vault.write(".mcp.json", theirs);
  ASSERT_TRUE(clean_mcp_json(vault.path()));
  EXPECT_EQ(TempDir::read(vault / ".mcp.json"), theirs);
  vault.write(".mcp.json", "{ not json");
  ASSERT_TRUE(clean_mcp_json(vault.path()));
  EXPECT_EQ(TempDir::read(vault / ".mcp.json"), "{ not json");
  vault.write(".mcp.json", R"({"mcpServers":{"tallyfern":{},"other":{}}})");
  ASSERT_TRUE(clean_mcp_json(vault.path()));
  EXPECT_EQ(TempDir::read(vault / ".mcp.json"), "{\n  \"mcpServers\": {\n    \"other\": {}\n  }\n}\n");
}

TEST(AgentSettings, AllowsTheToolAndTheBrowserAndTakesBackOldGrants) {
  json::Value fresh = json::Value::object();
  apply_agent_settings(fresh, "/home/ada", "/logs");
  EXPECT_EQ(compact(fresh),
            R"x({"permissions":{"additionalDirectories":["/home/ada/.browser-automation/downloads","/logs"],)x"
            R"x("allow":["Bash(tallyfernd tool:*)","PowerShell(tallyfernd tool:*)","Bash(browser-automation:*)",)x"
            R"x("Skill(browser-automation)","PowerShell(browser-automation:*)",)x"
            R"x("Read(~/.browser-automation/downloads/**)"]}})x");
  json::Value again = fresh;
  apply_agent_settings(again, "/home/ada", "/logs");
  EXPECT_EQ(again, fresh);

  json::Value old = parse(R"x({"permissions":{"allow":["Read(~/Downloads/**)","mine","mcp__tallyfern",3],)x"
                          R"("additionalDirectories":["/home/ada/Downloads","/data"],"deny":["x"]},)"
                          R"("enabledMcpjsonServers":["tallyfern","other"],"model":"m"})");
  apply_agent_settings(old, "/home/ada", "/logs");
  const json::Value& perms = *old.find("permissions");
  EXPECT_EQ(compact(*perms.find("allow")),
            R"x(["mine",3,"Bash(tallyfernd tool:*)","PowerShell(tallyfernd tool:*)","Bash(browser-automation:*)",)x"
            R"x("Skill(browser-automation)","PowerShell(browser-automation:*)",)x"
            R"x("Read(~/.browser-automation/downloads/**)"])x");
  EXPECT_EQ(compact(*perms.find("additionalDirectories")),
            R"(["/data","/home/ada/.browser-automation/downloads","/logs"])");
  EXPECT_EQ(compact(*perms.find("deny")), R"(["x"])");
  EXPECT_EQ(compact(*old.find("enabledMcpjsonServers")), R"(["other"])");

  for (std::string_view servers : {R"({"enabledMcpjsonServers":["tallyfern"]})", R"({"enabledMcpjsonServers":null})"}) {
    json::Value v = parse(servers);
    apply_agent_settings(v, std::nullopt, "/logs");
    EXPECT_EQ(v.find("enabledMcpjsonServers"), nullptr) << servers;
    EXPECT_EQ(v.find("permissions")->find("additionalDirectories"), nullptr);
  }
}

TEST(AgentSettings, TheFileIsWrittenPrettyOnceAndAFileThatIsNotAnObjectIsLeftAlone) {
  TempDir vault;
  ASSERT_TRUE(update_agent_settings(vault.path()));
  const std::string text = TempDir::read(vault / ".claude/settings.json");
  EXPECT_TRUE(text.starts_with("{\n  \"permissions\": {\n")) << text;
  EXPECT_TRUE(text.ends_with("}\n"));
  // Every start updates them: settings that hold them already are not rewritten.
  const auto stamp = platform::file_stamp(vault / ".claude/settings.json");
  ASSERT_TRUE(update_agent_settings(vault.path()));
  EXPECT_EQ(platform::file_stamp(vault / ".claude/settings.json"), stamp);
  for (std::string_view theirs : {"[1, 2]", "{ half", R"({"permissions": []})"}) {
    vault.write(".claude/settings.json", theirs);
    ASSERT_TRUE(update_agent_settings(vault.path()));
    EXPECT_EQ(TempDir::read(vault / ".claude/settings.json"), theirs);
  }
}

}  // namespace
}  // namespace qm::services
