// The month timeline on a real index, and the photo tools against a stand-in
// daemon that serves photos on loopback as the real photo server does.
#include "core-lib/mcp/handlers/life_tools.h"

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/mcp/handlers/desktop_app_tools.h"
#include "core-lib/mcp/handlers/reveal_photo_tool.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/mcp/handlers/time_log_tool.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/testing/query_fixture.h"
#include "base/paths.h"
#include "base/testing/http_test_server.h"
#include "core/models/config_codec.h"
#include "core/models/daemon_status.h"
#include "platform/base64.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::mcp::handlers {
namespace {

using testing::is_error;
using testing::text;
using testing::texts;

class LifeTools : public index::testing::QueryFixture {
 protected:
  LifeTools() {
    server.index_path = db_path;
    server.registry_dir = registry;
    server.config_path = dir / "config.json";
  }
  ToolServer server;
};

TEST_F(LifeTools, AMonthReadsTrimmedAndABadMonthIsTheToolsOwnError) {
  add_item({{"file_path", std::string("Registry/a.jpg")},
            {"item_type", std::string("photo")},
            {"captured_at", std::int64_t{1741000000}}});
  ToolAnswer march = month_timeline(server, {.month = " 2025-03 "});
  ASSERT_TRUE(march) << march.error().message;
  EXPECT_FALSE(is_error(march));
  json::Value value = json::parse(text(march)).value();
  EXPECT_EQ(value["month"].as_string(), "2025-03");
  EXPECT_TRUE(text(march).starts_with("{\n  \"month\": \"2025-03\",\n")) << text(march).substr(0, 80);

  ToolAnswer bad = month_timeline(server, {.month = "03/2025"});
  ASSERT_TRUE(bad);
  EXPECT_TRUE(is_error(bad));
  EXPECT_TRUE(text(bad).starts_with("not a month: ")) << text(bad);

  server.index_path = dir / "absent.sqlite";
  ToolAnswer missing = month_timeline(server, {.month = "2025-03"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, kInternalError);
  EXPECT_TRUE(missing.error().message.starts_with("SQLite index not found at ")) << missing.error().message;
}

TEST_F(LifeTools, PhotosAreAttachedInOrderAndAFailedOneSaysWhy) {
  qm::testing::ScopedEnv env;
  env.set("QM_CONFIG_DIR", (dir / "settings").string());
  env.set("XDG_CACHE_HOME", (dir / "cache").string());
  env.set("XDG_DATA_HOME", (dir / "data").string());
  config::invalidate_config_cache();
  models::AppConfig config;
  config.quillmoor_path = (dir / "vault").string();
  ASSERT_TRUE(config::save_config_and_refresh_cache(config));

  EXPECT_EQ(text(attach_photos(server, {})), "attach_photos requires at least one UUID");
  EXPECT_TRUE(is_error(attach_photos(server, {.uuids = std::vector<std::string>(11, "x")})));
  EXPECT_EQ(text(attach_photos(server, {.uuids = std::vector<std::string>(11, "x")})),
            "attach_photos cap is 10 UUIDs per call (received 11)");

  std::mutex lock;
  int photo_requests = 0;
  const std::string vault = (dir / "vault").string();
  qm::testing::HttpTestServer daemon([&](const qm::testing::TestRequest& r) {
    if (r.target == "/status") {
      models::DaemonStatus status;
      status.vault_path = vault;
      return qm::testing::Reply::make(200, {{"Content-Type", "application/json"}}, codec::to_json_text(status));
    }
    if (r.target == "/photos/rescan") return qm::testing::Reply::make(202, {}, " started \n");
    std::lock_guard guard(lock);
    ++photo_requests;
    if (r.target == "/photos/good")
      return qm::testing::Reply::make(200, {{"Content-Type", "image/jpeg"}}, std::string("\xff\xd8\xff\x00jpg", 7));
    return qm::testing::Reply::make(404, {}, "no such photo");
  });
  ASSERT_TRUE(daemon::write_daemon_port_file(daemon.port()));

  ToolAnswer both = attach_photos(server, {.uuids = {"good", "gone"}});
  ASSERT_TRUE(both);
  EXPECT_FALSE(is_error(both));
  const json::Array& parts = both->find("content")->as_array();
  ASSERT_EQ(parts.size(), 3U);
  EXPECT_EQ(parts[0].find("text")->as_string(), "Photo good:");
  EXPECT_EQ(parts[1].find("type")->as_string(), "image");
  EXPECT_EQ(parts[1].find("mimeType")->as_string(), "image/jpeg");
  EXPECT_EQ(parts[1].find("data")->as_string(), platform::base64_encode(std::string("\xff\xd8\xff\x00jpg", 7)));
  EXPECT_TRUE(
      parts[2].find("text")->as_string().starts_with("Photo gone: ERROR \u2014 Daemon returned 404 Not Found for "))
      << parts[2].find("text")->as_string();
  EXPECT_TRUE(parts[2].find("text")->as_string().ends_with("/photos/gone: no such photo"));

  // The transcription viewer is opened through the daemon; its refusal is the tool's error.
  ToolAnswer viewer = open_transcription(server, {.path = "Registry/a.m4a"});
  EXPECT_TRUE(is_error(viewer));
  EXPECT_EQ(text(viewer), "Could not open the transcription: no answer from the daemon");
  EXPECT_EQ(text(rescan_photos(server)),
            "Asked the app to look through the Media folder and the photo folders it reads now. This says a scan was "
            "STARTED, not that anything was found \u2014 check with search_ocr in a minute or two. Daemon: started");
  config::invalidate_config_cache();
}

TEST_F(LifeTools, TheDesktopWindowIsReachedOnlyWithItsTokenAndItsAnswerIsRelayed) {
  qm::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir / "data").string());
  ToolAnswer closed = eval_frontend(server, {.js = "1"});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "GUI app is not running (no FDA token found). Start the Tallyfern app first.");

  std::mutex lock;
  std::string seen;
  int code = 500;
  std::string answer = R"({"error":"boom"})";
  qm::testing::HttpTestServer window([&](const qm::testing::TestRequest& r) {
    std::lock_guard guard(lock);
    seen = r.target + " " + r.body;
    return qm::testing::Reply::make(code, {{"Content-Type", "application/json"}}, answer);
  });
  std::filesystem::create_directories(base::app_temp_dir());
  std::ofstream(base::app_temp_dir() / ".fda-token") << "  \n";
  ToolAnswer failed = eval_frontend_at(window.port(), {.js = "document.title"});
  ASSERT_TRUE(failed);
  EXPECT_TRUE(is_error(failed));
  EXPECT_EQ(text(failed), "Eval failed (HTTP 500 Internal Server Error): {\n  \"error\": \"boom\"\n}");
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(seen, R"(/eval-js {"js":"document.title","token":""})");
  }
  code = 200;
  answer = "not json";
  ToolAnswer garbled = eval_frontend_at(window.port(), {.js = "1"});
  ASSERT_FALSE(garbled);
  EXPECT_TRUE(garbled.error().message.starts_with("Invalid JSON from eval endpoint: ")) << garbled.error().message;
}

