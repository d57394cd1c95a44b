#include "core-lib/services/vault/skill_installer.h"

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "platform/files.h"
#include "platform/testing/kill_rounds.h"
#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

TEST(SkillOwnership, TheFirstSourceLineOfTheFrontMatterDecides) {
  struct Case {
    std::string_view text;
    std::string_view expected;
    bool ours;
  };
  const Case cases[] = {
      {"---\nname: x\nsource: corvel-works/tallyfern@0.1.3\n---\nbody", "corvel-works/tallyfern@", true},
      {"---\nsource: corvel-works/tallyfern@9.9\n---\n", "corvel-works/tallyfern@", true},
      {"---\r\nname: x\r\nsource: corvel-works/tallyfern@0.1.3\r\n---\r\n", "corvel-works/tallyfern@", true},
      {"---\nsource: \"corvel-works/tallyfern@0.1.3\"\n---\n", "corvel-works/tallyfern@", true},
      {"---\nsource:  ' corvel-works/tallyfern@0.1.3 ' \n---\n", "corvel-works/tallyfern@", true},
      {"---\nsource: someone/tallyfern@0.1.3\n---\n", "corvel-works/tallyfern@", false},
      {"---\nsource: corvel-works/tallyfern-fork@0.1.3\n---\n", "corvel-works/tallyfern@", false},
      {"---\nsource: corvel-works/quillmoor@0.11.0\n---\n", "corvel-works/quillmoor@0.11.0", true},
      {"---\nsource: corvel-works/quillmoor@0.11.1\n---\n", "corvel-works/quillmoor@0.11.0", false},
      {"---\nsource:\nsource: \"\"\nsource: corvel-works/tallyfern@1\n---\n", "corvel-works/tallyfern@", true},
      {"---\nsource: mine\nsource: corvel-works/tallyfern@1\n---\n", "corvel-works/tallyfern@", false},
      {"---\nname: x\n---\nsource: corvel-works/tallyfern@1\n", "corvel-works/tallyfern@", false},
      {"---\nsource: corvel-works/tallyfern@1\n", "corvel-works/tallyfern@", false},
      {"source: corvel-works/tallyfern@1\n", "corvel-works/tallyfern@", false},
      {"", "corvel-works/tallyfern@", false},
  };
  for (const Case& c : cases) EXPECT_EQ(skill_is_ours(c.text, c.expected), c.ours) << c.text;
  EXPECT_TRUE(skill_is_ours(brand_skill_md(), std::string(kSkillSourceOrganisation) + "/tallyfern@"));
}

TEST(SkillInstall, WritesRefreshesPrunesAndLeavesThePersonsSkillAlone) {
  TempDir vault;
  const fs::path skill = vault / ".claude/skills/helper";
  const std::string md = "---\nname: helper\nsource: corvel-works/helper@1.0\n---\nRun {{APP_CLI}} tool x\n";
  std::vector<SkillFile> refs = {{"references/a.md", "see {{APP_CLI}}"}, {"scripts/run.sh", "echo"}};
  ASSERT_TRUE(install_skill(vault.path(), "helper", md, "corvel-works/helper@", refs));
  EXPECT_EQ(TempDir::read(skill / "SKILL.md"),
            "---\nname: helper\nsource: corvel-works/helper@1.0\n---\nRun tallyfernd tool x\n");
  EXPECT_EQ(TempDir::read(skill / "references/a.md"), "see tallyfernd");
  EXPECT_EQ(TempDir::read(skill / "scripts/run.sh"), "echo");
  // Installed again as it stands (every start does): nothing is rewritten.
  const auto stamp = platform::file_stamp(skill / "SKILL.md");
  const auto ref_stamp = platform::file_stamp(skill / "references/a.md");
  ASSERT_TRUE(install_skill(vault.path(), "helper", md, "corvel-works/helper@", refs));
  EXPECT_EQ(platform::file_stamp(skill / "SKILL.md"), stamp);
  EXPECT_EQ(platform::file_stamp(skill / "references/a.md"), ref_stamp);

  // Owned: refreshed, and Markdown references it no longer lists go.
  vault.write(".claude/skills/helper/references/old.md", "stale");
  vault.write(".claude/skills/helper/references/keep.txt", "not markdown");
  vault.write(".claude/skills/helper/scripts/notes.md", "outside references");
  refs.erase(refs.begin());
  ASSERT_TRUE(install_skill(vault.path(), "helper", md, "corvel-works/helper@", refs));
  EXPECT_FALSE(fs::exists(skill / "references/old.md"));
  EXPECT_FALSE(fs::exists(skill / "references/a.md"));
  EXPECT_TRUE(fs::exists(skill / "references/keep.txt"));
  EXPECT_TRUE(fs::exists(skill / "scripts/notes.md"));
  fs::remove(skill / "references/keep.txt");
  ASSERT_TRUE(install_skill(vault.path(), "helper", md, "corvel-works/helper@", refs));
  EXPECT_FALSE(fs::exists(skill / "references"));

  // The person's: untouched, with a line that says so.
  const std::string theirs = "---\nname: helper\nsource: me\n---\nMy way\n";
  vault.write(".claude/skills/helper/SKILL.md", theirs);
  vault.write(".claude/skills/helper/references/mine.md", "mine");
  testing::LogCapture log;
  ASSERT_TRUE(install_skill(vault.path(), "helper", md, "corvel-works/helper@", refs));
  EXPECT_EQ(TempDir::read(skill / "SKILL.md"), theirs);
  EXPECT_TRUE(fs::exists(skill / "references/mine.md"));
  EXPECT_EQ(log.at(log::Level::info),
            std::vector<std::string>{"Preserving user-edited helper skill at " + (skill / "SKILL.md").string() +
                                     " (source line missing or unrecognized)"});
  // Bytes that are not UTF-8 are not ours either.
  vault.write(".claude/skills/helper/SKILL.md", "---\nsource: corvel-works/helper@1.0\n---\n\xff");
  ASSERT_TRUE(install_skill(vault.path(), "helper", md, "corvel-works/helper@", refs));
  EXPECT_EQ(TempDir::read(skill / "SKILL.md"), "---\nsource: corvel-works/helper@1.0\n---\n\xff");
}

