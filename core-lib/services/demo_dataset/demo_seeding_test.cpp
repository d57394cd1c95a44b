#include <gtest/gtest.h>

#include <algorithm>

#include "core-lib/services/demo_dataset/dataset_manifest.h"
#include "core-lib/services/demo_dataset/demo_config.h"
#include "core-lib/services/demo_dataset/demo_household.h"
#include "core-lib/services/demo_dataset/demo_photo_prune.h"
#include "core-lib/services/demo_dataset/demo_vault.h"
#include "core-lib/services/registry_index/test_support.h"
#include "core/models/config_codec.h"
#include "platform/sha256.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::demo {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;
using SeedStrings = std::vector<std::string>;

SeedStrings sorted_files(const fs::path& root) {
  SeedStrings out = list_files_relative(root);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DemoConfig, PersonVaultTextIsExact) {
  EXPECT_EQ(demo_vault_config_json("C:\\Users\\sam\\Demo", "/cache/sam-wendell", "2026-01-02T03:04:05+00:00"),
            R"json({
  "active_identity_id": "sam-wendell",
  "cloud_sources": [
    {
      "content_types": [
        "photos"
      ],
      "created_at": "2026-01-02T03:04:05+00:00",
      "id": "icloud",
      "identity_id": "sam-wendell",
      "known_tokens": [],
      "label": "iCloud (demo)",
      "last_seen": "2026-01-02T03:04:05+00:00",
      "provider": "icloud"
    }
  ],
  "features": {
    "caption_photos": false,
    "capture_breadcrumbs": false,
    "capture_photos": true,
    "capture_time_logs": false,
    "capture_videos": false,
    "capture_voice_memos": false,
    "claude_code": true,
    "generate_rollups": true,
    "time_reporting": false,
    "transcribe_audio": true
  },
  "full_disk_access_granted": false,
  "identities": [
    {
      "created_at": "2026-01-02T03:04:05+00:00",
      "demo_dataset_root": "/cache/sam-wendell",
      "display_name": "Sam Wendell (Demo)",
      "id": "sam-wendell",
      "is_default": true
    }
  ],
  "onboarding_complete": true,
  "onboarding_step": 0,
  "photos_permission_granted": false,
  "quillmoor_path": "C:\\Users\\sam\\Demo",
  "selected_assets": []
})json");
}

TEST(DemoConfig, HouseholdTextIsExact) {
  EXPECT_EQ(household_demo_config_json("/home/p/Pennyrook Demo", ""), R"json({
  "active_identity_id": "wendell-osei",
  "features": {
    "caption_photos": false,
    "capture_breadcrumbs": false,
    "capture_photos": false,
    "capture_time_logs": false,
    "capture_videos": false,
    "capture_voice_memos": false,
    "claude_code": false,
    "generate_rollups": false,
    "time_reporting": false,
    "transcribe_audio": false
  },
  "full_disk_access_granted": false,
  "identities": [
    {
      "created_at": "",
      "display_name": "Wendell-Osei (made up)",
      "id": "wendell-osei",
      "is_default": true
    }
  ],
  "onboarding_complete": true,
  "onboarding_step": 0,
  "photos_permission_granted": false,
  "quillmoor_path": "/home/p/Pennyrook Demo",
  "selected_assets": []
})json");
}

TEST(DemoConfig, ReadsBackAsTheDemoSettings) {
  auto read = models::app_config_from_json_text(demo_vault_config_json("/v", "/d", "t"));
  ASSERT_TRUE(read) << read.error().display();
  models::AppConfig expected;
  expected.onboarding_complete = true;
  expected.quillmoor_path = "/v";
  expected.identities = {{"sam-wendell", "Sam Wendell (Demo)", "t", true, "/d"}};
  expected.active_identity_id = "sam-wendell";
  models::CloudSource source;
  source.id = "icloud";
  source.identity_id = "sam-wendell";
  source.provider = "icloud";
  source.label = "iCloud (demo)";
  source.content_types = {"photos"};
  source.created_at = source.last_seen = "t";
  expected.cloud_sources = {source};
  expected.features = models::AppFeatures{
      .capture_photos = true, .transcribe_audio = true, .generate_rollups = true, .claude_code = true};
  EXPECT_EQ(read->onboarding_complete, expected.onboarding_complete);
  EXPECT_EQ(read->onboarding_step, 0);
  EXPECT_EQ(read->quillmoor_path, expected.quillmoor_path);
  EXPECT_EQ(read->identities, expected.identities);
  EXPECT_EQ(read->active_identity_id, expected.active_identity_id);
  EXPECT_EQ(read->cloud_sources, expected.cloud_sources);
  EXPECT_EQ(read->features, expected.features);
  EXPECT_TRUE(read->selected_assets.empty());
}

