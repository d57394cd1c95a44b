// One photo into the conversation and one original onto disk, against a real
// index and a stand-in daemon that serves photos on loopback as the real
// photo server does; the screenshot with a stand-in capture program.
#include "core-lib/mcp/handlers/photo_file_tools.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "core-lib/daemon/port_file.h"
#include "core-lib/mcp/handlers/desktop_app_tools.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/testing/query_fixture.h"
#include "base/paths.h"
#include "base/testing/http_test_server.h"
#include "core/models/config_codec.h"
#include "core/models/daemon_status.h"
#include "platform/base64.h"
#include "platform/testing/scoped_env.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::is_error;
using testing::text;

constexpr std::string_view kId = "1e1c4f2a-0b7d-4c3e-9a55-3f6d2b8c9e01";
const std::string kJpeg(
    "\xff\xd8\xff\xe0"
    "0123456789abcdef",
    20);

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PhotoFileTools : public index::testing::QueryFixture {
 protected:
  PhotoFileTools() {
    env.set("QM_CONFIG_DIR", (dir / "settings").string());
    env.set("XDG_CACHE_HOME", (dir / "cache").string());
    env.set("XDG_DATA_HOME", (dir / "data").string());
    env.set("TMPDIR", (dir / "tmp").string());
    fs::create_directories(dir / "tmp");
    config::invalidate_config_cache();
    models::AppConfig config;
    config.quillmoor_path = (dir / "vault").string();
    EXPECT_TRUE(config::save_config_and_refresh_cache(config));
    fs::create_directories(dir / "vault" / "Registry");
    server.index_path = db_path;
    server.registry_dir = dir / "vault" / "Registry";
    server.config_path = dir / "settings" / "config.json";
  }
  ~PhotoFileTools() override { config::invalidate_config_cache(); }

  // A daemon of this vault that serves `kId` and counts the originals asked.
  void serve_photos() {
    const std::string vault = (dir / "vault").string();
    daemon_.emplace([this, vault](const qm::testing::TestRequest& r) {
      if (r.target == "/status") {
        models::DaemonStatus status;
        status.vault_path = vault;
        return qm::testing::Reply::make(200, {{"Content-Type", "application/json"}}, codec::to_json_text(status));
      }
      std::lock_guard guard(lock_);
      if (r.target == "/photos/" + std::string(kId)) return qm::testing::Reply::make(200, {}, kJpeg);
      if (r.target == "/photos/" + std::string(kId) + "/original") {
        ++originals_;
        return qm::testing::Reply::make(200, {}, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2040, 'p'));
      }
      return qm::testing::Reply::make(404, {}, "no such photo");
    });
    ASSERT_TRUE(daemon::write_daemon_port_file(daemon_->port()));
  }
  int originals() {
    std::lock_guard guard(lock_);
    return originals_;
  }

  qm::testing::ScopedEnv env;
  ToolServer server;
  std::mutex lock_;
  int originals_ = 0;
  std::optional<qm::testing::HttpTestServer> daemon_;
};

TEST_F(PhotoFileTools, APhotoComesAsOneImageOrTheDaemonsRefusalAsTheToolsError) {
  ToolAnswer none = attach_photo(server, {.uuid = std::string(kId)});
  ASSERT_TRUE(none);
  EXPECT_TRUE(is_error(none));  // no daemon runs for this vault

  serve_photos();
  ToolAnswer one = attach_photo(server, {.uuid = std::string(kId)});
  ASSERT_TRUE(one);
  EXPECT_FALSE(is_error(one));
  const json::Array& parts = one->find("content")->as_array();
  ASSERT_EQ(parts.size(), 1U);
  EXPECT_EQ(parts[0].find("type")->as_string(), "image");
  EXPECT_EQ(parts[0].find("mimeType")->as_string(), "image/jpeg");
  EXPECT_EQ(parts[0].find("data")->as_string(), platform::base64_encode(kJpeg));

  ToolAnswer gone = attach_photo(server, {.uuid = "gone"});
  ASSERT_TRUE(gone);
  EXPECT_TRUE(is_error(gone));
  EXPECT_TRUE(text(gone).starts_with("Daemon returned 404 Not Found for ")) << text(gone);
}

