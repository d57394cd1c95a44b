// The workstream tools on a real vault folder: listing the workstreams,
// refusing to make one, filing jobs and starting the workstream's session,
// by a stand-in starter and through a stand-in daemon that answers on
// loopback as the real one does.
#include "core-lib/mcp/handlers/workstream_tools.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/mcp/handlers/testing_tool_vault.h"
#include "base/testing/http_test_server.h"
#include "platform/testing/temp_dir.h"

// The cases name only the parameters they give; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::is_error;
using testing::text;

class WorkstreamTools : public testing::ToolVault {
 protected:
  fs::path workstreams() const { return vault() / "Notes/tallyfern/workstreams"; }
  void make_workstream(std::string_view name) const {
    fs::create_directories(workstreams() / name);
    std::ofstream(workstreams() / name / "CHARTER.md")
        << services::charter_text(name, "home", std::nullopt, "2026-03-01", "Garden", "Grow the vegetables.");
  }
  std::size_t queued(std::string_view name) const {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(workstreams() / name / "queue", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }
};

TEST_F(WorkstreamTools, TheListShowsTheWorkstreamsAndNoneIsMade) {
  for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>(" \n ")})
    EXPECT_EQ(text(create_workstream(server, {.name = name})), "{\n  \"workstreams\": []\n}");
  ToolAnswer refused = create_workstream(server, {.name = "garden", .area = "home", .purpose = "Grow things."});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kInvalidParams);
  EXPECT_EQ(refused.error().message, "Tallyfern does not run workstreams.");
  EXPECT_FALSE(fs::exists(workstreams()));

  make_workstream("garden");
  fs::create_directories(workstreams() / "loose");  // no charter: no workstream
  json::Value listed = json::parse(text(create_workstream(server, {}))).value();
  ASSERT_EQ(listed["workstreams"].as_array().size(), 1U) << json::to_text(listed);
  json::Value& garden = listed["workstreams"].as_array()[0];
  EXPECT_EQ(garden["name"].as_string(), "garden");
  EXPECT_EQ(garden["folder"].as_string(), "Notes/tallyfern/workstreams/garden");
  EXPECT_EQ(garden["open"].as_u64(), 0U);
}

TEST_F(WorkstreamTools, AJobIsFiledThenItsSessionIsAskedToStart) {
  make_workstream("garden");
  std::vector<models::TriggerDreamerParams> asked;
  ToolAnswer started = text_result("Round started.");
  auto starter = [&](const models::TriggerDreamerParams& p) -> ToolAnswer {
    asked.push_back(p);
    return started;
  };

  ToolAnswer first =
      workstream_job_with(server, {.workstream = " garden ", .title = "Sow seeds", .job = " Sow them.\n"}, starter);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].cadence, "workstream");
  EXPECT_EQ(asked[0].period, std::nullopt);
  EXPECT_EQ(asked[0].map, "garden");
  const std::string& note = *asked[0].note;
  const std::string path = note.substr(note.find('`') + 1, note.rfind('`') - note.find('`') - 1);
  EXPECT_TRUE(path.starts_with("Notes/tallyfern/workstreams/garden/queue/")) << path;
  EXPECT_TRUE(path.ends_with("-sow-seeds.md")) << path;
  EXPECT_EQ(note, "A new job is in your queue: `" + path + "`. Work it as your charter says.");
  EXPECT_EQ(text(first), "Job written: " + path + ". Round started.");
  const std::string job = qm::testing::TempDir::read(vault() / path);
  EXPECT_NE(job.find("from: a session\n"), std::string::npos) << job;
  EXPECT_NE(job.find("Sow them."), std::string::npos) << job;

  // A session that does not start leaves the job written and says so.
  started = tool_error("No session host.");
  ToolAnswer second = workstream_job_with(server, {.workstream = "garden", .title = "Sow seeds", .job = "b"}, starter);
  ASSERT_TRUE(second);
  EXPECT_FALSE(is_error(second));
  EXPECT_TRUE(text(second).starts_with("The job is written (Notes/tallyfern/workstreams/garden/queue/"))
      << text(second);
  EXPECT_TRUE(text(second).ends_with("-2.md), but the workstream's session did not start: No session host."))
      << text(second);
  // The app's own protocol error is handed on; the job stays.
  started = std::unexpected(RpcError{kInternalError, "daemon gone", {}});
  ToolAnswer third = workstream_job_with(server, {.workstream = "garden", .title = "Third", .job = "b"}, starter);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "daemon gone");
  EXPECT_EQ(queued("garden"), 3U);

  // Refusals write nothing and start nothing.
  struct Refusal {
    models::WorkstreamJobParams params;
    std::string message;
  };
  const Refusal refusals[] = {
      {{.workstream = "nope", .title = "t", .job = "b"},
       "There is no workstream `nope`. This vault's workstreams: garden."},
      {{.workstream = "../garden", .title = "t", .job = "b"},
       "There is no workstream `../garden`. This vault's workstreams: garden."},
      {{.workstream = "garden", .title = " ", .job = "b"},
       "A job needs a `title` and its `job` (what to do, what it reads, what to hand back)"},
      {{.workstream = "garden", .title = "t", .job = "\n"},
       "A job needs a `title` and its `job` (what to do, what it reads, what to hand back)"},
  };
  for (const Refusal& r : refusals) {
    ToolAnswer refused = workstream_job_with(server, r.params, starter);
    ASSERT_FALSE(refused) << r.message;
    EXPECT_EQ(refused.error().code, kInvalidParams);
    EXPECT_EQ(refused.error().message, r.message);
  }
  EXPECT_EQ(asked.size(), 3U);
  EXPECT_EQ(queued("garden"), 3U);
  EXPECT_FALSE(fs::exists(vault() / "Notes/tallyfern/workstreams/nope"));
  EXPECT_EQ(json::parse(text(create_workstream(server, {}))).value()["workstreams"].as_array()[0]["open"].as_u64(), 3U);
}

TEST_F(WorkstreamTools, TheSessionIsStartedThroughTheAppsRoundTrigger) {
  make_workstream("garden");
  std::mutex lock;
  std::vector<std::string> bodies;
  qm::testing::HttpTestServer daemon([&](const qm::testing::TestRequest& r) {
    if (r.target == "/status") return status_reply();
    std::lock_guard guard(lock);
    bodies.push_back(r.target + " " + r.body);
    return qm::testing::Reply::make(200, {{"Content-Type", "application/json"}},
                                    R"({"ok":false,"error":"already running"})");
  });
  ASSERT_TRUE(daemon::write_daemon_port_file(daemon.port()));
  ToolAnswer answer = workstream_job(server, {.workstream = "garden", .title = "Weed", .job = "The beds."});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(text(answer).ends_with(", but the workstream's session did not start: already running")) << text(answer);
  std::lock_guard guard(lock);
  ASSERT_EQ(bodies.size(), 1U);
  json::Value body = json::parse(bodies[0].substr(bodies[0].find(' ') + 1)).value();
  EXPECT_TRUE(bodies[0].starts_with("/dreamer/trigger ")) << bodies[0];
  EXPECT_EQ(body["cadence"].as_string(), "workstream");
  EXPECT_EQ(body["map"].as_string(), "garden");
  EXPECT_TRUE(
      body["note"].as_string().starts_with("A new job is in your queue: `Notes/tallyfern/workstreams/garden/queue/"));
  EXPECT_EQ(queued("garden"), 1U);
}

}  // namespace
}  // namespace qm::mcp::handlers