TEST(DemoVault, PrepareMakesFoldersAndWritesTheConfigurationOnce) {
  TempDir dir;
  const fs::path vault = dir / "Demo";
  dir.write("Demo/.tallyfern/config.json.tmp", "left by an interrupted run");
  ASSERT_TRUE(prepare_demo_vault(vault, dir / "cache", "t"));
  for (const char* folder : {"Registry", "Notes", "Media"}) EXPECT_TRUE(fs::is_directory(vault / folder)) << folder;
  EXPECT_EQ(TempDir::read(vault / ".tallyfern/config.json"), demo_vault_config_json(vault, dir / "cache", "t"));
  EXPECT_FALSE(fs::exists(vault / ".tallyfern/config.json.tmp"));

  dir.write("Demo/.tallyfern/config.json", "{\"edited\": true}");  // the person's own edit
  ASSERT_TRUE(prepare_demo_vault(vault, dir / "cache", "later"));
  EXPECT_EQ(TempDir::read(vault / ".tallyfern/config.json"), "{\"edited\": true}");

  // A vault of an older edition keeps its settings folder.
  fs::create_directories(dir / "Old/.pennyrook");
  ASSERT_TRUE(prepare_demo_vault(dir / "Old", dir / "cache", "t"));
  EXPECT_TRUE(fs::exists(dir / "Old/.pennyrook/config.json"));
  EXPECT_FALSE(fs::exists(dir / "Old/.tallyfern"));
}

TEST(DemoVault, CopyAndListHelpers) {
  TempDir dir;
  dir.write("src/a.txt", "a");
  dir.write("src/sub/b.txt", "b");
  fs::create_directories(dir / "src/empty");
  fs::create_symlink("/etc/hostname", dir / "src/link");  // never followed into the copy
  ASSERT_TRUE(copy_tree(dir / "src", dir / "dst/deep"));
  EXPECT_EQ(sorted_files(dir / "dst/deep"), (SeedStrings{"a.txt", "sub/b.txt"}));
  EXPECT_TRUE(fs::is_directory(dir / "dst/deep/empty"));
  ASSERT_TRUE(copy_tree(dir / "src/a.txt", dir / "one/two/a.txt"));
  EXPECT_EQ(TempDir::read(dir / "one/two/a.txt"), "a");
  // A link at the destination is replaced, not written through.
  dir.write("outside.txt", "keep");
  fs::create_symlink(dir / "outside.txt", dir / "one/two/b.txt");
  ASSERT_TRUE(copy_tree(dir / "src/sub/b.txt", dir / "one/two/b.txt"));
  EXPECT_EQ(TempDir::read(dir / "outside.txt"), "keep");
  EXPECT_EQ(TempDir::read(dir / "one/two/b.txt"), "b");
  EXPECT_FALSE(copy_tree(dir / "missing", dir / "x"));

  auto entries = list_folder_with_children(dir / "src");
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (FolderEntry{"a.txt", false, {}}));
  EXPECT_EQ(entries[1], (FolderEntry{"empty", true, {}}));
  EXPECT_EQ(entries[2], (FolderEntry{"link", false, {}}));
  EXPECT_EQ(entries[3], (FolderEntry{"sub", true, {"b.txt"}}));
  EXPECT_TRUE(list_folder_with_children(dir / "missing").empty());
}

