#include "core-lib/services/registry_index/transcription_entries.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

using testing::TempIndex;

TEST(ListTranscriptions, VoiceMemosAsEntriesInTheirJsonForm) {
  TempIndex t;
  EXPECT_TRUE(list_transcriptions(*t.index)->empty());
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, captured_at, status, audio_status, voice_source,
                                transcription, transcription_accepted, transcript_only, duration_secs, title)
    VALUES ('/v/a.md', 'voice_memo', 1709285400.9, NULL, 'done', 'AppRecorded', 'Hi', 5, 0, 12, 'Groceries'),
           ('/v/b.md', 'voice_memo', NULL, 'done', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
           ('/p/c.md', 'photo', 1, 'done', NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  )sql");
  auto entries = list_transcriptions(*t.index);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(codec::to_json_text((*entries)[0]),
            R"({"file_path":"/v/a.md","captured_at":"2024-03-01T09:30:00+00:00","transcription":"Hi",)"
            R"("audio_status":"done","status":"pending","voice_source":"AppRecorded","transcription_accepted":true,)"
            R"("transcript_only":false,"source_file":null,"duration_secs":12.0,"transcription_error":null,)"
            R"("title":"Groceries"})");
  EXPECT_EQ(codec::to_json_text((*entries)[1]),
            R"({"file_path":"/v/b.md","captured_at":null,"transcription":null,"audio_status":null,"status":"done",)"
            R"("voice_source":null,"transcription_accepted":null,"transcript_only":null,"source_file":null,)"
            R"("duration_secs":null,"transcription_error":null})");
}

}  // namespace
}  // namespace qm::index