TEST_F(PhotoFileTools, AnOriginalOnDiskIsExportedWithoutTheDaemonAndOthersComeFromIt) {
  const fs::path original = dir / "photos" / "IMG_1.HEIC";
  fs::create_directories(original.parent_path());
  std::ofstream(original, std::ios::binary) << "not an image header";
  add_item({{"file_path", std::string("/v/a.md")},
            {"item_type", std::string("photo")},
            {"photo_uuid", std::string(kId)},
            {"source_file", original.string()}});
  serve_photos();

  // Trimmed, default folder, the source's extension when the bytes say nothing.
  ToolAnswer on_disk = export_asset(server, {.uuid = "  " + std::string(kId) + " ", .dest_path = "   "});
  ASSERT_TRUE(on_disk) << on_disk.error().message;
  const fs::path exported = base::app_temp_dir() / "exports" / (std::string(kId) + ".heic");
  EXPECT_EQ(text(on_disk), "Exported original to " + exported.string() +
                               " (0 KB). The file is the full-resolution original and can be attached, emailed, or "
                               "filed as-is.");
  EXPECT_EQ(slurp(exported), "not an image header");
  EXPECT_EQ(originals(), 0);

  // Gone from disk: the daemon's original, into the vault under its kind.
  fs::remove(original);
  const fs::path into_vault = dir / "vault" / "Notes" / "exports" / "picked";
  ToolAnswer from_daemon = export_asset(server, {.uuid = std::string(kId), .dest_path = into_vault.string()});
  ASSERT_TRUE(from_daemon) << from_daemon.error().message;
  EXPECT_FALSE(is_error(from_daemon)) << text(from_daemon);
  EXPECT_NE(text(from_daemon).find(into_vault.string() + ".png (2 KB)"), std::string::npos) << text(from_daemon);
  EXPECT_EQ(slurp(into_vault.string() + ".png").size(), 2048U);
  EXPECT_EQ(originals(), 1);
}