TEST(DemoVault, QuestionCardsReplaceTheHouseholdsFolder) {
  TempDir dir;
  const fs::path fixture = dir / "fixture";
  dir.write("fixture/Registry/sam-wendell/questions/a.md", "A");
  dir.write("fixture/Registry/sam-wendell/questions/b.MD", "B");
  dir.write("fixture/Registry/sam-wendell/questions/notes.txt", "N");
  fs::create_directories(fixture / "Registry/sam-wendell/questions/sub.md");
  dir.write("vault/Registry/wendell-osei/questions/old.md", "old");
  auto copied = copy_demo_question_cards(fixture, dir / "vault");
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, 1u);
  EXPECT_EQ(sorted_files(dir / "vault/Registry/wendell-osei/questions"), (SeedStrings{"a.md"}));

  TempDir other;
  other.write("vault/Registry/wendell-osei/questions/mine.md", "mine");
  auto none = copy_demo_question_cards(other / "fixture", other / "vault");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_TRUE(fs::exists(other / "vault/Registry/wendell-osei/questions/mine.md"));
}

// A household fixture in a dataset cache.
class HouseholdSeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture("Notes/money/reports/2025-09.md", "r");
    fixture("Notes/money/reports/2025-11.md.md", "r");
    fixture("Notes/money/reports/2025-10.md", "r");
    fixture("Notes/money/reports/summary.md", "r");
    for (const char* row : {"2025-01.md", "2025-02", "2025-13.md", "summary.md"})
      fixture(std::string("Notes/money/rows/") + row, "x");
    fixture("Notes/money/phone/p.md", "phone");
    fixture("README.md", "# Household\n");
    fixture("Registry/sam-wendell/questions/q-1.md", "q");
  }
  void fixture(const std::string& rel, std::string_view text) {
    dir.write("cache/" + std::string(kHouseholdFixture) + "/" + rel, text);
  }
  fs::path cache() const { return dir / "cache"; }
  fs::path vault() const { return household_demo_vault_dir(dir.path()); }

  TempDir dir;
};

TEST_F(HouseholdSeedTest, SeedsSummarisesAndReseedsItsOwnVault) {
  EXPECT_EQ(household_dataset_cache_dir("/b"), fs::path("/b/DemoCache/wendell-osei"));
  EXPECT_EQ(vault(), dir / "Pennyrook Demo");
  auto seeded = seed_demo_household(cache(), vault());
  ASSERT_TRUE(seeded) << seeded.error().display();
  EXPECT_EQ(*seeded, (HouseholdSeedSummary{"2025-11", 4, 2, 1}));
  EXPECT_TRUE(demo_household_present(vault()));
  EXPECT_EQ(TempDir::read(vault() / ".pennyrook/demo-household"),
            "This folder is Pennyrook's made-up demo household. None of it is real.\n");
  EXPECT_FALSE(fs::exists(vault() / "Notes/money/phone"));
  EXPECT_EQ(TempDir::read(vault() / "README.md"), "# Household\n");
  EXPECT_TRUE(fs::exists(vault() / "Registry/wendell-osei/questions/q-1.md"));
  const std::string config = TempDir::read(vault() / ".pennyrook/config.json");
  EXPECT_TRUE(config.starts_with("{\n  \"active_identity_id\": \"wendell-osei\""));
  EXPECT_TRUE(config.find("\"created_at\": \"20") != std::string::npos && config.find("+00:00\"") != std::string::npos)
      << config;

  dir.write("Pennyrook Demo/.pennyrook/config.json", "{\"edited\": 1}");
  dir.write("Pennyrook Demo/Notes/money/added.md", "mine");
  ASSERT_TRUE(seed_demo_household(cache(), vault()));
  EXPECT_EQ(TempDir::read(vault() / ".pennyrook/config.json"), "{\"edited\": 1}");
  EXPECT_FALSE(fs::exists(vault() / "Notes/money/added.md"));
}

TEST_F(HouseholdSeedTest, NeverTouchesAVaultThatIsNotTheHouseholds) {
  struct Case {
    const char* what;
    const char* file;
    const char* error_tail;
  };
  for (const Case& c : {Case{"money folder", "Notes/money/budget.md",
                             " already holds a money folder that is not the "
                             "made-up household; it was left alone"},
                        Case{"own notes", "Notes/diary.md",
                             " already holds files that are not the made-up household; "
                             "it was left alone"},
                        Case{"marker is a folder", ".pennyrook/demo-household/x",
                             " already holds files that are not "
                             "the made-up household; it was left alone"}}) {
    SCOPED_TRACE(c.what);
    TempDir person;
    person.write(std::string("vault/") + c.file, "mine");
    const SeedStrings before = sorted_files(person / "vault");
    auto r = seed_demo_household(cache(), person / "vault");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), (person / "vault").string() + c.error_tail);
    EXPECT_EQ(sorted_files(person / "vault"), before);
    EXPECT_FALSE(demo_household_present(person / "vault"));
  }
}

