#include "core-lib/services/areas/workstreams.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using base::Edition;

constexpr std::string_view kAreas =
    "# Areas\n"
    "## Contracts: Client A\n- runs: here\n- set: `Corvel Works`\n"
    "## Your work streams\nruns: hearthly\n"
    "## Garden\nruns: lurewell\n"
    "## Body\nruns: health\n"
    "## Shop\nruns: tabs\n";

TEST(Workstreams, ListsSummariesOfChartersInNameOrder) {
  qm::testing::TempDir dir;
  dir.write("Notes/tallyfern/areas.md", kAreas);
  const std::string ws = "Notes/tallyfern/workstreams/";
  dir.write(ws + "timesheet/CHARTER.md",
            "---\nrecord: workstream\narea: \"contracts-client-a\"\nwake: weekly, Mondays at 08:00\n---\n"
            "# Client timesheets \n\n## Lead\nFills in the\n  timesheets.\n\nMore.\n");
  dir.write(ws + "timesheet/log.md", "# log\n\n- 2026-11-01 · made.\n- 2026-11-02 · sent\nnot a bullet\n-\n\n");
  dir.write(ws + "timesheet/queue/2026-11-02-a.md", "---\nstatus: working\n---\n# A\n");
  dir.write(ws + "plain/CHARTER.md", "no front matter, no title\n");
  dir.write(ws + "plain/log.md", "# Plain: log\n");
  dir.write(ws + "Upper/CHARTER.md", "# U\n");
  dir.write(ws + "a--b/CHARTER.md", "# D\n");
  dir.write(ws + "trailing-/CHARTER.md", "# T\n");
  fs::create_directories(dir / (ws + "nocharter"));

  const auto list = list_workstreams(dir.path(), Edition::Tallyfern);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "plain");
  EXPECT_EQ(list[0].title, "plain");
  EXPECT_EQ(list[0].purpose, "no front matter, no title");
  EXPECT_EQ(list[0].area, std::nullopt);
  EXPECT_EQ(list[0].last, std::nullopt);
  EXPECT_EQ(list[0].set, "");

  const models::WorkstreamSummary& t = list[1];
  EXPECT_EQ(t.title, "Client timesheets");
  EXPECT_EQ(t.purpose, "Fills in the timesheets.");
  EXPECT_EQ(t.area, "contracts-client-a");
  EXPECT_EQ(t.set, "corvel-works");
  EXPECT_EQ(t.wake, "weekly, Mondays at 08:00");
  EXPECT_EQ(t.folder, "Notes/tallyfern/workstreams/timesheet");
  EXPECT_EQ(t.last, "2026-11-02 · sent");
  EXPECT_EQ(t.working, 1u);
  EXPECT_EQ(codec::to_json_text(list[0]),
            R"({"name":"plain","title":"plain","purpose":"no front matter, no title","area":null,"set":"",)"
            R"("wake":null,"folder":"Notes/tallyfern/workstreams/plain","open":0,"working":0,"blocked":0,"done":0,)"
            R"("queue":[],"last":null})");
}

TEST(Workstreams, SetOfTheAreaACharterNames) {
  qm::testing::TempDir dir;
  dir.write("Notes/tallyfern/areas.md", kAreas);
  dir.write("Notes/tallyfern/workstreams/timesheet/CHARTER.md", "---\narea: contracts-client-a\n---\n");
  dir.write("Notes/tallyfern/workstreams/site/CHARTER.md", "---\narea: your-work-streams\n---\n");
  EXPECT_EQ(workstream_area_set(dir.path(), "timesheet"), "corvel-works");
  EXPECT_EQ(workstream_area_set(dir.path(), "site"), std::nullopt);
  EXPECT_EQ(workstream_area_set(dir.path(), "missing"), std::nullopt);
  EXPECT_EQ(workstream_area_set(dir.path(), "../tallyfern/workstreams/timesheet"), std::nullopt);
}

struct MakeVault {
  qm::testing::TempDir dir;
  MakeVault() { dir.write("Notes/hearthly/areas.md", kAreas); }
  Result<models::WorkstreamSummary> make(WorkstreamFields f, Edition e = Edition::Hearthly) {
    return make_workstream(dir.path(), e, f, "2026-11-02");
  }
};

