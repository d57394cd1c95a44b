#include "decisions/maps/map_home.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::decisions::maps {
namespace {

TEST(MapHome, FileSetHoldsTheMarkdownNotesOnly) {
  qm::testing::TempDir vault;
  EXPECT_EQ(read_growth_file_set(vault.path()), std::nullopt);
  vault.write("Notes/lurewell/maps/rovu/map.md", "# Rovu\n");
  vault.write("Notes/lurewell/maps/rovu/map.MD", "upper case\n");
  vault.write("Notes/lurewell/maps/rovu/asks/deep/x.md", "deep\n");
  vault.write("Notes/lurewell/notes.txt", "text\n");
  vault.write("Notes/lurewell/bad.md", "\xff\xfe");
  vault.write("outside.md", "secret\n");
  std::filesystem::create_symlink(vault / "outside.md", vault / "Notes/lurewell/link.md");
  std::filesystem::create_directory_symlink(vault.path(), vault / "Notes/lurewell/loop");
  const auto files = read_growth_file_set(vault.path());
  ASSERT_TRUE(files);
  const VaultFileSet want{{"Notes/lurewell/maps/rovu/asks/deep/x.md", "deep\n"},
                          {"Notes/lurewell/maps/rovu/map.md", "# Rovu\n"}};
  EXPECT_EQ(*files, want);
}

TEST(MapHome, SessionListNeedsOkTrue) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {R"({"ok": true, "sessions": []})", true},
      {R"({"ok": "true"})", false},
      {R"({"ok": false})", false},
      {R"({"sessions": []})", false},
      {"[true]", false},
      {"not json", false},
      {std::nullopt, false},
  };
  for (const auto& [body, kept] : cases) {
    std::string asked;
    const auto list = fetch_session_list([&](std::string_view path) {
      asked = path;
      return body;
    });
    EXPECT_EQ(list.has_value(), kept) << body.value_or("(failed)");
    EXPECT_EQ(asked, "/dreamer/sessions");
  }
}

TEST(MapHome, LatestAskWithItsAnswer) {
  const VaultFileSet files{
      {"Notes/lurewell/maps/rovu/asks/20250301-090000.md", "---\nasked_at: 2025-03-01T09:00:00Z\n---\nfirst\n"},
      {"Notes/lurewell/maps/rovu/asks/20250302-090000.md",
       "---\nasked_at: 2025-03-02T09:00:00Z\nstatus: done\nanswer: \"say \\\"yes\\\"\"\ncard: c1\n---\n\n"
       "Who first?\r\n## Answers\nthey\n"},
      {"Notes/lurewell/maps/rovu/asks/zz/20990101-000000.md", "later, but in a sub-folder\n"},
      {"Notes/lurewell/maps/rovu/asks/20990101-000000.txt", "not a note\n"},
  };
  EXPECT_EQ(latest_map_ask(files, "rovu"), (MapAsk{1740906000, "Notes/lurewell/maps/rovu/asks/20250302-090000.md",
                                                   "Who first?", "say \"yes\"", true, true}));
  EXPECT_EQ(latest_map_ask(files, "beta"), std::nullopt);

  auto ask_of = [](std::string text) {
    return *latest_map_ask({{"Notes/lurewell/maps/m/asks/a.md", std::move(text)}}, "m");
  };
  const MapAsk bare = ask_of("  just words \n");
  EXPECT_EQ(bare.question, "just words");
  EXPECT_EQ(bare.asked_at, std::nullopt);
  EXPECT_FALSE(bare.done);
  EXPECT_EQ(ask_of("---\nstatus: open\nstill open").question, "---\nstatus: open\nstill open");
  EXPECT_EQ(ask_of("q\n  ## Answer\nkept").question, "q\n  ## Answer\nkept");
  const MapAsk empty_first = ask_of("---\nanswer:\nanswer: late\nstatus:  \"\" \n---\nq");
  EXPECT_EQ(empty_first.answer, std::nullopt);
  EXPECT_EQ(ask_of("---\n status: done\n---\nq").done, false);
}