TEST_F(HouseholdSeedTest, ReportsDecideWhetherAnythingArrived) {
  fs::remove_all(cache() / kHouseholdFixture / "Notes/money/reports");
  EXPECT_EQ(seed_demo_household(cache(), vault()).error().display(), "the household arrived without any reports");
  EXPECT_FALSE(fs::exists(vault()));
  fixture("Notes/money/reports/notes.txt", "n");
  auto only_notes = seed_demo_household(cache(), vault());
  ASSERT_TRUE(only_notes);
  EXPECT_EQ(only_notes->report_count, 1u);
  EXPECT_FALSE(only_notes->latest_report_month);
}

TEST(DemoLabels, MonthsAndPeriodPaths) {
  for (std::string_view good : {"2025-01", "2025-12", "0000-09"}) EXPECT_TRUE(is_month_label(good)) << good;
  for (std::string_view bad : {"2025-00", "2025-13", "2025-1", "2025-Q1", "2025-011", "20a5-01", "2025_01"})
    EXPECT_FALSE(is_month_label(bad)) << bad;
  const std::vector<FolderEntry> entries = {{"notes", true, {"a.md"}},
                                            {"2025-Q1", true, {}},
                                            {"books", true, {"x"}},
                                            {"index.md", false, {}},
                                            {"2025-01", true, {"r.md"}}};
  EXPECT_EQ(period_folder_paths(entries), (SeedStrings{"2025-01", "2025-Q1", "notes/a.md"}));
}

class BooksSeedTest : public ::testing::Test {
 protected:
  void book(const std::string& rel, std::string_view text = "x") {
    dir.write("cache/" + std::string(kBooksFixture) + "/" + rel, text);
  }
  fs::path cache() const { return dir / "cache"; }
  fs::path vault() const { return dir / "vault"; }
  TempDir dir;
};

TEST_F(BooksSeedTest, SeedsPeriodsPicksTheLatestAndRemovesStaleOnes) {
  book("Notes/bookkeeping/2025-03/a.md");
  book("Notes/bookkeeping/rovu/2025-04/b.md");
  book("Notes/bookkeeping/books/ledger.md");
  book("Notes/bookkeeping/round.md", "round");
  dir.write("vault/Notes/bookkeeping/2024-12/old.md", "stale");
  dir.write("vault/Notes/bookkeeping/2025-03/mine.md", "replaced");
  auto seeded = seed_period_close_books(cache(), vault());
  ASSERT_TRUE(seeded) << seeded.error().display();
  EXPECT_EQ(*seeded, (BooksSeedSummary{"rovu/2025-04", 2, 1}));
  EXPECT_EQ(sorted_files(vault() / "Notes/bookkeeping"),
            (SeedStrings{"2025-03/a.md", "books/ledger.md", "round.md", "rovu/2025-04/b.md"}));

  TempDir tie;
  tie.write("cache/" + std::string(kBooksFixture) + "/Notes/bookkeeping/2025-03/a.md", "x");
  tie.write("cache/" + std::string(kBooksFixture) + "/Notes/bookkeeping/rovu/2025-03/b.md", "x");
  EXPECT_EQ(seed_period_close_books(tie / "cache", tie / "vault")->latest_period, "rovu/2025-03");
}

TEST_F(BooksSeedTest, WithoutPeriodsNothingIsCopiedOrRemoved) {
  EXPECT_EQ(*seed_period_close_books(cache(), vault()), BooksSeedSummary{});
  EXPECT_FALSE(fs::exists(vault()));
  book("Notes/bookkeeping/round.md");
  book("Notes/bookkeeping/books/l.md");
  dir.write("vault/Notes/bookkeeping/2024-12/old.md", "kept");
  EXPECT_EQ(*seed_period_close_books(cache(), vault()), BooksSeedSummary{});
  EXPECT_EQ(sorted_files(vault() / "Notes/bookkeeping"), (SeedStrings{"2024-12/old.md"}));
}