TEST(Workstreams, MakeWritesCharterLessonsAndLog) {
  MakeVault v;
  auto made = v.make({.name = "client-timesheet",
                      .title = " ",
                      .purpose = " Timesheets\nfor  Client A. ",
                      .area = "CONTRACTS: client a",
                      .wake = " weekly, Mondays at 08:00 "});
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->title, "Client timesheet");
  EXPECT_EQ(made->set, "corvel-works");
  EXPECT_EQ(made->area, "contracts-client-a");
  EXPECT_EQ(made->last, "2026-11-02 · workstream made.");
  const fs::path folder = v.dir / "Notes/hearthly/workstreams/client-timesheet";
  EXPECT_EQ(qm::testing::TempDir::read(folder / "CHARTER.md"),
            "---\nrecord: workstream\nname: client-timesheet\narea: contracts-client-a\n"
            "wake: weekly, Mondays at 08:00\nstarted: 2026-11-02\n---\n# Client timesheet\n\n"
            "Timesheets for Client A.\n\n## What it owns\n- This folder: `queue/`, `lessons.md`, `log.md`.\n"
            "- `Media/workstreams/client-timesheet/` (outside git): drafts and working files.\n\n"
            "## What it never does\n"
            "- Send, submit, publish, pay or sign anything. It prepares; the person says yes on a card; what goes "
            "out goes\n  out from the person's own account, exactly as approved.\n"
            "- Invent an hour, an amount, a date or a name. Unknown stays unknown and becomes a card.\n\n"
            "## How it works a job\n1. Set the job `working` and say so in `log.md`.\n"
            "2. Do the work, then ask one card (`workstream: client-timesheet`) with what it made as the card's "
            "review page.\n"
            "3. On the answer, keep what was corrected in `lessons.md`, finish, and set the job `done` with its "
            "outputs.\n");
  EXPECT_EQ(qm::testing::TempDir::read(folder / "lessons.md"),
            "# Client timesheet: lessons\n\nWhat the person corrected, and why, newest first.\n");
  EXPECT_EQ(qm::testing::TempDir::read(folder / "log.md"),
            "# Client timesheet: log\n\n- 2026-11-02 · workstream made.\n");
  EXPECT_TRUE(fs::is_directory(folder / "queue"));
  EXPECT_TRUE(fs::is_directory(v.dir / "Media/workstreams/client-timesheet"));

  // No wake: the line after the area is the start date; a wake with a line
  // break cannot add a key.
  ASSERT_TRUE(v.make(
      {.name = "site", .title = "Site", .purpose = "The site.", .area = "your-work-streams", .wake = std::nullopt}));
  EXPECT_NE(qm::testing::TempDir::read(v.dir / "Notes/hearthly/workstreams/site/CHARTER.md")
                .find("area: your-work-streams\nstarted: 2026-11-02\n"),
            std::string::npos);
  ASSERT_TRUE(v.make(
      {.name = "odd", .title = "", .purpose = "p", .area = "Your work streams", .wake = "daily\nrecord: other"}));
  EXPECT_NE(qm::testing::TempDir::read(v.dir / "Notes/hearthly/workstreams/odd/CHARTER.md")
                .find("wake: \"daily\\nrecord: other\"\n"),
            std::string::npos);

  // A link planted where the lessons go is not written through.
  qm::testing::TempDir elsewhere;
  const fs::path secret = elsewhere.write("secret.md", "keep");
  fs::create_directories(v.dir / "Notes/hearthly/workstreams/planted");
  fs::create_symlink(secret, v.dir / "Notes/hearthly/workstreams/planted/lessons.md");
  auto refused =
      v.make({.name = "planted", .title = "P", .purpose = "p", .area = "your-work-streams", .wake = std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Could not write lessons.md: ")) << refused.error().message();
  EXPECT_EQ(qm::testing::TempDir::read(secret), "keep");

  // A creation killed before its charter left the lessons: making it again
  // finishes the job and keeps them.
  v.dir.write("Notes/hearthly/workstreams/again/lessons.md", "# Again: lessons\n\n- learnt\n");
  ASSERT_TRUE(
      v.make({.name = "again", .title = "Again", .purpose = "p", .area = "your-work-streams", .wake = std::nullopt}));
  EXPECT_EQ(qm::testing::TempDir::read(v.dir / "Notes/hearthly/workstreams/again/lessons.md"),
            "# Again: lessons\n\n- learnt\n");
  EXPECT_TRUE(fs::exists(v.dir / "Notes/hearthly/workstreams/again/CHARTER.md"));
  EXPECT_TRUE(fs::exists(v.dir / "Notes/hearthly/workstreams/again/log.md"));
}

TEST(Workstreams, MakeRefusals) {
  MakeVault v;
  const std::string areas = "Notes/hearthly/areas.md";
  v.dir.write("Notes/hearthly/workstreams/taken/CHARTER.md", "# Taken\n");
  struct Case {
    WorkstreamFields fields;
    Edition edition;
    std::string error;
  };
  const Case cases[] = {
      {{"a", "", "p", "Shop", std::nullopt}, Edition::Tallyfern, "Tallyfern does not run workstreams."},
      {{"a", "", "p", "Shop", std::nullopt}, Edition::FennickAi, "Fennick.AI does not run workstreams."},
      {{"Bad_Name", "", "p", "Shop", std::nullopt},
       Edition::Hearthly,
       "`Bad_Name` is not a workstream name: lowercase letters, digits and dashes, such as `client-timesheet`"},
      {{"a", "", " \n", "Shop", std::nullopt},
       Edition::Hearthly,
       "purpose is empty: say what the workstream is for, in one or two sentences"},
      {{"a", "", "p", "Nowhere", std::nullopt},
       Edition::Hearthly,
       "There is no area `Nowhere` in " + areas + " (areas: contracts-client-a, your-work-streams, garden, shop)."},
      {{"a", "", "p", "garden", std::nullopt},
       Edition::Hearthly,
       "`Garden` is handed to Lurewell, which runs its own work."},
      {{"a", "", "p", "Body", std::nullopt}, Edition::Hearthly, "Health is not run here."},
      {{"a", "", "p", "shop", std::nullopt},
       Edition::Hearthly,
       "`Shop` is still in tabs: set its `runs: here` in " + areas + " first."},
      {{"taken", "", "p", "your-work-streams", std::nullopt},
       Edition::Hearthly,
       "A workstream `taken` already exists (Notes/hearthly/workstreams/taken/CHARTER.md)."},
  };
  for (const Case& c : cases) {
    auto made = v.make(c.fields, c.edition);
    ASSERT_FALSE(made) << c.error;
    EXPECT_EQ(made.error().message(), c.error);
  }
  EXPECT_FALSE(fs::exists(v.dir / "Notes/hearthly/workstreams/a"));
  EXPECT_EQ(qm::testing::TempDir::read(v.dir / "Notes/hearthly/workstreams/taken/CHARTER.md"), "# Taken\n");

  qm::testing::TempDir empty;
  EXPECT_EQ(make_workstream(empty.path(), Edition::Hearthly, {"a", "", "p", "x", std::nullopt}, "d").error().message(),
            "There is no area `x` in " + areas + " (areas: none yet).");
}

}  // namespace
}  // namespace qm::services
