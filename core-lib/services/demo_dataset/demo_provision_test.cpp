// Demo vault provisioning from a loopback mirror of the dataset: the
// stand-in file host serves the raw files (media only as LFS pointers) and
// the media files, as the public host does.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "core-lib/services/demo_dataset/demo_provision.h"
#include "core-lib/services/testing/hosted_data_standin.h"
#include "base/log.h"
#include "platform/sha256.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::demo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBooks = "fixtures/fennickai/period-close/";

class DemoProvision : public ::testing::Test {
 protected:
  DemoProvision() {
    env.set(std::string(kDatasetRawUrlVariable), host.url() + "/raw");
    env.set(std::string(kDatasetMediaUrlVariable), host.url());
    publish(std::string(kBooks) + "Notes/bookkeeping/rovu/2025-03/summary.md", "# March\n");
    publish(std::string(kBooks) + "Notes/bookkeeping/rovu/2025-04/summary.md", "# April\n");
    publish(std::string(kBooks) + "Notes/bookkeeping/rovu/2025-04/receipt.jpg", "JPEG bytes");
    publish(std::string(kBooks) + "Registry/sam-wendell/questions/q-1.md", "---\nquestion: Which?\n---\n");
    publish("generate/photos/manifests/sam-wendell.yaml", "- file: IMG_1\n  era: 2019\n");
    publish("generate/photos/library/sam-wendell/2019/IMG_1.jpg", "photo bytes");
    publish("generate/audio/manifests/sam-wendell.yaml", "- file: memo-01\n");
    publish("fixtures/dezozodirud/audio/memo-01.m4a", "audio bytes");
  }

  void publish(const std::string& path, std::string_view text) { dir.write("host/" + kRepo + path, text); }
  // The manifest: the March note with its size and hash, the rest bare.
  void publish_manifest(std::string extra = "") {
    const std::string march = std::string(kBooks) + "Notes/bookkeeping/rovu/2025-03/summary.md";
    publish(std::string(kBooks) + "MANIFEST.txt",
            "# the period-close fixture\n" + march + " 8 " + platform::sha256_hex("# March\n") + "\n" +
                std::string(kBooks) + "Notes/bookkeeping/rovu/2025-04/summary.md\n" + std::string(kBooks) +
                "Notes/bookkeeping/rovu/2025-04/receipt.jpg\n" + std::string(kBooks) +
                "Registry/sam-wendell/questions/q-1.md\n" + extra);
  }
  DemoProvisionReply run(bool photos) {
    return provision_demo_vault({.photos = photos, .into_active_vault = false},
                                {.home = dir / "home", .app_cache = dir / "cache"});
  }
  fs::path cached(std::string_view path) const { return dir / "cache/DemoCache/sam-wendell" / path; }
  fs::path vault() const { return dir / "home/Tallyfern Demo"; }

  const std::string kRepo = "quillmoor-ai/demo-identities/main/";
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  qm::testing::HostedDataStandin host{"dataset", dir / "host-run", dir / "host"};
};

TEST_F(DemoProvision, BuildsTheDemoVaultAndFetchesOnlyWhatChangedTheNextTime) {
  publish_manifest();
  DemoProvisionReply first = run(true);
  ASSERT_EQ(first.status, 200u) << json::to_text(first.answer);
  EXPECT_EQ(json::to_text(first.answer),
            R"({"audio":1,"fetched":4,"latest_books":"rovu","latest_period":"2025-04","ok":true,"periods":2,)"
            R"("photos":1,"pruned":0,"questions":1,"skipped":0,"vault":")" +
                vault().string() + R"("})");
  EXPECT_EQ(qm::testing::TempDir::read(vault() / "Notes/bookkeeping/rovu/2025-04/receipt.jpg"), "JPEG bytes");
  EXPECT_TRUE(fs::is_regular_file(vault() / "Registry/sam-wendell/questions/q-1.md"));
  EXPECT_TRUE(fs::is_regular_file(vault() / ".tallyfern/config.json"));
  EXPECT_EQ(qm::testing::TempDir::read(cached("generate/photos/library/sam-wendell/2019/IMG_1.jpg")), "photo bytes");
  EXPECT_EQ(qm::testing::TempDir::read(cached("fixtures/dezozodirud/audio/memo-01.m4a")), "audio bytes");

  // A cached fixture file the dataset no longer lists goes; the March note
  // (its hash matches) and the receipt (media) are kept; the other notes
  // come again; no photo or recording is fetched twice.
  dir.write("cache/DemoCache/sam-wendell/" + std::string(kBooks) + "Notes/bookkeeping/rovu/2025-01/old.md", "old");
  DemoProvisionReply second = run(true);
  ASSERT_EQ(second.status, 200u) << json::to_text(second.answer);
  EXPECT_EQ(second.answer["fetched"].as_u64(), 2u);
  EXPECT_EQ(second.answer["skipped"].as_u64(), 2u);
  EXPECT_EQ(second.answer["photos"].as_u64(), 0u);
  EXPECT_EQ(second.answer["audio"].as_u64(), 0u);
  EXPECT_FALSE(fs::exists(cached(std::string(kBooks) + "Notes/bookkeeping/rovu/2025-01/old.md")));

  // The dataset withdrawn: the cache serves as it is.
  fs::remove(dir / ("host/" + kRepo + std::string(kBooks) + "MANIFEST.txt"));
  DemoProvisionReply offline = run(false);
  ASSERT_EQ(offline.status, 200u) << json::to_text(offline.answer);
  EXPECT_EQ(offline.answer["fetched"].as_u64(), 0u);
  EXPECT_EQ(offline.answer["skipped"].as_u64(), 0u);
}

