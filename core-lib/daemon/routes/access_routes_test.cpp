#include "core-lib/daemon/routes/access_routes.h"

#include <gtest/gtest.h>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/transcription/live_watcher.h"
#include "core-lib/services/registry_index/rebuild.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using testing::put_file;

class AccessRoutes : public testing::ServedDaemon {
 protected:
  AccessRoutes() { env_.unset("QM_VOICE_MEMOS_DIR"); }
  // A pending voice memo note in `folder` of the registry.
  void write_memo(const std::string& folder, const std::string& name, std::string_view item = "voice") {
    put_file(vault_ / "Registry" / folder / item / (name + ".md"),
             "---\nstatus: pending\naudio_status: pending\ncaptured_at: 2024-03-01T10:00:00Z\n---\n\nA memo.\n");
  }
};

TEST_F(AccessRoutes, FdaStatusSaysWhatThisPlatformAllowsAndCountsTheIdentitysVoiceMemos) {
  EXPECT_EQ(get("/fda/status").body,
            R"({"directory_exists":false,"has_access":false,"message":"Voice memos only available on macOS","ok":true,)"
            R"("voice_memo_failed":0,"voice_memo_pending":0})");
  write_memo("alice/local/box", "a1");
  write_memo("alice/local/box", "a2");
  write_memo("bob/local/box", "b1");
  open_index();
  ASSERT_TRUE(index::rebuild_registry_index(*index_, index::no_progress()));
  // No active identity: every voice memo counts.
  EXPECT_NE(get("/fda/status").body.find("\"voice_memo_pending\":3"), std::string::npos);

  env_.set("QM_VOICE_MEMOS_DIR", (dir_.path() / "memos").string());
  fs::create_directories(dir_.path() / "memos");
  EXPECT_NE(get("/fda/status").body.find(R"("directory_exists":true,"has_access":true)"), std::string::npos);
}

TEST_F(AccessRoutes, ThePhotoProbeAnswersWithoutALibraryAndRescansAnswerAtOnce) {
  for (const char* target : {"/photos/probe", "/photos/probe?data=true", "/photos/probe?data=yes"}) {
    json::Value v = *codec::read_from_text<json::Value>(get(target).body);
    EXPECT_EQ(json::to_text(v["ok"]), "true") << target;
    // This test program is no photos helper: the helper's answer is its failure.
    EXPECT_TRUE(v["probe"]["helper"].is_null()) << target;
    EXPECT_TRUE(v["probe"]["helper_error"].is_string()) << target;
    EXPECT_EQ(json::to_text(v["probe"]["in_process"]["status"]), R"("unsupported_on_linux")");
    EXPECT_EQ(json::to_text(v["probe"]["in_process"]["granted"]), "false");
  }
  EXPECT_EQ(post("/photos/rescan").body, R"({"ok":true,"scans":"folders","started":true})");
  EXPECT_EQ(post("/photos/rescan").body, R"({"ok":true,"scans":"folders","started":true})");
  // Two raises before the watcher looks give it one wake-up.
  EXPECT_TRUE(media_rescan_signal().try_take());
  EXPECT_FALSE(media_rescan_signal().try_take());
  EXPECT_EQ(post("/voice-memos/rescan").body,
            R"x({"ok":true,"ran":false,"reason":"the voice watcher is not running for this vault (Voice Memos )x"
            R"x(capture is off, or there is no Voice Memos folder)"})x");
}

TEST_F(AccessRoutes, RecordingIsSeenOnlyWithCaptureOnAndAnMp4FileInACaptureSubfolder) {
  const fs::path memos = dir_.path() / "memos";
  env_.set("QM_VOICE_MEMOS_DIR", memos.string());
  const fs::path capture = services::LiveWatcher::capture_dir_for(memos.string());
  put_file(capture / "session" / "rec.m4a", std::string("\0\0\0\x18"
                                                        "ftypM4A ",
                                                        12));
  const std::string idle = R"({"file_path":null,"is_recording":false,"ok":true})";
  EXPECT_EQ(get("/voice-memos/recording").body, idle);  // capture is off
  models::AppConfig config;
  config.quillmoor_path = vault_.string();
  models::AppFeatures features;
  features.capture_voice_memos = true;
  config.features = features;
  put_file(vault_ / ".tallyfern/config.json", codec::to_json_text(config));
  config::invalidate_config_cache();
  EXPECT_EQ(get("/voice-memos/recording").body,
            R"({"file_path":")" + (capture / "session" / "rec.m4a").string() + R"(","is_recording":true,"ok":true})");
  fs::remove(capture / "session" / "rec.m4a");
  put_file(capture / "session" / "notes.txt", "not a recording");
  EXPECT_EQ(get("/voice-memos/recording").body, idle);
}

}  // namespace
}  // namespace qm::daemon
