// The index, file and configuration tools as an agent meets them: the daemon
// program's `mcp-server` on a generated vault with its real index, driven
// line by line, with the replies and refusals it gives.
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core/models/config_codec.h"
#include "daemon-program/testing/tool_server_child.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::cli {
namespace {
namespace fs = std::filesystem;
using testing::Child;

class IndexToolsProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "data").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    env_.set("QM_CONFIG_DIR", (vault_ / ".tallyfern").string());
    env_.unset("QM_LOG");
    env_.unset("QM_UNATTENDED_SESSION");
    fs::create_directories(tmp_ / "home");
    fs::create_directories(vault_ / ".tallyfern");
    fs::create_directories(vault_ / "Registry");
    fs::create_directories(vault_ / "Notes/trips");
    fs::create_directories(vault_ / ".git");
    std::ofstream(vault_ / "Notes/todo.md") << "# todo\n";
    std::ofstream(vault_ / "Notes/trips/rome.md") << "# rome\n";
    std::ofstream(vault_ / "Notes/trips/rome.MD") << "no\n";
    std::ofstream(vault_ / ".git/HEAD.md") << "never listed\n";
    config_ = models::default_app_config();
    config_.quillmoor_path = vault_.string();
    config_.whisper_model = "small";
    config_.claude_schedule_hour = 5;
    std::ofstream(config_path()) << models::app_config_to_json_text(config_).value();
  }
  fs::path config_path() const { return vault_ / ".tallyfern" / "config.json"; }

  json::Value call(std::string_view tool, std::string_view arguments) {
    child_->client().send(
        fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})",
                    ++id_, tool, arguments));
    return child_->client().next();
  }
  // The text items of a result, or the error's message.
  static std::vector<std::string> texts(json::Value answer) {
    if (answer["error"].is_object()) return {"error: " + answer["error"]["message"].as_string()};
    std::vector<std::string> out;
    for (json::Value& item : answer["result"]["content"].as_array()) out.push_back(item["text"].as_string());
    return out;
  }
  static bool is_error(json::Value answer) { return answer["result"]["isError"].is_bool(); }

  qm::testing::ScopedEnv env_;
  qm::testing::TempDir tmp_;
  fs::path vault_ = tmp_ / "vault";
  models::AppConfig config_;
  std::optional<Child> child_;
  int id_ = 0;
};

