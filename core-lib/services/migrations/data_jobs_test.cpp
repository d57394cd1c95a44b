#include "core-lib/services/migrations/data_jobs.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/migrations/testing_vault.h"
#include "platform/files.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/testing/log_capture.h"

namespace qm::migrations {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

class DataJobs : public testing::MigrationVault {
 protected:
  void SetUp() override {
    MigrationVault::SetUp();
    save_ada(std::nullopt);
  }
  // Ada active, with her iCloud folder; `demo` makes her a demo identity.
  void save_ada(std::optional<std::string> demo) {
    save_config([&demo](models::AppConfig& config) {
      models::Identity ada;
      ada.id = "ada";
      ada.display_name = "Ada";
      ada.demo_dataset_root = demo;
      config.identities.push_back(ada);
      config.active_identity_id = "ada";
      models::CloudSource icloud;
      icloud.id = "icloud";
      icloud.identity_id = "ada";
      icloud.provider = "icloud";
      config.cloud_sources.push_back(icloud);
    });
  }
  index::RegistryIndexHandle open_index() {
    auto opened = index::open_registry_index_at(registry(), index::registry_index_db_path());
    EXPECT_TRUE(opened) << opened.error().display();
    return *opened;
  }
  void exec(const index::RegistryIndexHandle& handle, const std::string& sql) {
    auto r = handle->lock()->execute(sql);
    ASSERT_TRUE(r) << r.error().display();
  }
};

std::string photo(std::string_view cloud_id, bool captioned) {
  std::string text = "---\ncloud_identifier: " + std::string(cloud_id) + "\n";
  if (captioned) text += "caption: a red bicycle\n";
  return text + "---\n";
}

TEST_F(DataJobs, DuplicateCleanupDeletesOnlyWhatItCanConfirm) {
  qm::testing::LogCapture log;
  const fs::path p = registry() / "ada" / "photos";  // rows may name any folder of the registry
  auto keep = dir_.write("vault/Registry/ada/photos/keep.md", photo("c1", true));
  auto extra = dir_.write("vault/Registry/ada/photos/extra.md", photo("c1", false));
  // The index is stale: this note carries another identifier now.
  auto best = dir_.write("vault/Registry/ada/photos/best.md", photo("c2", true));
  auto changed = dir_.write("vault/Registry/ada/photos/changed.md", photo("other", false));
  // The note to keep is gone: its group is left alone.
  auto orphan = dir_.write("vault/Registry/ada/photos/orphan.md", photo("c3", false));
  // A row naming a note outside the registry folder.
  auto outside = dir_.write("elsewhere/x.md", photo("c4", false));
  auto inside = dir_.write("vault/Registry/ada/photos/in.md", photo("c4", true));
  auto handle = open_index();
  auto row = [](const fs::path& path, std::string_view id) {
    return "('" + path.string() + "', 'photo', '" + std::string(id) + "')";
  };
  exec(handle, "DELETE FROM registry_items");
  exec(handle, "INSERT INTO registry_items (file_path, item_type, cloud_identifier) VALUES " + row(keep, "c1") + ", " +
                   row(extra, "c1") + ", " + row(best, "c2") + ", " + row(changed, "c2") + ", " +
                   row(p / "gone.md", "c3") + ", " + row(orphan, "c3") + ", " + row(inside, "c4") + ", " +
                   row(outside, "c4"));
  auto summary = dedup_cloud_ids(emitter_);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(*summary, "Cloud identifier dedup complete: 4 duplicate groups processed, 1 stale files deleted");
  EXPECT_FALSE(fs::exists(extra)) << ::testing::PrintToString(log.texts());
  for (const fs::path& kept : {keep, best, changed, orphan, outside, inside}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_EQ(log.count("Dedup: deleted stale file " + extra.string() + " (score 0)"), 1);
  const std::vector<std::string> got = events();
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.back().find("\"done\":true"), std::string::npos);
}

TEST_F(DataJobs, VoiceMemoCleanupKeepsTheAcceptedTranscriptionAndNeedsAnIndex) {
  auto missing = dedup_voice_memos(emitter_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Registry index not found \xe2\x80\x94 run indexing first");
  EXPECT_NE(events().back().find("\"done\":true"), std::string::npos);

  auto accepted = dir_.write("vault/Registry/ada/voice/a.md", "---\nsource_file_xxhash: h1\n---\n");
  auto longer = dir_.write("vault/Registry/ada/voice/b.md", "---\nsource_file_xxhash: h1\n---\n");
  auto handle = open_index();
  exec(handle, "DELETE FROM registry_items");
  exec(handle,
       "INSERT INTO registry_items (file_path, item_type, source_file_xxhash, transcription, transcription_accepted)"
       " VALUES ('" +
           longer.string() + "', 'voice_memo', 'h1', '" + std::string(5000, 'x') + "', 0), ('" + accepted.string() +
           "', 'voice_memo', 'h1', '0123456789', 1)");
  auto summary = dedup_voice_memos(emitter_);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_TRUE(fs::exists(accepted));
  EXPECT_FALSE(fs::exists(longer));
}

TEST_F(DataJobs, RenameFollowsTheIdentifierAndNeverReplacesANote) {
  const std::string quoted = "---\ncloud_identifier: \"AB12-CD/L0/001\"\n---\n";
  auto a = dir_.write("vault/Registry/ada/cloud/icloud/photos/2024/IMG-1.md", quoted);
  auto b = dir_.write("vault/Registry/ada/cloud/icloud/photos/2024/IMG-2.md",
                      "---\ncloud_identifier: AB12-CD/L0/001\n---\n");
  dir_.write("vault/Registry/ada/cloud/icloud/photos/2024/plain.md", quoted);
  dir_.write("vault/Registry/ada/cloud/icloud/photos/2024/x-heading.md", "# Title\ncloud_identifier: Z-1\n");
  auto summary = rename_cloud_id_files(emitter_);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(*summary, "Cloud ID file rename complete: 1 renamed, 2 skipped, 1 errors out of 4 total");
  EXPECT_EQ(fs::exists(a) + fs::exists(b), 1);
  EXPECT_TRUE(fs::exists(a.parent_path() / "AB12-CD_L0_001.md"));
}

// The message and done flag of each published event, in order.
std::vector<std::string> messages(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& e : events) {
    const json::Value v = *codec::read_from_text<json::Value>(e.substr(e.find('{')));
    const json::Value* payload = v.find("payload") ? v.find("payload") : &v;
    out.push_back(payload->find("message")->as_string() + (payload->find("done")->as_bool() ? " (done)" : ""));
  }
  return out;
}

TEST_F(DataJobs, CloudIdentifierBackfillWritesOnlyWhatItCanLookUp) {
  const std::string kNothing = "All files already have cloud_identifier \xe2\x80\x94 nothing to backfill (done)";
  auto none = backfill_cloud_ids(emitter_);
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_EQ(messages(events()), (std::vector<std::string>{"Scanning for photo files...", "Found 0 photo files",
                                                          "0 files need cloud_identifier", kNothing}));

  const std::string plain = "---\nlocal_identifier: L1\ntitle: t\n---\n";
  auto candidate = dir_.write("vault/Registry/ada/cloud/icloud/photos/2024/a.md", plain);
  std::string late = "---\nlocal_identifier: L2\n";
  for (int i = 0; i < 30; ++i) late += "k" + std::to_string(i) + ": v\n";
  late += "cloud_identifier: C2\n---\n";
  auto beyond = dir_.write("vault/Registry/ada/cloud/icloud/photos/2024/b.md", late);
  dir_.write("vault/Registry/ada/cloud/icloud/photos/2024/c.md",
             "---\nlocal_identifier: L3\ncloud_identifier: C3\n---\n");
  dir_.write("vault/Registry/ada/cloud/icloud/photos/2024/d.md", "---\nlocal_identifier:   \n---\n");

  // Ada's library cannot be asked: the candidates are counted, nothing is written.
  auto counted = backfill_cloud_ids(emitter_);
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, "Cloud identifier backfill complete: 0 files updated");
  EXPECT_EQ(messages(events()).at(2), "2 files need cloud_identifier");
  EXPECT_EQ(platform::read_file(candidate).value(), plain);

