// The growth-map tools on a real vault folder, and the company register
// lookup through a stand-in daemon that answers on loopback as the real one.
#include "core-lib/mcp/handlers/map_tools.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/mcp/handlers/testing_tool_vault.h"
#include "base/testing/http_test_server.h"

// The cases name only the parameters they give; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::text;

class MapTools : public testing::ToolVault {
 protected:
  static std::string message(const ToolAnswer& answer) { return answer ? std::string("<ok>") : answer.error().message; }
};

TEST_F(MapTools, AMapIsMadeShownArchivedAndRestored) {
  EXPECT_EQ(text(lwf_map(server, {.map = ""})), "[]");
  ToolAnswer made = create_map(server, {.name = "Caf\u00e9 Cr\u00e8me"});
  ASSERT_TRUE(made) << message(made);
  const std::string created = text(made);
  EXPECT_TRUE(
      created.starts_with("{\n  \"slug\": \"cafe-creme\",\n  \"name\": \"Caf\u00e9 Cr\u00e8me\",\n  \"folder\": "))
      << created;
  ToolAnswer again = create_map(server, {.name = "Caf\u00e9 Cr\u00e8me"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, kInvalidParams);

  json::Value listed = json::parse(text(lwf_map(server, {}))).value();
  ASSERT_EQ(listed.as_array().size(), 1U);
  EXPECT_EQ(listed.as_array()[0]["slug"].as_string(), "cafe-creme");

  // The screen carries the outgoing drafts: a batch lists one draft that
  // exists and one that does not.
  const fs::path drafts = vault() / "Notes/lurewell/maps/cafe-creme/drafts";
  fs::create_directories(drafts);
  std::ofstream(drafts / "2026-03-01-hello.md") << "---\nrecord: draft\nparty: ada\nstatus: proposed\n---\nHi.\n";
  std::ofstream(drafts / "batch-1.md")
      << "---\nrecord: draft_batch\nstatus: open\n---\n## Drafts\n1. [[2026-03-01-hello]] \u2014 first\n"
         "2. [[gone]] \u2014 missing\n## Feedback\n- all: shorter \u2014 source: transcript:memo-1\n";
  ToolAnswer screen = lwf_map(server, {.map = "cafe-creme", .as_of = "2026-03-04", .graph_from = ""});
  ASSERT_TRUE(screen) << message(screen);
  json::Value value = json::parse(text(screen)).value();
  EXPECT_TRUE(value["summary"].is_object());
  EXPECT_TRUE(value["board"].is_object());
  EXPECT_EQ(value["move"].as_string(), "meetings");
  ASSERT_EQ(value["drafts"]["batches"].as_array().size(), 1U) << text(screen);
  json::Value& batch = value["drafts"]["batches"].as_array()[0];
  ASSERT_EQ(batch["items"].as_array().size(), 2U) << text(screen);
  EXPECT_EQ(batch["items"].as_array()[0]["found"]["slug"].as_string(), "2026-03-01-hello");
  EXPECT_EQ(batch["items"].as_array()[0]["found"]["date"].as_string(), "2026-03-01");
  EXPECT_TRUE(batch["items"].as_array()[0]["found"]["channel"].is_null());
  EXPECT_EQ(batch["items"].as_array()[1].find("found"), nullptr);
  ASSERT_EQ(batch["feedback"].as_array().size(), 1U) << text(screen);
  EXPECT_TRUE(batch["feedback"].as_array()[0]["item"].is_null());
  EXPECT_EQ(json::to_text(batch["feedback"].as_array()[0]["source"]),
            R"({"read":null,"reference":"memo-1","scheme":"transcript"})");
  EXPECT_EQ(value["drafts"]["unbatched"].as_array().size(), 0U);
  // With a first day, the network and lifelines of the range; a range that
  // runs backwards, or an unknown map, is refused.
  ToolAnswer graph = lwf_map(server, {.map = "cafe-creme", .as_of = "2026-03-04", .graph_from = "2026-01-01"});
  ASSERT_TRUE(graph) << message(graph);
  json::Value range = json::parse(text(graph)).value();
  EXPECT_EQ(range["map"].as_string(), "cafe-creme");
  EXPECT_EQ(range["from"].as_string(), "2026-01-01");
  EXPECT_EQ(range["to"].as_string(), "2026-03-04");
  ASSERT_FALSE(range["nodes"].as_array().empty());
  EXPECT_EQ(range["nodes"].as_array()[0]["type"].as_string(), "product");
  EXPECT_TRUE(text(graph).starts_with("{\n  \"map\": \"cafe-creme\",\n  \"from\": ")) << text(graph);
  for (const auto& [map, from] : {std::pair{"cafe-creme", "2026-04-01"}, std::pair{"nope", "2026-01-01"},
                                  std::pair{"cafe-creme", "01/01/2026"}}) {
    ToolAnswer refused = lwf_map(server, {.map = map, .as_of = "2026-03-04", .graph_from = from});
    ASSERT_FALSE(refused) << map << " " << from;
    EXPECT_EQ(refused.error().code, kInvalidParams);
    EXPECT_EQ(refused.error().message,
              std::string("no map `") + map + "`, or `graph_from`/`as_of` is not a YYYY-MM-DD range");
  }
  for (const char* day : {"04/03/2026", "2026-03-04"}) {
    const std::string map = std::string_view(day) == "2026-03-04" ? "nope" : "cafe-creme";
    ToolAnswer refused = lwf_map(server, {.map = map, .as_of = day});
    ASSERT_FALSE(refused) << day;
    EXPECT_EQ(refused.error().code, kInvalidParams);
    EXPECT_EQ(refused.error().message,
              "no map `" + map + "` (Notes/lurewell/maps/" + map + "/map.md), or `as_of` is not YYYY-MM-DD");
  }

  // Blank names list the archive, whatever `restore` says.
  EXPECT_EQ(text(archive_map(server, {.map = "  ", .restore = true})), "{\n  \"archived\": []\n}");
  // The only map is never archived: Home would have nothing to show.
  ToolAnswer only = archive_map(server, {.map = "cafe-creme"});
  ASSERT_FALSE(only);
  EXPECT_EQ(only.error().code, kInvalidParams);
  EXPECT_NE(only.error().message.find("is the only map"), std::string::npos) << only.error().message;
  ASSERT_TRUE(create_map(server, {.name = "Rovu"}));
  ToolAnswer archived = archive_map(server, {.map = " cafe-creme "});
  ASSERT_TRUE(archived) << message(archived);
  EXPECT_TRUE(text(archived).starts_with("{\n  \"folder\": ")) << text(archived);
  EXPECT_EQ(text(archive_map(server, {})), "{\n  \"archived\": [\n    \"cafe-creme\"\n  ]\n}");
  EXPECT_EQ(text(lwf_map(server, {})), "[\n  {\n    \"name\": \"Rovu\",\n    \"slug\": \"rovu\"\n  }\n]");
  ASSERT_FALSE(archive_map(server, {.map = "cafe-creme"}));
  ASSERT_TRUE(archive_map(server, {.map = "cafe-creme", .restore = true}));
  EXPECT_TRUE(fs::is_regular_file(vault() / "Notes/lurewell/maps/cafe-creme/map.md"));
}

TEST_F(MapTools, TheCompanyQueryIsReadStrictlyAndHandedToTheDaemonUnchanged) {
  struct Case {
    std::string arguments;
    std::string failure;  // empty: reads
  };
  const Case cases[] = {
      {R"({"name":"Rovu","limit":10,"follow":true,"colour":"red","limit_extra":1})", ""},
      {R"({"name":"Rovu","limit":null})", ""},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"limit":1,"colour":"a","colour":"b"})", ""},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"limit":"10"})", "invalid type: string \"10\", expected u32"},
      {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"follow":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const Case& c : cases) {
    // As the tool server reads a call: the arguments as given when a key repeats.
    auto params =
        read_tool_params<models::LwfCompaniesParams>(json::parse(c.arguments).value(), arguments_as_given(c.arguments));
    if (c.failure.empty()) {
      ASSERT_TRUE(params) << c.arguments << ": " << params.error().message;
    } else {
      ASSERT_FALSE(params) << c.arguments;
      EXPECT_EQ(params.error().code, kInvalidParams);
      EXPECT_NE(params.error().message.find(c.failure), std::string::npos) << params.error().message;
    }
  }
  auto read = read_tool_params<models::LwfCompaniesParams>(json::parse(cases[0].arguments).value()).value();
  EXPECT_EQ(read.query.name, "Rovu");
  EXPECT_EQ(read.query.limit, 10U);
  EXPECT_EQ(read.query.follow, true);
  EXPECT_EQ(read.query.domain, std::nullopt);

  // No daemon of this vault: the locator's error.
  ASSERT_TRUE(daemon::write_daemon_port_file(1));
  ToolAnswer alone = lwf_companies(server, read);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().code, kInternalError);

  std::mutex lock;
  std::string seen;
  qm::testing::HttpTestServer daemon([&](const qm::testing::TestRequest& r) {
    if (r.target == "/status") return status_reply();
    std::lock_guard guard(lock);
    seen = r.target + " " + r.body;
    return qm::testing::Reply::make(500, {{"Content-Type", "application/json"}}, R"({"error":"register down"})");
  });
  ASSERT_TRUE(daemon::write_daemon_port_file(daemon.port()));
  ToolAnswer relayed = lwf_companies(server, read);
  ASSERT_TRUE(relayed) << message(relayed);
  EXPECT_EQ(text(relayed), "{\n  \"error\": \"register down\"\n}");
  std::lock_guard guard(lock);
  ASSERT_TRUE(seen.starts_with("/lwf/companies ")) << seen;
  json::Value body = json::parse(seen.substr(15)).value();
  EXPECT_EQ(body["action"].as_string(), "find");
  EXPECT_EQ(body["name"].as_string(), "Rovu");
  EXPECT_TRUE(body["domain"].is_null());
  EXPECT_EQ(body.find("colour"), nullptr);
}

// A daemon that does not serve the route answers 404 with nothing in it: the
// agent gets an error, not a null it would read as "nothing found".
TEST_F(MapTools, TheCompanyToolReportsARouteWithoutAJsonAnswerAsAnError) {
  qm::testing::HttpTestServer daemon([&](const qm::testing::TestRequest& r) {
    if (r.target == "/status") return status_reply();
    return qm::testing::Reply::make(404, {}, "");
  });
  ASSERT_TRUE(daemon::write_daemon_port_file(daemon.port()));
  ToolAnswer answer = lwf_companies(server, {});
  ASSERT_TRUE(answer) << message(answer);
  EXPECT_TRUE(testing::is_error(answer));
  EXPECT_EQ(text(answer), "Daemon returned 404 for /lwf/companies: (empty body)");
}

}  // namespace
}  // namespace qm::mcp::handlers