TEST(SkillInstall, AKilledRefreshLeavesTheOldOrTheNewSkillAndAnEmptyOneIsWrittenAgain) {
  TempDir vault;
  const fs::path file = vault / ".claude/skills/helper/SKILL.md";
  const std::string v1 = "---\nname: helper\nsource: corvel-works/helper@1.0\n---\nOne\n" + std::string(64 << 10, 'a');
  const std::string v2 = "---\nname: helper\nsource: corvel-works/helper@2.0\n---\nTwo\n" + std::string(64 << 10, 'b');
  ASSERT_TRUE(install_skill(vault.path(), "helper", v1, "corvel-works/helper@", {}));
  qm::testing::kill_rounds(
      30, std::chrono::milliseconds(20),
      [&](int i) { (void)install_skill(vault.path(), "helper", i % 2 ? v1 : v2, "corvel-works/helper@", {}); },
      [&](int round) {
        const std::string left = TempDir::read(file);
        ASSERT_TRUE(left == v1 || left == v2) << "round " << round << ": " << left.size() << " bytes";
      });

  // What a writer killed in place left (nothing, or the start of the text)
  // is written again; the person's own edit stays.
  for (const std::string& cut : {std::string(), v2.substr(0, 20), v2.substr(0, v2.size() - 1)}) {
    vault.write(".claude/skills/helper/SKILL.md", cut);
    ASSERT_TRUE(install_skill(vault.path(), "helper", v2, "corvel-works/helper@", {}));
    EXPECT_EQ(TempDir::read(file), v2) << cut.size();
  }
  const std::string edited = "---\nname: helper\n";
  vault.write(".claude/skills/helper/SKILL.md", edited + "my own\n");
  ASSERT_TRUE(install_skill(vault.path(), "helper", v2, "corvel-works/helper@", {}));
  EXPECT_EQ(TempDir::read(file), edited + "my own\n");

  // Something that is no file there is left alone, without a wait.
  fs::remove(file);
  qm::testing::StuckFifo fifo(file);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(install_skill(vault.path(), "helper", v2, "corvel-works/helper@", {}));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo);
}

TEST(SkillInstall, FailuresNameTheStep) {
  TempDir vault;
  vault.write(".claude/skills/helper", "a file");
  auto failed = install_skill(vault.path(), "helper", "---\n---\n", "x@", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to create .claude/skills/helper/");

  vault.write(".claude/skills/other/references", "a file where a folder belongs");
  failed = install_skill(vault.path(), "other", "---\n---\n", "x@", {{"references/a.md", "a"}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(TempDir::read(vault / ".claude/skills/other/SKILL.md").starts_with("---"));
  vault.write(".claude/skills/third/references/a.md/inner", "a folder where the file belongs");
  failed = install_skill(vault.path(), "third", "---\n---\n", "x@", {{"references/a.md", "a"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to write third references/a.md");
}

TEST(BrandSkill, InstalledWithItsGuideAndTheOldReferenceFilesGo) {
  TempDir dir;
  // A vault that does not exist yet is left alone.
  ASSERT_TRUE(install_brand_skill(dir / "missing"));
  EXPECT_FALSE(fs::exists(dir / "missing"));

  const fs::path vault = dir / "vault";
  for (const char* legacy : {".quillmoor-reference.md", ".tallyfern-reference.md", ".lurewell-reference.md"}) {
    dir.write(std::string("vault/") + legacy, "old");
  }
  dir.write("vault/.claude/skills/tallyfern/references/life-domains.md", "old");
  testing::LogCapture log;
  ASSERT_TRUE(install_brand_skill(vault));
  const fs::path skill = vault / ".claude/skills/tallyfern";
  EXPECT_TRUE(TempDir::read(skill / "SKILL.md").starts_with("---\nname: tallyfern\n"));
  EXPECT_EQ(TempDir::read(skill / "SKILL.md").find("{{"), std::string::npos);
  const std::string guide = TempDir::read(skill / "references/using-the-app.md");
  EXPECT_TRUE(guide.starts_with("# Using Tallyfern from this session\n")) << guide;
  EXPECT_NE(guide.find("`tallyfernd app status`"), std::string::npos);
  EXPECT_FALSE(fs::exists(skill / "references/life-domains.md"));
  for (const auto& entry : fs::directory_iterator(vault)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with("-reference.md")) << entry.path();
  }
  EXPECT_EQ(log.count(": the brand skill replaces it"), 3);
  EXPECT_EQ(log.count("Removed " + (vault / ".tallyfern-reference.md").string() + ": the brand skill replaces it"), 1);

  // A second run changes nothing.
  const std::string before = TempDir::read(skill / "SKILL.md");
  ASSERT_TRUE(install_brand_skill(vault));
  EXPECT_EQ(TempDir::read(skill / "SKILL.md"), before);
  EXPECT_EQ(TempDir::read(skill / "references/using-the-app.md"), guide);
}

}  // namespace
}  // namespace qm::services
