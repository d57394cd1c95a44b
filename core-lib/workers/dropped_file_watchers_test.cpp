#include "core-lib/workers/dropped_file_watchers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/testing/log_capture.h"
#include "core-lib/workers/manager.h"
#include "core-lib/workers/waiting_recordings.h"

namespace qm::workers {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DroppedFiles : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    env_.set("HOME", (dir_ / "home").string());
    env_.set("QM_VOICE_MEMOS_DIR", memos().string());
    fs::create_directories(memos() / "Capture" / "take-1");
    fs::create_directories(photos() / "2025" / "trip");
    configure();
    auto saved = config::update_config([&](models::AppConfig& c) {
      c.media_folders = std::vector<std::string>{photos().string()};
      return true;
    });
    ASSERT_TRUE(saved) << saved.error().display();
  }
  void TearDown() override {
    rt_.stop();
    IdentityVault::TearDown();
  }

  fs::path memos() const { return dir_ / "memos"; }
  fs::path photos() const { return dir_ / "photos"; }
  // With the registry index open when `with_index`.
  WorkerContext context(bool with_index = false) {
    WorkerContext c;
    c.registry_dir = registry();
    c.notes_dir = notes();
    c.vault_root = vault();
    c.identity_id = "alice";
    c.runtime = &rt_;
    c.event_emitter = std::make_shared<runtime::EventEmitter>(bus_);
    index::RegistryIndexHandle open;
    if (with_index) {
      auto opened = index::open_registry_index(registry());
      EXPECT_TRUE(opened) << opened.error().display();
      if (opened) open = *opened;
    }
    c.registry_index = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>(open);
    c.gpu_wake = wake_;
    return c;
  }
  // The notes with this file name anywhere under the registry.
  std::vector<fs::path> notes_named(std::string_view name) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(registry(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename() == name) out.push_back(it->path());
    return out;
  }
  static bool eventually(const std::function<bool()>& ready, std::chrono::seconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && !ready()) std::this_thread::sleep_for(20ms);
    return ready();
  }
  static void drop(const fs::path& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::shared_ptr<runtime::Notify> wake_ = std::make_shared<runtime::Notify>();
  runtime::Runtime rt_{2};
  runtime::EventBus bus_ = runtime::new_event_bus();
  runtime::EventReceiver rx_ = bus_.subscribe();
};

TEST_F(DroppedFiles, ARecordingDroppedInTheVoiceMemoFolderBecomesOnePendingVoiceNote) {
  testing::LogCapture logs(log::Level::info);
  auto handle = start_worker("voice_watcher", context(true));
  ASSERT_TRUE(handle);
  ASSERT_TRUE(eventually([&] { return logs.count("for finished recordings") == 1; }));

  // A recording being made (below Capture/) and a file that is no recording
  // are left alone; a finished recording gets its note.
  const std::string m4a = std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(200, 'a');
  drop(memos() / "Capture" / "take-1" / "Live.m4a", m4a);
  drop(memos() / "notes.txt", "not audio");
  drop(memos() / "20250307 101500 Walk.m4a", m4a);
  ASSERT_TRUE(eventually([&] { return logs.count("Filed dropped recording") == 1; }))
      << ::testing::PrintToString(logs.texts());
  std::vector<fs::path> voice_notes;
  for (auto it = fs::recursive_directory_iterator(registry()); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().extension() == ".md") voice_notes.push_back(it->path());
  ASSERT_EQ(voice_notes.size(), 1u);
  const fs::path note = voice_notes[0];
  EXPECT_EQ(note.parent_path(), registry() / "alice" / "local" / base::machine_name() / "voice" / "2025" / "03" / "07");
  const std::string text = read(note);
  EXPECT_NE(text.find("status: pending\n"), std::string::npos) << text;
  EXPECT_NE(text.find("audio_status: pending\n"), std::string::npos) << text;
  EXPECT_NE(text.find("source_file: 20250307 101500 Walk.m4a\n"), std::string::npos) << text;
  EXPECT_NE(text.find("voice_source: apple_voice_memos\n"), std::string::npos) << text;
  // The events and the scanner's wake follow the log line.
  std::vector<std::string> events;
  EXPECT_TRUE(eventually([&] {
    for (auto r = rx_.try_recv(); r.kind == decltype(r)::item; r = rx_.try_recv()) events.push_back((*r.value)->event);
    return events.size() >= 2;
  }));
  EXPECT_EQ(events, (std::vector<std::string>{"registry-updated", "timeline-updated"}));
  bool woken = false;
  EXPECT_TRUE(eventually([&] { return woken = woken || wake_->try_take(); }));  // the transcription scanner is told

  // The same recording copied in again under another name is the same
  // content: no second note.
  drop(memos() / "copy.m4a", m4a);
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(logs.count("Filed dropped recording"), 1);
  EXPECT_TRUE(notes_named("copy.md").empty());
}

