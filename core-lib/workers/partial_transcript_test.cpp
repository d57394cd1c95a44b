#include "core-lib/workers/partial_transcript.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

TEST(PartialTranscript, StoresAtFirstAndEveryTwentiethSegment) {
  std::vector<std::uint64_t> stored;
  for (std::uint64_t n = 0; n <= 41; ++n)
    if (stores_partial_text(n)) stored.push_back(n);
  EXPECT_EQ(stored, (std::vector<std::uint64_t>{0, 1, 20, 40}));
}

TEST(PartialTranscript, EventForm) {
  PartialProgress segment{4.5, "b", "a b", 7, 0};
  EXPECT_EQ(codec::to_json_text(partial_status_update("/v/voice/a.md", false, segment)),
            R"({"file_path":"/v/voice/a.md","status":"processing","audio_status":"processing","visual_status":null,)"
            R"("item_type":"voice_memo","detail":"segment_7","transcribed_secs":4.5,"partial_text":"a b"})");
  PartialProgress report{std::nullopt, "", "", 0, 0.333f};
  auto u = partial_status_update("/v/a.md", true, report);
  EXPECT_EQ(u.progress_percent, 33.3);
  EXPECT_EQ(u.item_type, "video");
}

TEST(PartialTranscript, CallbackStoresTextAndPublishes) {
  qm::testing::TempDir dir;
  const auto note = dir.path() / "voice" / "m.md";
  std::filesystem::create_directories(note.parent_path());
  std::ofstream(note) << "---\nstatus: processing\naudio_status: processing\n---\n\nBody stays.\n";
  runtime::EventBus bus = runtime::new_event_bus();
  auto rx = bus.subscribe();
  auto emitter = std::make_shared<runtime::EventEmitter>(bus);
  auto callback = make_partial_transcript_callback(note, false, emitter, services::VaultFence({dir.path()}));
  callback(PartialProgress{1.0, "Hello", "Hello", 1, 0});
  callback(PartialProgress{2.0, "there", "Hello there", 2, 0});  // event only
  std::ifstream in(note);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "---\nstatus: processing\naudio_status: processing\ntranscription: Hello\n---\n\nBody stays.\n");
  std::filesystem::remove(note);
  callback(PartialProgress{3.0, "x", "Hello there x", 20, 0});  // store fails silently: no event
  int events = 0;
  for (auto r = rx.try_recv(); r.kind == decltype(r)::item; r = rx.try_recv()) ++events;
  EXPECT_EQ(events, 2);
}

}  // namespace
}  // namespace qm::workers