TEST_F(DemoProvision, ADamagedOrUnsafeMirrorIsRefusedAndNothingLandsOutsideTheCache) {
  struct Case {
    std::string manifest_extra;
    std::string why;
  };
  const std::string ledger = std::string(kBooks) + "Notes/bookkeeping/rovu/2025-04/ledger.md";
  publish(ledger, "# April\n");
  const Case cases[] = {
      // The host's file does not match the size and hash the manifest lists.
      {ledger + " 9 " + platform::sha256_hex("# April!\n") + "\n",
       "could not fetch the demo dataset: " + ledger + ": got 8 bytes, the manifest lists 9"},
      {ledger + " 8 " + std::string(64, '0') + "\n", "could not fetch the demo dataset: " + ledger +
                                                         ": its SHA-256 is " + platform::sha256_hex("# April\n") +
                                                         ", the manifest lists " + std::string(64, '0')},
      {"../../outside.md\n",
       "could not fetch the demo dataset: ../../outside.md: not a relative path inside the dataset"},
      {"/etc/passwd\n", "could not fetch the demo dataset: /etc/passwd: not a relative path inside the dataset"},
      {std::string(kBooks) + "missing.md\n",
       "could not fetch the demo dataset: " + std::string(kBooks) + "missing.md: HTTP 404"},
  };
  for (const Case& c : cases) {
    publish_manifest(c.manifest_extra);
    DemoProvisionReply reply = run(false);
    EXPECT_EQ(reply.status, 502u) << c.manifest_extra;
    EXPECT_EQ(json::to_text(reply.answer), R"({"ok":false,"why":)" + json::to_text(json::Value(c.why)) + "}");
    EXPECT_FALSE(fs::exists(vault())) << c.manifest_extra;
    EXPECT_FALSE(fs::exists(dir / "cache/DemoCache/outside.md"));
  }
  // The damaged file never took the place of a good one.
  EXPECT_FALSE(fs::exists(cached(ledger)));
  EXPECT_FALSE(fs::exists(cached(ledger + ".part")));

  // A mirror that holds only the LFS pointer of a media file: refused.
  publish_manifest();
  fs::remove(cached(std::string(kBooks) + "Notes/bookkeeping/rovu/2025-04/receipt.jpg"));
  publish(std::string(kBooks) + "Notes/bookkeeping/rovu/2025-04/receipt.jpg",
          "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 10\n");
  DemoProvisionReply pointer = run(false);
  EXPECT_EQ(pointer.status, 502u);
  EXPECT_EQ(pointer.answer["why"].as_string(), "could not fetch the demo dataset: " + std::string(kBooks) +
                                                   "Notes/bookkeeping/rovu/2025-04/receipt.jpg: got an LFS pointer, "
                                                   "not the file \u2014 wrong host");
}

TEST_F(DemoProvision, MissingManifestsAreToldApart) {
  // No dataset on a first run: nothing to seed.
  DemoProvisionReply none = run(false);
  EXPECT_EQ(none.status, 502u);
  EXPECT_EQ(json::to_text(none.answer),
            R"({"fetched":0,"ok":false,"skipped":0,"why":"the dataset fetched but contained no periods to seed"})");

  // No photo or audio manifest: the vault is still built, with none of them.
  publish_manifest();
  fs::remove(dir / ("host/" + kRepo + "generate/photos/manifests/sam-wendell.yaml"));
  fs::remove(dir / ("host/" + kRepo + "generate/audio/manifests/sam-wendell.yaml"));
  std::vector<std::string> warnings;
  log::set_sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) warnings.emplace_back(message);
  });
  DemoProvisionReply built = run(true);
  log::set_sink({});
  ASSERT_EQ(built.status, 200u) << json::to_text(built.answer);
  EXPECT_EQ(built.answer["photos"].as_u64(), 0u);
  EXPECT_EQ(built.answer["audio"].as_u64(), 0u);
  // The missing photos are worth a warning; recordings not yet published are not.
  EXPECT_EQ(warnings, (std::vector<std::string>{"demo photos: photo manifest: HTTP 404"}));

  // A photo manifest whose era leads out of the library fetches nothing.
  publish("generate/photos/manifests/sam-wendell.yaml", "- file: IMG_1\n  era: ../../../../escape\n");
  DemoProvisionReply escaped = run(true);
  EXPECT_EQ(escaped.status, 200u);
  EXPECT_EQ(escaped.answer["photos"].as_u64(), 0u);
  EXPECT_FALSE(fs::exists(dir / "cache/escape"));
}

}  // namespace
}  // namespace qm::services::demo
