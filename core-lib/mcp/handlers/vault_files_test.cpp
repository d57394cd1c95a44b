// File-name patterns, finding files under the vault, exploring a folder, and
// the entity tools on a real index and real entity files.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core-lib/mcp/handlers/entities.h"
#include "core-lib/mcp/handlers/listing_helpers.h"
#include "core-lib/mcp/handlers/support.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/mcp/handlers/vault_files.h"
#include "core-lib/services/registry_index/testing/query_fixture.h"
#include "platform/testing/scoped_env.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::is_error;
using testing::text;

TEST(NamePattern, WildcardsStopAtSlashesAndCaseCounts) {
  struct Case {
    std::string pattern, name;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {"*.md", "notes.md", true},
           {"*.md", ".md", true},
           {"*.md", "a/notes.md", false},
           {"*.md", "notes.MD", false},
           {"q-????????"
            "-*",
            "q-20260304-x.md", true},
           {"a?c", "a/c", false},
           {"a*c", "a/bc", false},
           {"a?c", "abc", true},
           {"a?c", "ac", false},
           {"", "", true},
           {"", "a", false},
           {"*", "", true},
           {"*", "any name", true},
           {"*", "a/b", false},
           {"**", "abc", true},
           {"a**c", "a/c", false},
           {"*/*.md", "x/y.md", true},
           {"*b*b*", "abab", true},
           {"*x", "aaa", false},
       })
    EXPECT_EQ(match_name_pattern(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  // Many stars against a long name that almost matches end at once.
  const std::string name(20000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(match_name_pattern("*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ListingHelpers, CloudIdentifiersMatchByKeyUnderAnotherPrefix) {
  struct Case {
    std::string candidate, key, reference;
    bool match;
  };
  for (const Case& c : std::vector<Case>{{"icloud:abc:12345678", "12345678", "local:x:12345678", true},
                                         {"icloud:abc:12345678", "12345678", "icloud:zz", false},
                                         {"icloud:abc:12345678", "12345678", "icloud", false},
                                         {"a:b:1234567", "1234567", "c", false},
                                         {":b:12345678", "12345678", "c", false},
                                         {"a:12345678", "12345678", "c", false}})
    EXPECT_EQ(same_key_other_prefix(c.candidate, c.key, c.reference), c.match) << c.candidate << " / " << c.reference;
}

class VaultFiles : public ::testing::Test {
 protected:
  VaultFiles() {
    env.set("HOME", (dir / "home").string());
    env.unset("QM_UNATTENDED_SESSION");
    fs::create_directories(dir / "home");
    server.registry_dir = vault / "Registry";
    server.config_path = dir / "config" / "config.json";
    fs::create_directories(server.registry_dir);
    fs::create_directories(server.config_path.parent_path());
  }
  void file(const fs::path& relative, std::string_view text, int age_seconds) {
    const fs::path path = vault / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  }
  qm::testing::ScopedEnv env;
  qm::testing::TempDir dir;
  fs::path vault = dir / "vault";
  ToolServer server;
};

TEST_F(VaultFiles, FindListsMatchingFilesNewestFirstOutsideToolFolders) {
  file("top.md", "12345", 30);
  file("Notes/new.md", "1", 10);
  file("Notes/deep/er/old.md", "12", 50);
  file("Notes/readme.MD", "x", 5);
  for (std::string_view skipped : {".git/a.md", ".obsidian/b.md", "node_modules/c.md"}) file(skipped, "x", 1);
  file(".Git/walked.md", "x", 40);
  fs::create_symlink(dir.path(), vault / "Notes/link-out");
  const std::string root = vault.string();

  EXPECT_EQ(text(find_vault_files(server, {std::string("*.md"), std::nullopt, std::nullopt, std::nullopt})),
            "## 4 match(es) for `*.md`\n\nNotes/new.md  (1 bytes)\ntop.md  (5 bytes)\n.Git/walked.md  (1 bytes)\n"
            "Notes/deep/er/old.md  (2 bytes)");
  EXPECT_EQ(
      text(find_vault_files(server, {std::string("*.md"), std::string("deep"), std::string("Notes"), codec::Usize{0}})),
      "## 1 match(es) for `*.md`\n\nNotes/deep/er/old.md  (2 bytes)");
  EXPECT_EQ(
      text(find_vault_files(server, {std::string("*.md"), std::nullopt, std::nullopt, codec::Usize{0}})),
      "## 4 match(es) for `*.md`\n\nNotes/new.md  (1 bytes)\n\n(showing 1 of 4 matches, newest first \u2014 raise "
      "`limit` for more)");
  EXPECT_EQ(text(find_vault_files(server, {std::string("x*"), std::string("abc"), std::nullopt, std::nullopt})),
            "No files matching name=x* path_contains=abc under " + root);
  // The link is listed as itself, never followed.
  EXPECT_NE(text(find_vault_files(server, {std::string("link-*"), std::nullopt, std::nullopt, std::nullopt}))
                .find("Notes/link-out"),
            std::string::npos);
  ToolAnswer above = find_vault_files(server, {std::nullopt, std::nullopt, std::string(".."), std::nullopt});
  EXPECT_TRUE(is_error(above));
  ToolAnswer linked =
      find_vault_files(server, {std::nullopt, std::nullopt, std::string("Notes/link-out"), std::nullopt});
  EXPECT_TRUE(is_error(linked)) << text(linked);
}

TEST_F(VaultFiles, ExploreLooksOnlyWhereTheGuardAllows) {
  file("Notes/a.md", "hello", 10);
  file("Notes/sub/b.md", "hi", 10);
  file("Notes/sub/deeper/c.md", "x", 10);
  const std::string listing =
      text(explore_path(server, {"Notes", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_NE(listing.find(" lines=5 showing=1-5]\n" + (vault / "Notes").string() + "/\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("  sub/  "), std::string::npos) << listing;
  EXPECT_NE(listing.find("    b.md  2B  "), std::string::npos) << listing;
  EXPECT_NE(listing.find("    deeper/"), std::string::npos);
  EXPECT_EQ(listing.find("c.md"), std::string::npos);  // below the depth
  // A budget too small for one line still shows one, and says where to go on.
  const std::string paged =
      text(explore_path(server, {"Notes", codec::Usize{1}, codec::Usize{5}, true, codec::Usize{1}}));
  EXPECT_NE(paged.find(" lines=6 showing=2-2]\n"), std::string::npos) << paged;
  EXPECT_TRUE(paged.ends_with("use offset=2]")) << paged;
  EXPECT_TRUE(is_error(explore_path(server, {"../..", std::nullopt, std::nullopt, std::nullopt, std::nullopt})));
  ToolAnswer ssh =
      explore_path(server, {(dir / "home" / ".ssh").string(), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_TRUE(is_error(ssh)) << text(ssh);
  EXPECT_NE(
      text(explore_path(server, {"Notes/a.md", std::nullopt, std::nullopt, std::nullopt, std::nullopt})).find("a.md"),
      std::string::npos);
}

// Inside the agents' fence the application's folders are read-only: the
// listing is cached in the vault's .tmp, which a round may write and read.
TEST_F(VaultFiles, ExploreInsideTheFenceCachesInTheVaultsScratchFolder) {
  file("Notes/a.md", "hello", 10);
  env.set("QM_SANDBOXED", "1");
  const std::string listing =
      text(explore_path(server, {"Notes", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  const std::string folder = (vault / ".tmp" / "explore-cache").string() + "/";
  const std::size_t at = listing.find(" file=" + folder);
  ASSERT_NE(at, std::string::npos) << listing;
  const std::string file = listing.substr(at + 6, listing.find(' ', at + 6) - at - 6);
  EXPECT_NE(qm::testing::TempDir::read(file).find("a.md"), std::string::npos) << file;
}

// Paths that read as inside the vault, or as a harmless folder, but that the
// kernel opens elsewhere.
TEST_F(VaultFiles, ExploreJudgesThePlaceThePathReallyOpens) {
  file("Notes/a.md", "hello", 10);
  fs::create_directories(dir / "home/.ssh");
  std::ofstream(dir / "home/.ssh/id_test") << "key";
  fs::create_directories(dir / "elsewhere/inner");
  fs::create_symlink(dir / "elsewhere", vault / "link-outside");
  fs::create_symlink(dir / "elsewhere/inner", vault / "Notes/link-inner");
  const std::string ssh = (dir / "home/.ssh").string();
  const std::string v = vault.string();
  const std::string cases[] = {
      // the link first, then "..": the folder that holds its target
      v + "/link-outside/../home/.ssh",
      "Notes/link-inner/../../home/.ssh",
      // a NUL cuts the path the file system sees short of what follows
      ssh + std::string(1, '\0') + "/../../../vault/Notes",
      std::string("Notes") + std::string(1, '\0'),
      "/proc/self/environ",
      "/proc/self",
      "/dev/fd/0",
      "/proc/" + std::to_string(::getpid()) + "/environ",
      "/proc/thread-self/environ",
  };
  for (const std::string& path : cases) {
    ToolAnswer answer = explore_path(server, {path, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_TRUE(is_error(answer)) << path << "\n" << text(answer);
    EXPECT_EQ(text(answer).find("id_test"), std::string::npos) << path;
  }
  // A link inside the vault that ends inside it still works.
  fs::create_symlink(vault / "Notes", vault / "notes-link");
  EXPECT_NE(
      text(explore_path(server, {v + "/notes-link/../Notes", std::nullopt, std::nullopt, std::nullopt, std::nullopt}))
          .find("a.md"),
      std::string::npos);
  EXPECT_FALSE(
      is_error(explore_path(server, {"/proc/cpuinfo", std::nullopt, std::nullopt, std::nullopt, std::nullopt})));
}

class EntityTools : public index::testing::QueryFixture {
 protected:
  EntityTools() {
    server.index_path = db_path;
    server.registry_dir = registry;
    server.config_path = dir / "config.json";
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = dir.path().string();
    config.identities.push_back(
        {.id = "me", .display_name = "Me", .created_at = "", .is_default = true, .demo_dataset_root = std::nullopt});
    config.active_identity_id = "me";
    EXPECT_TRUE(save_app_config(server.config_path, config));
    fs::create_directories(registry / "me/people");
    std::ofstream(registry / "me/people/ann.md")
        << "---\nname: Ann\naliases:\n  - Annie\nis_me: false\n---\n\nOld notes.\n";
  }
  ToolServer server;
};

TEST_F(EntityTools, ListsReadAndChangeEntities) {
  EXPECT_EQ(text(list_people_entities(server)),
            "No person entities found. Open the app and click 'Generate Entities' to create them from Apple Photos "
            "face clusters.");
  add("entities", {{"file_path", (registry / "me/people/ann.md").string()},
                   {"entity_type", std::string("person")},
                   {"name", std::string("Ann")},
                   {"slug", std::string("ann")},
                   {"date_start", std::string("2020")},
                   {"asset_count", std::int64_t{3}}});
  add("entities", {{"file_path", std::string("/gone/bob.md")},
                   {"entity_type", std::string("person")},
                   {"name", std::string("Bob")},
                   {"slug", std::string("bob")},
                   {"date_start", std::string("2019")},
                   {"date_end", std::string("2021")},
                   {"asset_count", std::int64_t{9}},
                   {"confidence", std::string("high")}});
  EXPECT_EQ(text(list_people_entities(server)),
            "## People (2 entities)\n\nBob (bob) \u2014 9 photos, 2019 \u2013 2021 [high]\nAnn (ann) \u2014 3 photos, "
            "2020 \u2013 present [unknown]");
  EXPECT_TRUE(
      text(get_entity(server, {"ann"}))
          .starts_with("## Entity: ann (" + (registry / "me/people/ann.md").string() + ")\n\n---\nname: Ann\n"));
  EXPECT_TRUE(text(get_entity(server, {"bob"}))
                  .starts_with("Entity 'bob' is indexed but file could not be read at /gone/bob.md: "));
  EXPECT_TRUE(text(get_entity(server, {"x' OR 1=1 --"})).starts_with("Entity 'x' OR 1=1 --' not found in the index."));

  EXPECT_EQ(text(update_entity(server, {"people", "ann", "aliases", "Annie, A"})),
            "Updated people/ann.md: aliases = Annie, A");
  EXPECT_EQ(text(update_entity(server, {"people", "ann", "is_me", ""})), "Updated people/ann.md: is_me = (cleared)");
  EXPECT_EQ(qm::testing::TempDir::read(registry / "me/people/ann.md"),
            "---\nname: Ann\naliases: [\"Annie\", \"A\"]\n---\n\nOld notes.\n");
  EXPECT_TRUE(
      text(update_entity(server, {"people", "ann", "name", "Eve"})).starts_with("Field 'name' is not editable."));
  EXPECT_TRUE(text(update_entity(server, {"people", "../ann", "groups", "x"})).starts_with("Invalid slug"));
  EXPECT_TRUE(
      text(update_entity(server, {"secrets", "ann", "groups", "x"})).starts_with("Invalid entity type 'secrets'"));
  EXPECT_EQ(text(update_entity_notes(server, {"people", "ann", "  New n\u00f6tes \n"})),
            "Updated notes for people/ann.md (14 chars)");
  EXPECT_EQ(qm::testing::TempDir::read(registry / "me/people/ann.md"),
            "---\nname: Ann\naliases: [\"Annie\", \"A\"]\n---\n\nNew n\u00f6tes\n");
  exec("DROP TABLE entities");
  EXPECT_EQ(text(list_group_entities(server)),
            "entities table not found \u2014 open the app to trigger schema migration, then generate entities.");
}

TEST_F(EntityTools, ANoteLinkedOutOfTheVaultIsNotRewritten) {
  qm::testing::TempDir elsewhere;
  const fs::path secret = elsewhere.write("eve.md", "---\nname: Eve\n---\nkeep\n");
  fs::create_symlink(secret, registry / "me/people/eve.md");
  const std::string refused = "Refusing to change " + (registry / "me/people/eve.md").string() + ": it leads to " +
                              secret.string() + ", outside the vault";
  EXPECT_EQ(text(update_entity(server, {"people", "eve", "aliases", "x"})), refused);
  EXPECT_EQ(text(update_entity_notes(server, {"people", "eve", "x"})), refused);
  EXPECT_EQ(qm::testing::TempDir::read(secret), "---\nname: Eve\n---\nkeep\n");
  // Nor read, when the index still names it.
  add("entities", {{"file_path", (registry / "me/people/eve.md").string()},
                   {"entity_type", std::string("person")},
                   {"name", std::string("Eve")},
                   {"slug", std::string("eve")}});
  EXPECT_EQ(text(get_entity(server, {"eve"})), "Entity 'eve' is indexed but file could not be read at " +
                                                   (registry / "me/people/eve.md").string() + ": Refusing to read " +
                                                   (registry / "me/people/eve.md").string() + ": it leads to " +
                                                   secret.string() + ", outside the vault");
}

}  // namespace
}  // namespace qm::mcp::handlers
