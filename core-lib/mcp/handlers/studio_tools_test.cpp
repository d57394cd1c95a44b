// The studio tools on a real vault folder: listing and making studios,
// filing briefs, and starting the studio's session through a stand-in daemon
// that answers on loopback as the real one does.
#include "core-lib/mcp/handlers/studio_tools.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/mcp/handlers/testing_tool_vault.h"
#include "core-lib/services/studios/studios.h"
#include "decisions/card_frontmatter.h"
#include "base/testing/http_test_server.h"
#include "platform/testing/temp_dir.h"

// The cases name only the parameters they give; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::is_error;
using testing::text;

class StudioTools : public testing::ToolVault {
 protected:
  fs::path studios() const { return vault() / "Notes/lurewell/studios"; }
  std::size_t queued(std::string_view studio) const {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(studios() / studio / "queue", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }
  json::Value reply_json(const ToolAnswer& answer) { return json::parse(text(answer)).value(); }
};

TEST_F(StudioTools, ListsMakesAndRefusesStudios) {
  for (const auto* name : {"null", R"("   ")"}) {
    models::CreateStudioParams params;
    if (std::string_view(name) != "null") params.name = "   ";
    EXPECT_EQ(text(create_studio(server, params)), "{\n  \"studios\": []\n}") << name;
  }
  EXPECT_FALSE(fs::exists(studios()));

  ToolAnswer made =
      create_studio(server, {.name = " content ", .purpose = "Posts\n for the  shop.", .title = {}, .makes = "Words"});
  ASSERT_TRUE(made) << made.error().message;
  // The reply's keys come sorted: `next` first, and the summary's own keys too.
  const std::string reply = text(made);
  EXPECT_LT(reply.find("\"next\""), reply.find("\"studio\""));
  EXPECT_LT(reply.find("\"blocked\""), reply.find("\"done\""));
  json::Value answer = reply_json(made);
  EXPECT_EQ(answer["next"].as_string(),
            "Brief it with `tool studio_brief studio=content`; its session starts with the brief.");
  EXPECT_EQ(answer["studio"]["title"].as_string(), "Content studio");
  EXPECT_EQ(answer["studio"]["purpose"].as_string(), "Posts for the shop.");
  EXPECT_EQ(answer["studio"]["folder"].as_string(), "Notes/lurewell/studios/content");
  EXPECT_TRUE(answer["studio"]["last_reply"].is_null());
  EXPECT_EQ(answer["studio"]["open"].as_u64(), 0U);
  const std::string charter = qm::testing::TempDir::read(studios() / "content/CHARTER.md");
  EXPECT_TRUE(charter.starts_with("---\nrecord: studio\nname: content\nmakes: words\nstarted: ")) << charter;
  EXPECT_NE(charter.find("\n# Content studio\n\nPosts for the shop.\n\n## What it owns\n"), std::string::npos);
  EXPECT_NE(charter.find("- Invent a result"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(studios() / "content/queue"));
  EXPECT_TRUE(fs::is_directory(vault() / "Media/studios/content"));
  EXPECT_TRUE(qm::testing::TempDir::read(studios() / "content/log.md").ends_with(" \u00b7 studio made.\n"));

  struct Refusal {
    models::CreateStudioParams params;
    std::string message;
  };
  const Refusal refusals[] = {
      {{.name = "other", .purpose = " \n "}, "purpose is empty: say what the studio is for, in one or two sentences"},
      {{.name = "other", .purpose = "x", .makes = "Video"}, "`makes: video` is not `words`, `software` or `memories`"},
      {{.name = "Other", .purpose = "x"},
       "`Other` is not a studio name: lowercase letters, digits and dashes, such as `content` or `analytics`"},
      {{.name = "../x", .purpose = "x"},
       "`../x` is not a studio name: lowercase letters, digits and dashes, such as `content` or `analytics`"},
      {{.name = "content", .purpose = "again"},
       "A studio `content` already exists (Notes/lurewell/studios/content/CHARTER.md)."},
  };
  for (const Refusal& r : refusals) {
    ToolAnswer refused = create_studio(server, r.params);
    ASSERT_FALSE(refused) << r.message;
    EXPECT_EQ(refused.error().code, kInvalidParams);
    EXPECT_EQ(refused.error().message, r.message);
  }
  EXPECT_FALSE(fs::exists(studios() / "other"));

  // A folder without a charter is no studio; a second studio lists in name order.
  fs::create_directories(studios() / "aaa-loose");
  ASSERT_TRUE(create_studio(server, {.name = "beta", .purpose = "Second.", .title = "Beta desk"}));
  json::Value listed = reply_json(create_studio(server, {}));
  ASSERT_EQ(listed["studios"].as_array().size(), 2U);
  EXPECT_EQ(listed["studios"].as_array()[0]["name"].as_string(), "beta");
  EXPECT_EQ(listed["studios"].as_array()[0]["title"].as_string(), "Beta desk");
  EXPECT_EQ(listed["studios"].as_array()[1]["name"].as_string(), "content");
}

TEST_F(StudioTools, AnEditionWithoutStudiosListsNoneAndMakesNone) {
  fs::remove_all(vault() / ".tallyfern");
  fs::create_directories(vault() / ".hearthly");
  env_.set("QM_CONFIG_DIR", (vault() / ".hearthly").string());
  config::invalidate_config_cache();
  save_config();
  server.config_path = config::config_file_path().value();
  EXPECT_EQ(text(create_studio(server, {})), "{\n  \"studios\": []\n}");
  ToolAnswer refused = create_studio(server, {.name = "content", .purpose = "x"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Hearthly has no studios.");
  ToolAnswer brief = studio_brief_with(server, {.studio = "content", .title = "t", .brief = "b"},
                                       [](const models::TriggerDreamerParams&) -> ToolAnswer { return reply("x"); });
  ASSERT_FALSE(brief);
  EXPECT_EQ(brief.error().message, "Hearthly has no studios.");
}

TEST_F(StudioTools, ABriefIsFiledThenItsSessionIsAskedToStart) {
  ASSERT_TRUE(create_studio(server, {.name = "content", .purpose = "Posts."}));
  fs::create_directories(vault() / "Notes/lurewell/maps/rovu");
  std::ofstream(vault() / "Notes/lurewell/maps/rovu/map.md") << "---\nname: Rovu\n---\n";

  std::vector<models::TriggerDreamerParams> asked;
  ToolAnswer started_answer = text_result("Round started.");
  auto starter = [&](const models::TriggerDreamerParams& p) -> ToolAnswer {
    asked.push_back(p);
    return started_answer;
  };

  // A blank map is no map: the brief comes from "a session".
  ToolAnswer first = studio_brief_with(server,
                                       {.studio = " content ",
                                        .title = "Spring post",
                                        .brief = "  Say it plainly.\n",
                                        .map = "  ",
                                        .sector = "cafes: north",
                                        .period = " ",
                                        .about = " spring "},
                                       starter);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(asked.size(), 1U);
  const std::string path = asked[0].note->substr(asked[0].note->find('`') + 1);
  const std::string rel = path.substr(0, path.find('`'));
  EXPECT_TRUE(rel.starts_with("Notes/lurewell/studios/content/queue/")) << rel;
  EXPECT_TRUE(rel.ends_with("-spring-post.md")) << rel;
  EXPECT_EQ(text(first), "Brief written: " + rel + ". Round started.");
  EXPECT_EQ(asked[0].cadence, "studio");
  EXPECT_EQ(asked[0].period, std::nullopt);
  EXPECT_EQ(asked[0].map, "content");
  EXPECT_EQ(*asked[0].note, "A new brief is in your queue: `" + rel + "`. Work it as your charter says.");
  const std::string note = qm::testing::TempDir::read(vault() / rel);
  EXPECT_NE(note.find("from: a session\n"), std::string::npos) << note;
  EXPECT_EQ(note.find("map:"), std::string::npos) << note;
  EXPECT_EQ(note.find("period:"), std::string::npos) << note;
  EXPECT_NE(note.find("about: spring\n"), std::string::npos) << note;
  EXPECT_TRUE(note.ends_with("---\n\n# Spring post\n\nSay it plainly.\n") ||
              note.ends_with("---\n# Spring post\n\nSay it plainly.\n"))
      << note;
  // A value with a colon stays one front-matter value.
  EXPECT_EQ(decisions::frontmatter_field(note, "sector"), "cafes: north");

  // With a map, a brief of the same title gets its own file; a session that
  // does not start leaves the brief written and says so without failing.
  started_answer = tool_error("No session host.");
  ToolAnswer second =
      studio_brief_with(server, {.studio = "content", .title = "Spring post", .brief = "b", .map = " rovu "}, starter);
  ASSERT_TRUE(second);
  EXPECT_FALSE(is_error(second));
  ASSERT_EQ(asked.size(), 2U);
  const std::string second_rel = rel.substr(0, rel.size() - 3) + "-2.md";
  EXPECT_EQ(text(second),
            "The brief is written (" + second_rel + "), but the studio's session did not start: No session host.");
  EXPECT_NE(qm::testing::TempDir::read(vault() / second_rel)
                .find("map: rovu\nfrom: the rovu growth round or a session for it\n"),
            std::string::npos);

  // The daemon's protocol error is handed on; the brief stays.
  started_answer = std::unexpected(RpcError{kInternalError, "daemon gone", {}});
  ToolAnswer third = studio_brief_with(server, {.studio = "content", .title = "Third", .brief = "b"}, starter);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "daemon gone");
  EXPECT_EQ(queued("content"), 3U);

  // Refusals write nothing and start nothing.
  struct Refusal {
    models::StudioBriefParams params;
    std::string message;
  };
  const Refusal refusals[] = {
      {{.studio = "nope", .title = "t", .brief = "b"}, "There is no studio `nope`. This vault's studios: content."},
      {{.studio = "../content", .title = "t", .brief = "b"}, "`../content` is not a studio name"},
      {{.studio = "content", .title = " ", .brief = "b"},
       "A brief needs a `title` and its `brief` (the bet and next step, the reader, the message, the proof, what to "
       "make)"},
      {{.studio = "content", .title = "t", .brief = "b", .map = "gone"},
       "There is no map `gone` (Notes/lurewell/maps/gone/map.md)."},
  };
  for (const Refusal& r : refusals) {
    ToolAnswer refused = studio_brief_with(server, r.params, starter);
    ASSERT_FALSE(refused) << r.message;
    EXPECT_EQ(refused.error().code, kInvalidParams);
    EXPECT_EQ(refused.error().message, r.message);
  }
  EXPECT_EQ(asked.size(), 3U);
  EXPECT_EQ(queued("content"), 3U);

  // The listing counts the briefs by status, open when none is given, and
  // lists them by file name ("-2.md" comes before ".md").
  json::Value listed = reply_json(create_studio(server, {}));
  ASSERT_EQ(listed["studios"].as_array().size(), 1U);
  json::Value& content = listed["studios"].as_array()[0];
  EXPECT_EQ(content["open"].as_u64(), 3U);
  std::vector<std::string> files, maps, titles;
  for (json::Value& brief : content["queue"].as_array()) {
    files.push_back(brief["file"].as_string());
    maps.push_back(brief["map"].is_null() ? "null" : brief["map"].as_string());
    titles.push_back(brief["title"].as_string());
  }
  ASSERT_EQ(files.size(), 3U);
  EXPECT_EQ(files[0], fs::path(second_rel).filename().string());
  EXPECT_EQ(files[1], fs::path(rel).filename().string());
  EXPECT_TRUE(files[2].ends_with("-third.md")) << files[2];
  EXPECT_EQ(maps, (std::vector<std::string>{"rovu", "null", "null"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Spring post", "Spring post", "Third"}));
}

TEST_F(StudioTools, WithoutADaemonTheBriefStaysAndTheCallFails) {
  ASSERT_TRUE(create_studio(server, {.name = "content", .purpose = "Posts."}));
  // A port file that names a closed port: no daemon of this vault answers.
  ASSERT_TRUE(daemon::write_daemon_port_file(1));
  ToolAnswer answer = studio_brief(server, {.studio = "content", .title = "Spring post", .brief = "b"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, kInternalError);
  EXPECT_EQ(queued("content"), 1U);
}

TEST_F(StudioTools, TheRoundTriggerSendsTheTrimmedBodyAndReadsTheDaemonsAnswer) {
  std::mutex lock;
  std::vector<std::string> bodies;
  int code = 200;
  std::string answer_body = R"({"ok":true,"message":"Started."})";
  qm::testing::HttpTestServer daemon([&](const qm::testing::TestRequest& r) {
    if (r.target == "/status") return status_reply();
    std::lock_guard guard(lock);
    bodies.push_back(r.target + " " + r.body);
    return qm::testing::Reply::make(code, {{"Content-Type", "application/json"}}, answer_body);
  });
  ASSERT_TRUE(daemon::write_daemon_port_file(daemon.port()));

  EXPECT_EQ(text(request_round_start({})), "Started.");
  EXPECT_EQ(text(request_round_start({.period = "", .note = "  ", .map = " "})), "Started.");
  EXPECT_EQ(text(request_round_start({.cadence = "studio", .period = " 2026-05 ", .note = " go ", .map = " content "})),
            "Started.");
  {
    std::lock_guard guard(lock);
    ASSERT_EQ(bodies.size(), 3U);
    EXPECT_EQ(bodies[0], R"(/dreamer/trigger {"cadence":"narrative"})");
    EXPECT_EQ(bodies[1], R"(/dreamer/trigger {"cadence":"narrative"})");
    EXPECT_EQ(bodies[2], R"(/dreamer/trigger {"cadence":"studio","map":"content","note":"go","period":" 2026-05 "})");
  }
  answer_body = R"({"ok":true})";
  EXPECT_EQ(text(request_round_start({})), R"(Triggered dreamer cadence 'narrative'. Daemon: {"ok":true})");
  answer_body = R"({"ok":false})";
  ToolAnswer refused = request_round_start({});
  EXPECT_TRUE(is_error(refused));
  EXPECT_EQ(text(refused), R"({"ok":false})");
  answer_body = R"({"ok":false,"error":"busy"})";
  EXPECT_EQ(text(request_round_start({})), "busy");
  code = 409;
  ToolAnswer conflict = request_round_start({});
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().code, kInternalError);
  EXPECT_EQ(conflict.error().message,
            R"(Daemon returned 409 Conflict for /dreamer/trigger: {"ok":false,"error":"busy"})");

  // Through the studio tool, the daemon's message follows the brief's path.
  code = 200;
  answer_body = R"({"ok":true,"message":"Studio session started."})";
  ASSERT_TRUE(create_studio(server, {.name = "content", .purpose = "Posts."}));
  ToolAnswer brief = studio_brief(server, {.studio = "content", .title = "Spring post", .brief = "b"});
  ASSERT_TRUE(brief) << brief.error().message;
  EXPECT_TRUE(text(brief).ends_with("-spring-post.md. Studio session started.")) << text(brief);
}

TEST(StudioRecords, KeysComeInTheirOwnOrderAndAbsentValuesAreNull) {
  services::StudioSummary summary{.name = "content", .title = "T", .purpose = "P", .folder = "F"};
  summary.queue.push_back({.file = "a.md", .title = "A", .status = "open"});
  EXPECT_EQ(codec::to_json_text(summary),
            R"({"name":"content","title":"T","purpose":"P","folder":"F","open":0,"working":0,"blocked":0,"done":0,)"
            R"("queue":[{"file":"a.md","title":"A","status":"open","map":null,"period":null}],"last_reply":null})");
  summary.last_reply = services::LastReply{.at = "2026-01-02T03:04:05+00:00", .card = std::nullopt, .text = "Hi"};
  EXPECT_NE(
      codec::to_json_text(summary).find(R"("last_reply":{"at":"2026-01-02T03:04:05+00:00","card":null,"text":"Hi"})"),
      std::string::npos);
}

}  // namespace
}  // namespace qm::mcp::handlers