// A recording whose note cannot be written when it is dropped (the folder
// of its note taken by a file, as a full or read-only disk refuses it too)
// waits, is told in the count, and is filed by the watcher once it can be;
// the watcher goes on taking new ones.
TEST_F(DroppedFiles, ARecordingThatCannotBeFiledWaitsAndIsFiledOnceItCanBe) {
  forget_waiting_recordings_for_test();
  testing::LogCapture logs(log::Level::info);
  const fs::path blocked = registry() / "alice";
  fs::create_directories(registry());
  drop(blocked, "in the way");
  auto handle = start_worker("voice_watcher", context(true));
  ASSERT_TRUE(handle);
  ASSERT_TRUE(eventually([&] { return logs.count("for finished recordings") == 1; }));
  const std::string m4a = std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(200, 'b');
  drop(memos() / "20250307 101500 Walk.m4a", m4a);
  ASSERT_TRUE(eventually([&] { return recordings_waiting_count() == 1; })) << ::testing::PrintToString(logs.texts());
  EXPECT_EQ(logs.count("Filed dropped recording"), 0);

  fs::remove(blocked);
  ASSERT_TRUE(eventually([&] { return recordings_waiting_count() == 0; }, 30s));
  EXPECT_EQ(logs.count("that waited since"), 1);
  const std::string other = std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(200, 'c');
  drop(memos() / "20250308 101500 Run.m4a", other);
  ASSERT_TRUE(eventually([&] { return logs.count("Filed dropped recording") == 1; }));
  std::size_t notes = 0;
  for (auto it = fs::recursive_directory_iterator(registry()); it != fs::recursive_directory_iterator(); ++it)
    notes += it->path().extension() == ".md";
  EXPECT_EQ(notes, 2u);
  forget_waiting_recordings_for_test();
}

TEST_F(DroppedFiles, APhotoDroppedInAWatchedFolderGetsItsNoteWithoutWaitingForTheMinuteScan) {
  testing::LogCapture logs(log::Level::info);
  ASSERT_TRUE(start_worker("media_watcher", context()));
  ASSERT_TRUE(start_worker("photo_watcher", context()));
  ASSERT_TRUE(eventually([&] {
    return logs.count("Entering main loop") == 1 && logs.count("Photo watcher: watching") == 2;
  })) << ::testing::PrintToString(logs.texts());
  std::this_thread::sleep_for(500ms);  // the start's two scans are over

  drop(photos() / "2025" / "trip" / "beach.jpg", "not really a jpeg");
  drop(photos() / "2025" / "trip" / ".hidden.jpg", "hidden");
  ASSERT_TRUE(eventually([&] { return notes_named("beach.md").size() == 1; }, 20s))
      << ::testing::PrintToString(logs.texts());
  EXPECT_EQ(logs.count("Media watcher: scanning now (asked for)"), 1);
  EXPECT_TRUE(notes_named(".hidden.md").empty());
  EXPECT_NE(read(notes_named("beach.md")[0]).find("media_type: photo\n"), std::string::npos);
}

TEST_F(DroppedFiles, AVoiceMemoFolderThatDoesNotExistIsSaidOnceAndTheWorkerEnds) {
  fs::remove_all(memos());
  testing::LogCapture logs(log::Level::info);
  auto handle = start_worker("voice_watcher", context());
  ASSERT_TRUE(handle);
  EXPECT_TRUE(eventually([&] { return handle->ended->load(); }));
  EXPECT_EQ(logs.count("Voice watcher: not watching the recordings folder " + memos().string()), 1);
}

}  // namespace
}  // namespace qm::workers