  // A demo identity's identifiers are their own.
  save_ada((dir_ / "demo").string());
  auto written = backfill_cloud_ids(emitter_);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "Cloud identifier backfill complete: 1 files updated");
  EXPECT_EQ(platform::read_file(candidate).value(), "---\nlocal_identifier: L1\ncloud_identifier: L1\ntitle: t\n---\n");
  EXPECT_EQ(platform::read_file(beyond).value(), late);  // its identifier lies past the lines looked at
}

TEST_F(DataJobs, CloudIdentifierBackfillReportsEachBatch) {
  for (int i = 0; i < 1200; ++i) {
    dir_.write("vault/Registry/ada/cloud/icloud/photos/n" + std::to_string(i) + ".md",
               "---\nlocal_identifier: L\n---\n");
  }
  ASSERT_TRUE(backfill_cloud_ids(emitter_));
  std::vector<std::string> got = messages(events());
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 3, got.end()),
            (std::vector<std::string>{"Updated 0/1200 files...", "Updated 0/1200 files...", "Updated 0/1200 files...",
                                      "Cloud identifier backfill complete: 0 files updated (done)"}));
}

TEST_F(DataJobs, VoiceMemoTitleBackfillSkipsWhatItCannotNameAndCountsWhatItCannotRead) {
  fs::create_directories(registry());
  auto none = backfill_voice_memo_titles(emitter_);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "No voice memo directories found under Registry/*/cloud/icloud/voice");
  fs::create_directories(registry() / "ada/cloud/icloud/voice");
  auto empty = backfill_voice_memo_titles(emitter_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "Voice memo directories exist but contain no markdowns");
  EXPECT_EQ(messages(events()).back(), "Voice memo directories exist but contain no markdowns (done)");

  qm::testing::LogCapture log;
  const std::string titled = "---\nstatus: done\ntitle: Walk\nsource_file: a.m4a\n---\n\nbody\n";
  auto a = dir_.write("vault/Registry/ada/cloud/icloud/voice/a.md", titled);
  auto b = dir_.write("vault/Registry/ada/cloud/icloud/voice/b.md", "---\ntitle: [unclosed\n---\n");
  const std::string unnamed = "---\nstatus: done\nsource_file: c.m4a\n---\n";
  auto c = dir_.write("vault/Registry/ada/cloud/icloud/voice/c.md", unnamed);
  auto summary = backfill_voice_memo_titles(emitter_);
  ASSERT_TRUE(summary);
  // The recordings' own database is not on this computer: nothing is named.
  EXPECT_EQ(*summary,
            "Voice memo title backfill complete: scanned 3, updated 0, errors 1. Re-index to refresh the registry.");
  EXPECT_EQ(platform::read_file(a).value(), titled);
  EXPECT_EQ(platform::read_file(c).value(), unnamed);
  bool warned = false;
  for (const std::string& line : log.texts()) {
    warned = warned || line.find("Voice memo title backfill: parse failed for " + b.string()) != std::string::npos;
  }
  EXPECT_TRUE(warned) << ::testing::PrintToString(log.texts());
}

