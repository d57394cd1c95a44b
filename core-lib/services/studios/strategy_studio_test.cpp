#include "core-lib/services/studios/strategy_studio.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

std::string studio_read(const fs::path& path) { return base::read_text_without_bom(path).value_or("<missing>"); }

TEST(StrategyStudio, MadeOnceWhenTheFirstMapExists) {
  qm::testing::TempDir dir;
  fs::create_directories(dir.path() / ".lurewell");
  EXPECT_FALSE(ensure_strategy(dir.path(), "2026-03-14"));  // no map yet
  dir.write("Notes/lurewell/maps/rovu/notes.md", "not a map\n");
  EXPECT_FALSE(ensure_strategy(dir.path(), "2026-03-14"));
  EXPECT_FALSE(fs::exists(dir.path() / "Notes/lurewell/studios/strategy"));

  dir.write("Notes/lurewell/maps/rovu/map.md", "# Rovu\n");
  EXPECT_TRUE(ensure_strategy(dir.path(), "2026-03-14"));
  EXPECT_FALSE(ensure_strategy(dir.path(), "2026-03-15"));
  const fs::path studio = dir.path() / "Notes/lurewell/studios/strategy";
  const std::string charter = studio_read(studio / "CHARTER.md");
  EXPECT_TRUE(
      charter.starts_with("---\nrecord: studio\nname: strategy\nmakes: words\nbuilt_in: true\n"
                          "started: 2026-03-14\n---\n# Strategy\n\nThe person's place to talk"));
  EXPECT_TRUE(
      charter.ends_with("\n\n## What it never does\n- Post, send, publish, buy or sign up for anything. Answer "
                        "or dismiss a card the person did not ask it to.\n"));
  EXPECT_EQ(studio_read(studio / "lessons.md"),
            "# Strategy: lessons\n\nWhat the person decided and why, newest first.\n");
  EXPECT_EQ(studio_read(studio / "log.md"), "# Strategy: log\n\n- 2026-03-14 \u00b7 made by the app.\n");
  for (const char* folder : {"queue", "decisions"}) EXPECT_TRUE(fs::is_directory(studio / folder)) << folder;
  EXPECT_TRUE(fs::is_directory(dir.path() / "Media/studios/strategy"));

  // A half-made studio (no charter) is made again in full; the person's log is replaced.
  fs::remove(studio / "CHARTER.md");
  dir.write("Notes/lurewell/studios/strategy/log.md", "# mine\n");
  EXPECT_TRUE(ensure_strategy(dir.path(), "2026-04-01"));
  EXPECT_NE(studio_read(studio / "CHARTER.md").find("started: 2026-04-01\n"), std::string::npos);
}

TEST(StrategyStudio, OnlyEditionsWithStudiosGetOne) {
  for (const char* marker : {".quillmoor", ".pennyrook"}) {
    qm::testing::TempDir dir;
    fs::create_directories(dir.path() / marker);
    dir.write("Notes/lurewell/maps/rovu/map.md", "# Rovu\n");
    EXPECT_FALSE(ensure_strategy(dir.path(), "2026-03-14")) << marker;
    EXPECT_FALSE(fs::exists(dir.path() / "Notes/lurewell/studios/strategy")) << marker;
    EXPECT_FALSE(fs::exists(dir.path() / "Notes/quillmoor/studios/strategy")) << marker;
  }
  qm::testing::TempDir current;  // a current vault is the desktop edition, which has studios
  current.write("Notes/lurewell/maps/rovu/map.md", "# Rovu\n");
  EXPECT_TRUE(ensure_strategy(current.path(), "2026-03-14"));
}

TEST(StrategyStudio, SessionBriefNamesTheFolderAndTheBooksClause) {
  qm::testing::TempDir tallyfern;
  const std::string content = strategy_brief_intro(tallyfern.path(), "content");
  EXPECT_EQ(content,
            "**You are the `content` studio** (`Notes/lurewell/studios/content/`). Read its `CHARTER.md` first and "
            "keep to it: what it owns, what it never touches, its budget. Then work its `queue/`: every brief whose "
            "`status:` is `open` or `working`, oldest first. Keep `log.md` current. Your drafts, renders and gallery "
            "pages go in `Media/studios/content/<brief>/`. Every card you ask sets `studio: content` (and `books: "
            "<the brief's map>` when it has one), so the person's answer comes back to you.");

  const std::string strategy = strategy_brief_intro(tallyfern.path(), " strategy ");
  EXPECT_EQ(strategy.find("(and `books:"), std::string::npos);
  EXPECT_NE(strategy.find("`studio:  strategy `, so the person's answer comes back to you.\n\n**You are Strategy, "
                          "built into the app**"),
            std::string::npos);
  EXPECT_TRUE(strategy.ends_with("follows `.claude/skills/growth-audience/SKILL.md`."));

  qm::testing::TempDir quillmoor;
  fs::create_directories(quillmoor.path() / ".quillmoor");
  const std::string old = strategy_brief_intro(quillmoor.path(), "content");
  EXPECT_NE(old.find("(`Notes/quillmoor/studios/content/`)"), std::string::npos);
  EXPECT_EQ(old.find("(and `books:"), std::string::npos);
}

}  // namespace
}  // namespace qm::services