TEST_F(PhotoFileTools, ABadIdentifierOrAPlaceOutsideIsRefusedBeforeAnythingIsTouched) {
  serve_photos();
  for (const std::string& bad : {std::string(kId).substr(1), std::string(kId).replace(0, 1, "g")}) {
    ToolAnswer refused = export_asset(server, {.uuid = bad, .dest_path = {}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(text(refused), "Invalid UUID format: " + bad + " (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)");
  }
  // A destination outside the vault and the exports folder, or reached
  // through a link that leads there, is not written.
  const fs::path outside = dir / "elsewhere";
  fs::create_directories(outside);
  fs::create_symlink(outside, dir / "vault" / "link");
  for (const fs::path& dest : {outside / "x.png", dir / "vault" / "link" / "x.png"}) {
    ToolAnswer refused = export_asset(server, {.uuid = std::string(kId), .dest_path = dest.string()});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(is_error(refused)) << text(refused);
  }
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(PhotoFileTools, TheVoiceMemoRescanNoteSaysWhatTheDaemonAnswered) {
  struct Case {
    int status;
    std::string body;
    std::string note;
  } cases[] = {
      {200, R"({"ok":true,"ran":false})", ""},
      {200, R"({"ok":true,"completed":true})",
       "Note: checked Apple Voice Memos for new recordings just now (new ones are queued for transcription)."},
      {200, "not json", "Note: a Voice Memos scan was started but had not finished after 30 s."},
      {404, "", ""},
      {500, "busy", "Note: the Voice Memos rescan answered HTTP 500 Internal Server Error."},
  };
  for (const Case& c : cases) {
    const std::string vault = (dir / "vault").string();
    qm::testing::HttpTestServer daemon([&](const qm::testing::TestRequest& r) {
      if (r.target == "/status") {
        models::DaemonStatus status;
        status.vault_path = vault;
        return qm::testing::Reply::make(200, {{"Content-Type", "application/json"}}, codec::to_json_text(status));
      }
      return qm::testing::Reply::make(c.status, {}, c.body);
    });
    ASSERT_TRUE(daemon::write_daemon_port_file(daemon.port()));
    EXPECT_EQ(rescan_voice_memos_via_app().note, c.note) << c.body;
  }
  RescanOutcome none;
  none.error = "why";
  EXPECT_EQ(voice_memos_rescan_note(none),
            "Note: Tallyfern is not running for this vault and could not be started (why), so recent recordings may be "
            "missing. Open Tallyfern and ask again.");
  RescanOutcome opened;
  opened.opened_app = true;
  opened.rescanned = true;
  EXPECT_EQ(voice_memos_rescan_note(opened),
            "Note: Tallyfern was not running; I opened it in the background; checked Apple Voice Memos for new "
            "recordings just now (new ones are queued for transcription).");
}

TEST(ExportedOriginal, KindFromTheBytesElseTheSourceElseBin) {
  const std::string pad(12, '\0');
  struct Case {
    std::string bytes;
    std::optional<fs::path> source;
    std::string want;
  } cases[] = {
      {"\xff\xd8\xff" + pad, "/a/b.PNG", "jpg"},
      {"\x89PNG" + pad, std::nullopt, "png"},
      {std::string("\0\0\0\x18"
                   "ftypheic",
                   12) +
           pad,
       std::nullopt, "heic"},
      {std::string("II*\0", 4) + pad, std::nullopt, "tif"},
      {std::string("MM\0*", 4) + pad, std::nullopt, "tif"},
      {"GIF89a" + pad, std::nullopt, "gif"},
      {"RIFF\x01\x02\x03\x04WEBP" + pad, std::nullopt, "webp"},
      {"\xff\xd8\xff", "/a/b.JPEG", "jpeg"},  // under twelve bytes: not judged
      {"plain text here", "/a/noext", "bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(exported_extension(c.bytes, c.source), c.want) << c.want;
  EXPECT_EQ(kilobytes_text(512), "0 KB");   // a half: to even
  EXPECT_EQ(kilobytes_text(1536), "2 KB");  // one and a half: to even
  EXPECT_EQ(kilobytes_text(2560), "2 KB");  // two and a half: to even
  EXPECT_EQ(kilobytes_text(2561), "3 KB");
}

TEST_F(PhotoFileTools, TheScreenshotIsThePngTheCaptureProgramWroteAndNothingIsLeftBehind) {
  const fs::path program = dir / "capture";
  std::ofstream(program) << "#!/bin/sh\n[ \"$1\" = fail ] && { echo 'no display' >&2; exit 1; }\n"
                            "printf 'PNGDATA' > \"$2\"\n";
  fs::permissions(program, fs::perms::owner_all);
  ToolAnswer shot = screenshot_frontend_with(program, {"ok"});
  ASSERT_TRUE(shot) << shot.error().message;
  const json::Array& parts = shot->find("content")->as_array();
  ASSERT_EQ(parts.size(), 1U);
  EXPECT_EQ(parts[0].find("mimeType")->as_string(), "image/png");
  EXPECT_EQ(parts[0].find("data")->as_string(), platform::base64_encode("PNGDATA"));
  for (const auto& entry : fs::directory_iterator(base::app_temp_dir()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("qm-screenshot")) << entry.path();

  ToolAnswer failed = screenshot_frontend_with(program, {"fail"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, kInternalError);
  EXPECT_EQ(failed.error().message, "screencapture failed: no display\n");
  ToolAnswer missing = screenshot_frontend_with(dir / "no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Failed to run screencapture: ")) << missing.error().message;
}

}  // namespace
}  // namespace qm::mcp::handlers