TEST(MapHome, NewAsks) {
  const std::int64_t now = 1740821405;  // 2025-03-01 09:30:05 UTC
  const auto ask = new_map_ask("rovu", "  About Rovu: call them ", "Rovu", now);
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->path, "Notes/lurewell/maps/rovu/asks/20250301-093005.md");
  EXPECT_EQ(ask->text, "---\nasked_at: 2025-03-01T09:30:05Z\nabout: \"Rovu\"\nstatus: open\n---\n\ncall them\n");
  EXPECT_EQ(ask->chat,
            "About Rovu: call them\n\n(Asked in the app; saved as Notes/lurewell/maps/rovu/asks/20250301-093005.md. "
            "Mark it status: done when answered.)");
  const auto quoted = new_map_ask("rovu", "why?", " the \"big\" one ", now);
  EXPECT_NE(quoted->text.find("about: \"the \\\"big\\\" one\"\n"), std::string::npos);
  const auto blank_about = new_map_ask("rovu", "go", "   ", now);
  EXPECT_EQ(blank_about->text, "---\nasked_at: 2025-03-01T09:30:05Z\nstatus: open\n---\n\ngo\n");
  EXPECT_TRUE(blank_about->chat.starts_with("go\n\n"));
  EXPECT_EQ(new_map_ask("rovu", "   ", std::nullopt, now), std::nullopt);
  EXPECT_EQ(new_map_ask("rovu", "About Rovu:", "Rovu", now), std::nullopt);
  for (std::string_view slug : {"", ".", "..", "../../Registry", "a/b", "a\\b"}) {
    EXPECT_EQ(new_map_ask(slug, "go", std::nullopt, now), std::nullopt) << slug;
  }
}

TEST(MapHome, Headlines) {
  const std::string suggest =
      "What should we do next? Look at the map and suggest the next move, as a card I can say yes to.";
  const std::string work_on =
      "Work through what is mine to do on this map: do the parts you can do yourself, and ask me about each one only "
      "I can do, one card at a time.";
  EXPECT_EQ(work_on.size(), 139u);
  struct Case {
    MapHeadline got;
    MapHeadline want;
  };
  const Case cases[] = {
      {map_headline(2, 0, 0, std::nullopt, false),
       {"2 people moved closer this week", "Suggest the next move", suggest, true}},
      {map_headline(1, 0, 0, "Call the bank", false), {"1 person moved closer this week", "", "", false}},
      {map_headline(0, 3, 0, std::nullopt, false), {"3 promises are late", "Work on these", work_on, true}},
      {map_headline(0, 1, 1, std::nullopt, false), {"One promise is late", "Work on it", work_on, true}},
      {map_headline(0, 0, 1, std::nullopt, true), {"One thing is yours to do", "Work on it", work_on, true}},
      {map_headline(0, 0, 4, std::nullopt, false), {"4 things are yours to do", "Work on these", work_on, true}},
      {map_headline(0, 0, 0, "  ", true), {"Working out the next move", "", "", false}},
      {map_headline(0, 0, 0, std::string(120, 'c'), true), {"Next: " + std::string(89, 'c') + "…", "", "", false}},
      {map_headline(0, 0, 0, std::nullopt, false), {"What should we do next?", "Suggest the next move", suggest, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.want.title;

  // In the person's language the title and button change and their counts
  // take the language's plural form; the words for the round stay English.
  const TextLocale de = locale_chain("de"), pl = locale_chain("pl");
  EXPECT_EQ(
      map_headline(2, 0, 0, std::nullopt, false, de),
      (MapHeadline{"2 Personen sind diese Woche näher gerückt", "Den nächsten Schritt vorschlagen", suggest, true}));
  EXPECT_EQ(map_headline(0, 0, 0, std::nullopt, true, de).title, "Der nächste Schritt wird ausgearbeitet");
  EXPECT_EQ(map_headline(0, 5, 0, std::nullopt, false, pl).title, "5 obietnic jest spóźnionych");
  EXPECT_EQ(map_headline(0, 3, 0, std::nullopt, false, pl).title, "3 obietnice są spóźnione");
  EXPECT_EQ(map_headline(0, 0, 0, "Call the bank", false, de).title, "Als Nächstes: Call the bank");
}

TEST(MapHome, GrowthPlanOfAMap) {
  const VaultFileSet files{
      {"Notes/lurewell/maps/rovu/map.md", "# Rovu\n"},
      {"Notes/lurewell/maps/rovu/strategy.md", "### Sectors\n- organic · focus · x\n ## Sectors\n- paid · focus · y\n"},
      {"Notes/lurewell/maps/rovu/bets/old/x.md", "---\nrecord: bet\n---\n"},
      {"Notes/lurewell/maps/rovu/bets/x.md.bak", "---\nrecord: bet\n---\n"},
  };
  EXPECT_EQ(read_growth_plan(files, "beta", "2025-01-01"), std::nullopt);
  const auto plan = read_growth_plan(files, "rovu", "2025-01-01");
  ASSERT_TRUE(plan);
  const std::vector<std::string> steps{
      "baseline: write baseline.md, the funnel measured stage by stage (growth-plan §1)",
      "research: write research/message.md, the core message, and the rest of research/ (growth-plan §2)",
      "strategy: `## Sectors` in strategy.md says which sectors to focus on and which are parked"};
  EXPECT_EQ(plan->todo, steps);
  EXPECT_TRUE(plan->bets.empty());
  EXPECT_EQ(plan->sectors.size(), 6u);
}

}  // namespace
}  // namespace qm::decisions::maps
