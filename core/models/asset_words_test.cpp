// The words of the asset enumerations, as replies carry them and notes hold
// them: each list in declaration order, read back exactly and only exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/models/asset_frontmatter.h"

namespace qm::models {
namespace {

template <AssetEnum E>
std::vector<std::string> words_of(std::initializer_list<E> values) {
  std::vector<std::string> out;
  for (E v : values) {
    out.emplace_back(word(v));
    auto back = from_word<E>(out.back());
    EXPECT_TRUE(back && *back == v) << out.back();
  }
  return out;
}

using Words = std::vector<std::string>;

TEST(AssetWords, ListsInDeclarationOrder) {
  EXPECT_EQ(words_of({SyncStatus::synced, SyncStatus::pending_outbound, SyncStatus::pending_inbound,
                      SyncStatus::conflict, SyncStatus::failed}),
            (Words{"synced", "pending_outbound", "pending_inbound", "conflict", "failed"}));
  EXPECT_EQ(words_of({AssetIntent::memory, AssetIntent::task, AssetIntent::reminder, AssetIntent::reference,
                      AssetIntent::temporary, AssetIntent::archive}),
            (Words{"memory", "task", "reminder", "reference", "temporary", "archive"}));
  EXPECT_EQ(words_of({AssetStatus::pending, AssetStatus::processing, AssetStatus::done, AssetStatus::failed}),
            (Words{"pending", "processing", "done", "failed"}));
  EXPECT_EQ(words_of({AudioStatus::pending, AudioStatus::processing, AudioStatus::done, AudioStatus::failed,
                      AudioStatus::not_applicable, AudioStatus::cancelled}),
            (Words{"pending", "processing", "done", "failed", "not_applicable", "cancelled"}));
  EXPECT_EQ(words_of({VoiceSource::apple_voice_memos, VoiceSource::app_recorded, VoiceSource::media_folder,
                      VoiceSource::cli_imported, VoiceSource::legacy_documents_folder}),
            (Words{"apple_voice_memos", "app_recorded", "media_folder", "cli_imported", "documents_folder"}));
  EXPECT_EQ(
      words_of({ReviewStatus::unreviewed, ReviewStatus::reviewed, ReviewStatus::auto_reviewed, ReviewStatus::skipped}),
      (Words{"unreviewed", "reviewed", "auto_reviewed", "skipped"}));
  EXPECT_EQ(words_of({VisualStatus::pending, VisualStatus::processing, VisualStatus::done, VisualStatus::failed,
                      VisualStatus::not_applicable}),
            (Words{"pending", "processing", "done", "failed", "not_applicable"}));
  EXPECT_EQ(
      words_of({DetectedOrigin::camera, DetectedOrigin::screenshot, DetectedOrigin::whatsapp, DetectedOrigin::messages,
                DetectedOrigin::airdrop, DetectedOrigin::cloud_shared, DetectedOrigin::photo_stream,
                DetectedOrigin::unknown}),
      (Words{"camera", "screenshot", "whatsapp", "messages", "airdrop", "cloud_shared", "photo_stream", "unknown"}));
  for (std::string_view text : {"Done", " done", "done ", "DONE"}) {
    auto v = from_word<AssetStatus>(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().message(),
              "unknown variant `" + std::string(text) + "`, expected one of `pending`, `processing`, `done`, `failed`");
  }
}

}  // namespace
}  // namespace qm::models
