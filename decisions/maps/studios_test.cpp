#include "decisions/maps/studios.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace qm::decisions::maps {
namespace {

constexpr std::string_view kStudios = "Notes/lurewell/studios";

TEST(Studios, FrontMatterValues) {
  const std::string note = "---\r\nstatus:\nstatus : \"\" \nstatus: \" done \"\nmap: rovu\n---\nstatus: body\n";
  EXPECT_EQ(front_matter_value(note, "status"), " done ");
  EXPECT_EQ(front_matter_value(note, "map"), "rovu");
  EXPECT_EQ(front_matter_value("status: open\n", "status"), std::nullopt);
  EXPECT_EQ(front_matter_value("---\nstatus: open\n", "status"), std::nullopt);
}

TEST(Studios, ReadsCharterQueueAndReply) {
  const VaultFileSet files{
      {"Notes/lurewell/studios/content/CHARTER.md",
       "---\nowner: me\n---\n# Content studio \n\nWrites the posts\n  and the letters.\n\n## Rules\nNone.\n"},
      {"Notes/lurewell/studios/content/queue/b.md",
       "---\nstatus: working\nmap: rovu\nperiod: 2025-Q1\n---\n# Post B\n"},
      {"Notes/lurewell/studios/content/queue/a.md", "no front matter, no title\n"},
      {"Notes/lurewell/studios/content/queue/c.md", "---\nstatus: done\n---\n# Done\n"},
      {"Notes/lurewell/studios/content/queue/d.md", "---\nstatus: Working\n---\n# D\n"},
      {"Notes/lurewell/studios/content/queue/e.md", "---\nstatus: blocked\n---\n"},
      {"Notes/lurewell/studios/content/queue/notes.txt", "---\nstatus: open\n---\n"},
      {"Notes/lurewell/studios/content/queue/.md", "three characters are enough\n"},
      {"Notes/lurewell/studios/content/queue/deeper/x.md", "---\nstatus: open\n---\n"},
      {"Notes/lurewell/studios/content/last-reply.md",
       "---\nat: 2025-03-01T10:00\ncard: c-1\n---\n# Reply\n\n  Drafted two posts. \nmore\n"},
      {"Notes/lurewell/studios/orphan/queue/a.md", "---\nstatus: open\n---\n"},
      {"Notes\\lurewell\\studios\\plain\\CHARTER.md", "No title here.\nStill the summary.\n"},
      {"Notes/lurewell/studios/plain/last-reply.md", "---\nat: 2025\n---\n# Only\n## headings\n"},
      {"Notes/lurewell/studios/quiet/last-reply.md", "---\ncard: x\n---\nwords\n"},
      {"Notes/lurewell/studios/quiet/CHARTER.md", "# Quiet\n"},
  };
  const std::vector<Studio> studios = read_studios(files, "Notes/lurewell/studios/");
  ASSERT_EQ(studios.size(), 3u);
  const Studio& c = studios[0];
  EXPECT_EQ(c.key, "content");
  EXPECT_EQ(c.name, "Content studio");
  EXPECT_EQ(c.summary, "Writes the posts and the letters.");
  EXPECT_EQ(c.path, "Notes/lurewell/studios/content");
  EXPECT_EQ(c.reply, (StudioReply{"2025-03-01T10:00", "Drafted two posts.", "c-1"}));
  const std::vector<QueueCard> cards{{"queue/.md", ".md", "open", std::nullopt, std::nullopt},
                                     {"queue/a.md", "a.md", "open", std::nullopt, std::nullopt},
                                     {"queue/b.md", "Post B", "working", "rovu", "2025-Q1"},
                                     {"queue/d.md", "D", "Working", std::nullopt, std::nullopt},
                                     {"queue/e.md", "e.md", "blocked", std::nullopt, std::nullopt}};
  EXPECT_EQ(c.cards, cards);
  EXPECT_EQ(std::tuple(c.open, c.working, c.blocked, c.done), std::tuple(3u, 1u, 1u, 1u));
  EXPECT_EQ(studios[1].key, "plain");
  EXPECT_EQ(studios[1].name, "plain");
  EXPECT_EQ(studios[1].summary, "No title here. Still the summary.");
  EXPECT_EQ(studios[1].reply, std::nullopt);
  EXPECT_EQ(studios[2].reply, std::nullopt);
  EXPECT_EQ(studios[2].summary, "");
  EXPECT_TRUE(read_studios({}, kStudios).empty());
}

Studio studio_of(std::string key, std::string name, std::uint64_t open = 0) {
  Studio s;
  s.key = std::move(key);
  s.name = std::move(name);
  s.summary = "about " + s.key;
  s.open = open;
  return s;
}

std::vector<std::string> keys_of(const std::vector<StudioLane>& lanes) {
  std::vector<std::string> out;
  for (const StudioLane& l : lanes) out.push_back(l.key);
  return out;
}

TEST(Studios, LanesOfStudiosAndCards) {
  std::vector<Studio> studios{studio_of("growth", "Growth", 2), studio_of("strategy", "Strategy"),
                              studio_of("content", "Content"), studio_of("alpha", "alpha"),
                              studio_of("Alpha", "Alpha")};
  studios[0].reply = StudioReply{"2025-03-01", "Did it", std::nullopt};
  studios[0].working = 1;
  studios[0].blocked = 3;
  const std::vector<MapEntry> maps{{"rovu", "Rovu Ltd "}, {"blank", "  "}};
  const std::vector<LaneCard> cards{
      {"s1", "Which sectors?", "strategy", "rovu"},
      {"g1", "Call Vov?", " growth ", "rovu"},
      {"g2", "Call Ana?", "growth", " rovu "},
      {"c1", "Post?", "content", "nowhere"},
      {"n1", "New?", "newbie", std::nullopt},
      {"b1", "Blank map?", "content", "blank"},
      {"x1", "No studio", "  ", "rovu"},
  };
  const auto lanes = lay_studio_lanes(studios, cards, {"content"}, maps);
  EXPECT_EQ(keys_of(lanes), (std::vector<std::string>{"strategy", "content", "content/blank", "growth/rovu", "newbie",
                                                      "Alpha", "alpha"}));
  const StudioLane& growth = lanes[3];
  EXPECT_EQ(growth.name, "growth");
  EXPECT_EQ(growth.label, "Growth · Rovu Ltd");
  EXPECT_EQ(growth.cards, (std::vector<std::pair<std::string, std::string>>{{"g1", "Call Vov?"}, {"g2", "Call Ana?"}}));
  EXPECT_EQ(growth.map_name, "Rovu Ltd ");
  EXPECT_EQ(growth.reply, "Did it");
  EXPECT_EQ(std::pair(growth.queue_count, growth.blocked_count), std::pair(std::uint64_t{3}, std::uint64_t{3}));
  EXPECT_EQ(lanes[0].cards.size(), 1u);
  EXPECT_TRUE(lanes[0].strategy);
  EXPECT_EQ(lanes[2].label, "Content");
  EXPECT_TRUE(lanes[1].working);
  const StudioLane& newbie = lanes[4];
  EXPECT_EQ(std::tuple(newbie.name, newbie.title, newbie.summary, newbie.queue_count),
            std::tuple("newbie", "newbie", "", 0u));
  EXPECT_EQ(newbie.reply, std::nullopt);
  EXPECT_TRUE(lanes[5].quiet);
  EXPECT_FALSE(lanes[1].quiet);
}

TEST(Studios, WorkingStudiosFromTheSessions) {
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {R"({"parsed": [{"cadence": "studio", "map": "b"}, {"cadence": "studio", "map": "a"},
                      {"cadence": "studio", "map": "b"}, {"cadence": "map-scan", "map": "c"},
                      {"cadence": "studio"}, "x"]})",
       {"a", "b"}},
      {R"({"sessions": []})", {}},
      {R"({"parsed": {"cadence": "studio"}})", {}},
      {R"([])", {}},
  };
  for (const auto& [reply, want] : cases) EXPECT_EQ(working_studios(*json::parse(reply)), want) << reply;
  const std::vector<MapEntry> maps{{"rovu", "Rovu"}};
  EXPECT_EQ(find_map(" rovu ", maps), &maps[0]);
  EXPECT_EQ(find_map("  ", maps), nullptr);
  EXPECT_EQ(find_map(std::nullopt, maps), nullptr);
}

}  // namespace
}  // namespace qm::decisions::maps