TEST_F(BooksSeedTest, QuestionCardsReplaceOnlyEarlierPeriodCloseCards) {
  book("Registry/sam-wendell/questions/q-1.md", "new 1");
  book("Registry/sam-wendell/questions/q-5.md", "new 5");
  for (const char* f : {"q-1.md", "q-2.md", "note.md", "q-3.txt"})
    dir.write(std::string("vault/Registry/me/questions/") + f, "old");
  EXPECT_EQ(copy_period_close_question_cards(cache(), vault(), "sam-wendell", "me"), 2u);
  EXPECT_EQ(sorted_files(vault() / "Registry/me/questions"), (SeedStrings{"note.md", "q-1.md", "q-3.txt", "q-5.md"}));
  EXPECT_EQ(TempDir::read(vault() / "Registry/me/questions/q-1.md"), "new 1");
  for (std::string_view receiver : {"   ", "", "../../outside", ".."}) {
    EXPECT_EQ(copy_period_close_question_cards(cache(), vault(), "sam-wendell", receiver), 0u) << receiver;
  }
  EXPECT_FALSE(fs::exists(vault() / "Registry/   "));
  EXPECT_FALSE(fs::exists(dir / "outside"));
  EXPECT_EQ(copy_period_close_question_cards(cache(), vault(), "nobody", "me"), 0u);
}

TEST(DemoPhotoPrune, RemovesOnlyTheIdentitysRetiredPhotos) {
  index::testing::TempIndex index;
  TempDir dataset;
  auto id_of = [](std::string_view file) { return platform::sha256_hex(file).substr(0, 32); };
  auto note = [&](const std::string& name) {
    return index.dir.write("Registry/" + name + ".md", "---\n---\n").string();
  };
  auto row = [&](const std::string& path, const std::string& identity, const std::string& uuid) {
    index.exec("INSERT INTO registry_items (file_path, item_type, identity_id, photo_uuid) VALUES ('" + path +
               "', 'photo', '" + identity + "', " + (uuid.empty() ? "NULL" : "'" + uuid + "'") + ")");
  };
  const std::string a = note("a"), b = note("b"), c = note("c"), other = note("other"), none = note("none");
  row(a, "sam", id_of("a"));
  row(b, "sam", id_of("b"));
  row(c, "sam", id_of("c"));
  row(other, "someone", id_of("c"));
  row(none, "sam", "");
  row(index.dir.path().string() + "/Registry/gone.md", "sam", id_of("gone"));  // its note deleted by hand

  // No manifest, then an empty one: nothing is pruned.
  EXPECT_EQ(*prune_retired_demo_photos(dataset.path(), "sam", *index.index), 0u);
  dataset.write("generate/photos/manifests/sam.yaml", "[]\n");
  EXPECT_EQ(*prune_retired_demo_photos(dataset.path(), "sam", *index.index), 0u);
  EXPECT_EQ(index.query_int("SELECT COUNT(*) FROM registry_items"), 6);

  const std::string entry =
      "  era: e\n  datetime: '2020-01-01T00:00:00Z'\n  location: {name: n, lat: 0, lon: 0}\n  camera: c\n";
  dataset.write("generate/photos/manifests/sam.yaml", "- file: a\n" + entry + "- file: b\n" + entry);
  qm::testing::LogCapture logs;
  auto pruned = prune_retired_demo_photos(dataset.path(), "sam", *index.index);
  ASSERT_TRUE(pruned) << pruned.error().display();
  EXPECT_EQ(*pruned, 2u);
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(fs::exists(a) && fs::exists(b) && fs::exists(other) && fs::exists(none));
  EXPECT_EQ(index.query_text(
                "SELECT group_concat(file_path, ',') FROM (SELECT file_path FROM registry_items ORDER BY file_path)"),
            a + "," + b + "," + none + "," + other);
  EXPECT_EQ(*prune_retired_demo_photos(dataset.path(), "sam", *index.index), 0u);
  const auto lines = logs.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) {
                            return l.target == "quillmoor::services::transcription_workflow" &&
                                   l.message == "Demo photo prune: removed 2 assets retired from the sam manifest";
                          }),
            1);
}

}  // namespace
}  // namespace qm::services::demo