TEST(DataJobRules, ScoresStemsAndIdentifierLines) {
  EXPECT_EQ(cloud_id_file_stem("AB12-CD/L0/001"), "AB12-CD_L0_001");
  EXPECT_EQ(insert_cloud_identifier_line("---\nlocal_identifier: L1\r\n---\n", "L1"),
            "---\nlocal_identifier: L1\ncloud_identifier: L1\n---\n");
  EXPECT_EQ(insert_cloud_identifier_line("---\nlocal_identifier: L1\ncloud_identifier: X\n---\n", "L1"), std::nullopt);
  EXPECT_EQ(insert_cloud_identifier_line("---\ntitle: t\n---\n", "L1"), std::nullopt);
  services::VoiceMemoRow row;
  row.transcript_len = 20000;
  EXPECT_EQ(voice_memo_keep_score(row), 10000u);
  row.accepted = true;
  row.transcript_len = 10;
  EXPECT_EQ(voice_memo_keep_score(row), 50010u);
  EXPECT_TRUE(path_in_capture_date_folder("/R/2024/03/09/a.md", 1709942400));  // 2024-03-09 00:00 UTC
  EXPECT_FALSE(path_in_capture_date_folder("/R/2024/03/08/a.md", 1709942400));
  EXPECT_FALSE(path_in_capture_date_folder("/R/2024/03/09/a.md", std::nullopt));
}

}  // namespace
}  // namespace qm::migrations
