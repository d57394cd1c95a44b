#include "core-lib/services/transcription/voice_memo_capture.h"

#include <gtest/gtest.h>

#include "base/sqlite_db.h"
#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

TEST(VoiceMemoCapture, TitlesNamesAndExtensions) {
  const std::pair<std::string_view, std::optional<std::string>> titles[] = {
      {"Recording 12", std::nullopt}, {"Recording 007", std::nullopt},
      {"   ", std::nullopt},          {"Recording 12b", "Recording 12b"},
      {"Recording", "Recording"},     {"Recording with Ada", "Recording with Ada"},
      {"  Lunch  ", "Lunch"}};
  for (const auto& [stored, title] : titles) EXPECT_EQ(voice_memo_title(stored), title) << stored;

  EXPECT_EQ(voice_memo_file_name_time("20240131 142501-Lunch"),
            (std::pair<std::string, std::string>{"2024-01-31T14:25:01Z", "Lunch"}));
  for (std::string_view bad :
       {"20240131 142501-", "20241331 142501-x", "2024013 1142501-x", "20240131 142501x", "20240131-142501-x"}) {
    EXPECT_EQ(voice_memo_file_name_time(bad), std::nullopt) << bad;
  }
}

TEST(VoiceMemoCapture, TheDatabaseRowThenTheFileNameThenTheBirthTime) {
  TempDir home;
  testing::LogCapture logs;
  EXPECT_EQ(voice_memos_db_lookup("x.m4a", home.path()), std::nullopt);
  EXPECT_EQ(logs.at(log::Level::debug).back(),
            "Voice Memos database not found at " + voice_memos_db_path(home.path()).string());

  const fs::path db_path = voice_memos_db_path(home.path());
  fs::create_directories(db_path.parent_path());
  {
    auto db = base::sqlite::Connection::open(db_path);
    ASSERT_TRUE(db) << db.error().display();
    auto filled = db->execute(
        "CREATE TABLE ZCLOUDRECORDING (ZPATH TEXT, ZCUSTOMLABEL TEXT, ZENCRYPTEDTITLE TEXT);"
        "INSERT INTO ZCLOUDRECORDING VALUES ('a.m4a', '2024-01-31T14:25:01Z', 'Recording 3');"
        "INSERT INTO ZCLOUDRECORDING VALUES ('b.m4a', 'yesterday', ' Lunch ');");
    ASSERT_TRUE(filled) << filled.error().display();
  }
  auto a = voice_memos_db_lookup("a.m4a", home.path());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->captured_at, "2024-01-31T14:25:01Z");
  EXPECT_EQ(a->title, std::nullopt);
  auto b = voice_memos_db_lookup("b.m4a", home.path());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->captured_at, std::nullopt);
  EXPECT_EQ(b->title, "Lunch");
  EXPECT_EQ(voice_memos_db_lookup("c.m4a", home.path()), std::nullopt);

  // Not media: the name's time for a Voice Memos recording, the birth time
  // for any other source.
  const fs::path file = home.write("20240131 142501-Lunch.m4a", "not audio");
  auto named = voice_memo_captured_at("20240131 142501-Lunch.m4a", file, models::VoiceSource::apple_voice_memos);
  ASSERT_TRUE(named) << named.error().display();
  EXPECT_EQ(*named, "2024-01-31T14:25:01Z");
  auto born = voice_memo_captured_at("20240131 142501-Lunch.m4a", file, models::VoiceSource::app_recorded);
  if (file_birth_time(file)) {
    ASSERT_TRUE(born);
    EXPECT_TRUE(born->ends_with("+00:00")) << *born;
  }
  auto gone = voice_memo_captured_at("gone.m4a", home / "gone.m4a", models::VoiceSource::app_recorded);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "Could not determine captured_at for voice memo: gone.m4a (every fallback failed)");
}

}  // namespace
}  // namespace qm::services