TEST_F(LifeTools, ATimeLogInTheVaultIsSummedByDayAndAFileOutsideIsRefused) {
  qm::testing::ScopedEnv env;
  env.set("HOME", (dir / "home").string());
  env.unset("QM_UNATTENDED_SESSION");
  std::filesystem::create_directories(dir / "home");
  models::AppConfig config = models::default_app_config();
  config.quillmoor_path = (dir / "vault").string();
  ASSERT_TRUE(save_app_config(server.config_path, config));
  const auto log = dir / "vault" / "Notes" / "work.tslog";
  std::filesystem::create_directories(log.parent_path());
  std::ofstream(log) << "start 2024-01-15 09:00\n09:45, wrote the report\n10:30, call with the bank\npause->\n";

  ToolAnswer parsed = parse_tslog(server, {.file_path = log.string(), .timezone = "UTC"});
  ASSERT_TRUE(parsed) << parsed.error().message;
  const std::string summary = text(parsed);
  EXPECT_TRUE(summary.starts_with("## Parse Result: " + log.string() + "\nStatus: OK | Entries: 2 | Sessions: "))
      << summary;
  EXPECT_NE(summary.find("Total hours: 1.50 (tracked) \n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("### Per-Day Summary\n  2024-01-15: 1.50h tracked, "), std::string::npos) << summary;
  EXPECT_TRUE(summary.ends_with("]\n```")) << summary;

  // The person's own documents are closed to the tools, whatever the roots.
  const auto outside = dir / "home" / "Documents" / "work.tslog";
  std::filesystem::create_directories(outside.parent_path());
  std::ofstream(outside) << "start 2024-01-15 09:00\n";
  ToolAnswer refused = parse_tslog(server, {.file_path = outside.string(), .timezone = "UTC"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Failed to read file '" + outside.string() + "': "))
      << refused.error().message;
  ToolAnswer missing = parse_tslog(server, {.file_path = (dir / "vault" / "none.tslog").string(), .timezone = "UTC"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, kInternalError);
}

TEST_F(LifeTools, APhotoIsShownSelectedInTheFileManagerOnlyWhenTheIndexPlacesItInAPhotoRoot) {
  models::AppConfig config = models::default_app_config();
  config.quillmoor_path = (dir / "vault").string();
  ASSERT_TRUE(save_app_config(server.config_path, config));
  // A path with a blank and a comma: the bus call's list must keep it one item.
  const auto photo = dir / "vault" / "Media" / "a b,c.jpg";
  const auto outside = dir / "elsewhere.jpg";
  std::filesystem::create_directories(photo.parent_path());
  std::ofstream(photo) << "jpeg";
  std::ofstream(outside) << "jpeg";
  const std::string id = "1E1C0A4B-0000-4000-8000-00000000000A";
  const std::string stray = "1e1c0a4b-0000-4000-8000-00000000000b";
  add_item({{"file_path", std::string("Registry/a.md")},
            {"item_type", std::string("photo")},
            {"photo_uuid", id},
            {"source_file", photo.string()}});
  add_item({{"file_path", std::string("Registry/b.md")},
            {"item_type", std::string("photo")},
            {"photo_uuid", stray},
            {"source_file", outside.string()}});

  // A stand-in for the bus client that notes its arguments, one a line.
  const auto bin = dir / "bin";
  const auto called = dir / "called.txt";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "dbus-send") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (called.string() + ".part") << "'\nmv '"
                                   << called.string() << ".part' '" << called.string() << "'\n";
  std::filesystem::permissions(bin / "dbus-send", std::filesystem::perms::owner_all);
  qm::testing::ScopedEnv env;
  const char* path = std::getenv("PATH");
  env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

  struct Refusal {
    std::string id;
    std::string starts;
  };
  const Refusal refusals[] = {
      {"1E1C0A4B", "Invalid UUID format: 1E1C0A4B (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)"},
      {"1E1C0A4B-0000-4000-8000-00000000000G", "Invalid UUID format: "},
      {std::string(36, '-'), "No photo " + std::string(36, '-') + " in the index. Find photo ids with query_assets"},
      {stray, "photo " + stray + " is "},
  };
  for (const Refusal& r : refusals) {
    ToolAnswer refused = reveal_in_photos(server, {.uuid = r.id});
    ASSERT_TRUE(refused) << r.id;
    EXPECT_TRUE(is_error(refused)) << r.id;
    EXPECT_TRUE(text(refused).starts_with(r.starts)) << text(refused);
  }
  EXPECT_FALSE(std::filesystem::exists(called));

  ToolAnswer shown = reveal_in_photos(server, {.uuid = id});
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_FALSE(is_error(shown));
  EXPECT_EQ(text(shown),
            "Opened File Explorer with " + photo.string() + " selected (the user can now open it at full size).");
  // The file manager is not waited for: the stand-in's note comes when it comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(called) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string file = (dir / "vault" / "Media").string() + "/a%20b%2Cc.jpg";
  EXPECT_EQ(qm::testing::TempDir::read(called),
            "--session\n--dest=org.freedesktop.FileManager1\n--type=method_call\n/org/freedesktop/FileManager1\n"
            "org.freedesktop.FileManager1.ShowItems\narray:string:file://" +
                file + "\nstring:\n");

  env.set("PATH", (dir / "empty").string());
  ToolAnswer no_bus = reveal_in_photos(server, {.uuid = id});
  ASSERT_TRUE(no_bus);
  EXPECT_TRUE(is_error(no_bus));
  EXPECT_TRUE(text(no_bus).starts_with("Could not open File Explorer: ")) << text(no_bus);
}

}  // namespace
}  // namespace qm::mcp::handlers