TEST_F(IndexToolsProcess, AnAgentQueriesTheIndexFindsFilesAndChangesOnlyItsSettings) {
  child_.emplace(qm::build_paths::daemon_program(), std::vector<std::string>{"mcp-server"}, tmp_ / "stderr");
  child_->client().handshake();

  // Before the app built it, the index is missing: the call fails and names it.
  const std::string missing = texts(call("get_stats", "{}"))[0];
  const std::string prefix = "error: SQLite index not found at ";
  ASSERT_TRUE(missing.starts_with(prefix)) << missing;
  const fs::path db_path = missing.substr(prefix.size(), missing.find(". Run the app") - prefix.size());
  {
    auto index = index::open_registry_index_at(vault_ / "Registry", db_path);
    ASSERT_TRUE(index) << index.error().display();
    auto db = (*index)->lock();
    ASSERT_TRUE(
        db->execute("INSERT INTO registry_items (file_path, item_type, captured_at, status, caption, people) VALUES "
                    "('Registry/a.jpg', 'photo', 1700000000, 'done', 'a red door', 'Ann'),"
                    "('Registry/b.m4a', 'voice_memo', 1700000100, 'pending', NULL, NULL)"));
  }
  EXPECT_TRUE(texts(call("get_stats", "{}"))[0].starts_with(
      "## Counts by Type\n[\n  {\n    \"count\": 1,\n    \"item_type\": \"photo\"\n  },"));

  auto rows = texts(
      call("query_assets",
           R"({"query":"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c","limit":2})"));
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0], "[\n  {\n    \"x\": 1\n  },\n  {\n    \"x\": 2\n  }\n]");
  EXPECT_EQ(rows[1],
            "More rows match: only the first 2 are shown. Pass a larger `limit`, or page with ORDER BY \u2026 LIMIT n "
            "OFFSET m in `query`.");
  for (auto [query, refusal] : std::vector<std::pair<std::string, std::string>>{
           {"DELETE FROM registry_items", "Only SELECT queries are allowed. Found: DELETE"},
           {"ATTACH DATABASE '/tmp/x' AS x", "Only SELECT queries are allowed. Found: ATTACH"},
           {"PRAGMA writable_schema = 1", "Query must start with SELECT or WITH"}}) {
    json::Value answer = call("query_assets", fmt::format(R"({{"query":"{}"}})", query));
    EXPECT_TRUE(is_error(answer)) << query;
    EXPECT_EQ(texts(answer), std::vector<std::string>{refusal});
  }
  json::Value sneaky = call("query_assets", R"({"query":"WITH x AS (SELECT 1) DELETE\tFROM registry_items"})");
  EXPECT_TRUE(is_error(sneaky));
  EXPECT_EQ(texts(sneaky)[0], "SQL error: not authorized");
  EXPECT_EQ(texts(call("query_assets", R"({"query":"SELECT COUNT(*) AS n FROM registry_items"})"))[0],
            "[\n  {\n    \"n\": 2\n  }\n]");

  const auto found = texts(call("find_vault_files", R"({"name":"*.md"})"));
  ASSERT_EQ(found.size(), 1U);
  EXPECT_TRUE(found[0].starts_with("## 2 match(es) for `*.md`\n\n")) << found[0];
  EXPECT_NE(found[0].find("Notes/trips/rome.md  (7 bytes)"), std::string::npos) << found[0];
  EXPECT_EQ(found[0].find("HEAD.md"), std::string::npos);
  json::Value outside = call("find_vault_files", R"({"under":".."})");
  EXPECT_TRUE(is_error(outside)) << texts(outside)[0];

  // Settings: the tool server inside the agents' sandbox never writes
  // config.json; with no daemon of this vault to make the change, nothing
  // changes and the agent is told why.
  const std::string before = qm::testing::TempDir::read(config_path());
  json::Value update = call("update_config", R"({"updates":{"locale":"fi|FI"}})");
  EXPECT_NE(texts(update)[0].find("No Tallyfern daemon answered"), std::string::npos) << texts(update)[0];
  json::Value language = call("set_language", R"({"language":" EN ","countries":["fi","FI","se"]})");
  EXPECT_NE(texts(language)[0].find("No Tallyfern daemon answered"), std::string::npos) << texts(language)[0];
  EXPECT_EQ(qm::testing::TempDir::read(config_path()), before);
  const auto config = texts(call("get_config", "{}"))[0];
  EXPECT_TRUE(config.starts_with("## App Config\nPath: " + config_path().string() + "\n\n```json\n{\n")) << config;

  child_->close_input();
  EXPECT_TRUE(child_->client().ended());
  EXPECT_EQ(child_->wait(), 0);
}

// A studio made and briefed through the served tools; with no daemon of this
// vault to start its session, the brief stays in the queue and the call says
// why the session did not start.
TEST_F(IndexToolsProcess, AnAgentMakesAStudioAndFilesABriefWhileNoDaemonAnswers) {
  child_.emplace(qm::build_paths::daemon_program(), std::vector<std::string>{"mcp-server"}, tmp_ / "stderr");
  child_->client().handshake();

  EXPECT_EQ(texts(call("create_studio", R"({"name":"  "})")), std::vector<std::string>{"{\n  \"studios\": []\n}"});
  EXPECT_EQ(texts(call("create_studio", R"({"name":"content"})")),
            std::vector<std::string>{"error: purpose is empty: say what the studio is for, in one or two sentences"});
  const std::string made = texts(call("create_studio", R"({"name":" content ","purpose":"Posts for the shop."})"))[0];
  EXPECT_TRUE(made.starts_with("{\n  \"next\": \"Brief it with `tool studio_brief studio=content`;")) << made;
  const fs::path queue = vault_ / "Notes/lurewell/studios/content/queue";
  EXPECT_TRUE(fs::is_directory(queue));

  EXPECT_EQ(texts(call("studio_brief", R"({"studio":"nope","title":"t","brief":"b"})")),
            std::vector<std::string>{"error: There is no studio `nope`. This vault's studios: content."});
  const std::string failed =
      texts(call("studio_brief", R"({"studio":"content","title":"Spring post","brief":"Say it."})"))[0];
  EXPECT_TRUE(failed.starts_with("error: No Tallyfern daemon answered for this vault")) << failed;
  std::vector<fs::path> briefs;
  for (const auto& entry : fs::directory_iterator(queue)) briefs.push_back(entry.path());
  ASSERT_EQ(briefs.size(), 1U);
  EXPECT_TRUE(briefs[0].filename().string().ends_with("-spring-post.md"));
  EXPECT_NE(qm::testing::TempDir::read(briefs[0]).find("from: a session\n"), std::string::npos);

  child_->close_input();
  EXPECT_TRUE(child_->client().ended());
  EXPECT_EQ(child_->wait(), 0);
}

}  // namespace
}  // namespace qm::cli
